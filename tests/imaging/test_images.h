#pragma once

// Images for the geometry tests: noise whose every pixel is non-zero, so a
// crop one pixel off or a black pixel where image should be shows at once,
// and an independent per-pixel build of the region a crop is meant to give.

#include <cstdint>
#include <opencv2/core.hpp>
#include <ostream>

namespace quorvane::imaging::testing {

// Rows x cols of values 1..255 in every channel.
cv::Mat noise_image(int rows, int cols, int type = CV_8UC3, std::uint64_t seed = 42);

// Inclusive pixel ranges, as the expected crops are stated.
struct Span {
  int first_x;
  int last_x;
  int first_y;
  int last_y;
};
std::ostream& operator<<(std::ostream& out, const Span& span);

// The pixels of `span` in `image`, black (three 8-bit channels) where the
// span leaves the image.
cv::Mat expected_region(const cv::Mat& image, const Span& span);

// The expected region resized as the operation under test resizes it.
cv::Mat expected_resized(const cv::Mat& image, const Span& span, int out_width, int out_height,
                         int interpolation);

// True when both have the same size, type and pixels.
bool same_pixels(const cv::Mat& a, const cv::Mat& b);

// True when every pixel is zero.
bool all_black(const cv::Mat& image);

}  // namespace quorvane::imaging::testing
