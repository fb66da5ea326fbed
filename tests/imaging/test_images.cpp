/*
 * Implements the helpers that the geometry tests compare against. It provides a reproducible noise
 * image with no zero values and a per-pixel copy of an inclusive span that turns pixels outside
 * the image black. It also resizes that copy and compares images exactly. expected_resized builds
 * on expected_region, and the tests hand its result, together with the output of the code under
 * test, to same_pixels.
 */
#include "test_images.h"

#include <opencv2/imgproc.hpp>

namespace quorvane::imaging::testing {

// cv::RNG's uniform fill excludes the upper bound, so 1..256 yields 1..255 for 8-bit types. The
// fixed default seed gives the same image on every run, so a failure repeats.
cv::Mat noise_image(int rows, int cols, int type, std::uint64_t seed) {
  cv::Mat image(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 1, 256);
  return image;
}

// Lets gtest print a Span in failure messages in the same inclusive form the cases use.
std::ostream& operator<<(std::ostream& out, const Span& span) {
  return out << "cols " << span.first_x << ".." << span.last_x << ", rows " << span.first_y << ".."
             << span.last_y;
}

// Spans are inclusive, so {-2, 76, 45, 123} gives 79 columns and 79 rows, with the first two
// columns outside the image. The region is always CV_8UC3 and is read through Vec3b, so the source
// image must be three-channel 8-bit.
cv::Mat expected_region(const cv::Mat& image, const Span& span) {
  const int rows = span.last_y - span.first_y + 1;
  const int cols = span.last_x - span.first_x + 1;
  cv::Mat region(rows, cols, CV_8UC3, cv::Scalar::all(0));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int y = span.first_y + r;
      const int x = span.first_x + c;
      // Skipped pixels keep the zero fill.
      if (y < 0 || y >= image.rows || x < 0 || x >= image.cols) continue;
      region.at<cv::Vec3b>(r, c) = image.at<cv::Vec3b>(y, x);
    }
  }
  return region;
}

cv::Mat expected_resized(const cv::Mat& image, const Span& span, int out_width, int out_height,
                         int interpolation) {
  cv::Mat resized;
  // The black part is resized together with the image pixels, so output pixels near an edge blend
  // with black.
  cv::resize(expected_region(image, span), resized, cv::Size(out_width, out_height), 0, 0,
             interpolation);
  return resized;
}

// Size and type are compared first, and two empty Mats of equal size and type count as equal
// without computing a norm. NORM_INF is the largest absolute difference over all elements, so a
// single differing channel value fails.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

bool all_black(const cv::Mat& image) {
  // countNonZero takes single-channel input, so reshape(1) lets it see every channel. An empty
  // image is reported as not black.
  return !image.empty() && cv::countNonZero(image.reshape(1)) == 0;
}

}  // namespace quorvane::imaging::testing
