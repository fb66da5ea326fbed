// A region that leaves the image, resized: the same output as resizing the
// whole black-filled region, without ever holding an image of the region's
// size. Every case runs under an allocator that refuses any OpenCV image
// larger than a few times the picture and the output together.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "imaging/black_fill.h"
#include "imaging/center_crops.h"
#include "test_images.h"

namespace quorvane::imaging {
namespace {

using testing::noise_image;

// Refuses, before allocating, every image of more than `cap` bytes. OpenCV
// takes every cv::Mat's pixels from the default allocator.
class CappedAllocator : public cv::MatAllocator {
 public:
  explicit CappedAllocator(std::size_t cap) : cap_(cap), previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(this);
  }
  ~CappedAllocator() override { cv::Mat::setDefaultAllocator(previous_); }
  CappedAllocator(const CappedAllocator&) = delete;
  CappedAllocator& operator=(const CappedAllocator&) = delete;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    std::size_t bytes = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i) bytes *= static_cast<std::size_t>(sizes[i]);
    if (data == nullptr && bytes > cap_) throw std::bad_alloc();
    return previous_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return previous_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { previous_->deallocate(data); }

 private:
  std::size_t cap_;
  cv::MatAllocator* previous_;
};

// Three channels of picture and output, twice over: room for a piece of the
// picture with its borders, never for a region far larger than both.
std::size_t cap_for(const cv::Mat& image, cv::Size out) {
  return 2 * 3 * static_cast<std::size_t>(image.total() + out.area());
}

// Gently varying colours (period tens of pixels, never black), on which a
// sub-pixel difference in where an output pixel samples shows as a small
// difference in value, as on a photo.
cv::Mat smooth_image(int rows, int cols, int type) {
  cv::Mat image(rows, cols, type);
  const int channels = image.channels();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < channels; ++c)
        image.ptr<uchar>(y)[x * channels + c] = cv::saturate_cast<uchar>(
            130 + 80 * std::sin(x / (13.0 + 5 * c)) * std::cos(y / 17.0) + 20 * c);
  return image;
}

// The first and last row and column holding a non-black pixel.
cv::Rect non_black(const cv::Mat& image) {
  cv::Mat brightest;  // each pixel's largest channel
  cv::reduce(image.reshape(1, static_cast<int>(image.total())), brightest, 1, cv::REDUCE_MAX);
  std::vector<cv::Point> points;
  cv::findNonZero(brightest.reshape(1, image.rows), points);
  return cv::boundingRect(points);
}

struct BorderedRegion {
  const char* label;
  int rows, cols;
  int type;
  int x0, y0, x1, y1;  // the region, in image coordinates
  int out_width, out_height;
  bool noise;          // noise, else gently varying colours
  int edge_tolerance;  // in values, on the image's edge pixels of the output
};

void PrintTo(const BorderedRegion& c, std::ostream* out) {
  *out << c.label;
}

class ResizedRegion : public ::testing::TestWithParam<BorderedRegion> {};

TEST_P(ResizedRegion, MatchesTheWholeCanvasResized) {
  const BorderedRegion& c = GetParam();
  const cv::Mat image =
      c.noise ? noise_image(c.rows, c.cols, c.type) : smooth_image(c.rows, c.cols, c.type);
  const cv::Size out(c.out_width, c.out_height);
  cv::Mat canvas_resized;
  cv::resize(region_with_black_fill(image, c.x0, c.y0, c.x1, c.y1), canvas_resized, out, 0, 0,
             cv::INTER_AREA);

  cv::Mat result;
  {
    const CappedAllocator capped(cap_for(image, out));
    ASSERT_NO_THROW(result = resized_region_with_black_fill(image, c.x0, c.y0, c.x1, c.y1, out,
                                                            cv::INTER_AREA));
  }
  ASSERT_EQ(result.size(), out);
  ASSERT_EQ(result.type(), CV_8UC3);
  // The border: the image never shows in it, and it is at most one pixel
  // wider where the image covers a mere sliver of an output pixel.
  const cv::Rect placed = non_black(canvas_resized);
  const cv::Rect shown = non_black(result);
  EXPECT_EQ(shown & placed, shown) << shown << " inside " << placed;
  EXPECT_LE(shown.x - placed.x, 1);
  EXPECT_LE(shown.y - placed.y, 1);
  EXPECT_LE(placed.br().x - shown.br().x, 1);
  EXPECT_LE(placed.br().y - shown.br().y, 1);
  // Inside the image's part, off its edge pixels: exact in the noise cases,
  // whose cuts meet canvas edges; within rounding on the gentle colours,
  // which a piece's drift of under half a canvas pixel barely changes.
  const cv::Rect within(placed.x + 1, placed.y + 1, placed.width - 2, placed.height - 2);
  if (!within.empty()) {
    EXPECT_LE(cv::norm(result(within), canvas_resized(within), cv::NORM_INF), c.noise ? 0 : 1);
  }
  EXPECT_LE(cv::norm(result, canvas_resized, cv::NORM_INF), c.edge_tolerance);
}

// The regions are those the letterbox and the zoom take (tests: center
// crops): 97 x 1201 letterboxed to 4:3 is 1201 x 900, the larger half of the
// odd border at the top, and so on. The noise images' cases are exact away
// from the edge rows: their output edges fall on canvas edges every few
// pixels. Elsewhere an edge pixel the image covers by a sliver may differ by
// that sliver's share.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizedRegion,
    ::testing::Values(
        BorderedRegion{"wide", 97, 1201, CV_8UC3, 0, -402, 1201, 498, 320, 240, false, 2},
        BorderedRegion{"tall with odd border", 1000, 120, CV_8UC3, -606, 0, 727, 1000, 320, 240,
                       false, 2},
        BorderedRegion{"zoom below one", 240, 320, CV_8UC3, -373, -280, 693, 520, 320, 240, false,
                       8},
        BorderedRegion{"odd border", 101, 999, CV_8UC3, 0, -324, 999, 426, 333, 250, false, 2},
        BorderedRegion{"scale 4", 300, 1600, CV_8UC3, 0, -450, 1600, 750, 400, 300, true, 1},
        BorderedRegion{"scale 15/4", 90, 1200, CV_8UC3, 0, -405, 1200, 495, 320, 240, true, 1},
        BorderedRegion{"one row", 1, 2000, CV_8UC3, 0, -750, 2000, 750, 200, 150, false, 2},
        BorderedRegion{"one column", 2000, 1, CV_8UC3, -1333, 0, 1334, 2000, 200, 150, false, 2},
        BorderedRegion{"grey", 80, 1000, CV_8UC1, 0, -335, 1000, 415, 160, 120, false, 2}),
    [](const auto& info) {
      std::string name = info.param.label;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

// Along one axis of a region `scale` times the output, the output pixels an
// edge of the image's part [from, to) falls inside of; an edge on an output
// pixel's border falls in none.
std::vector<bool> straddled(int from, int to, int scale, int out_length) {
  std::vector<bool> lines(out_length, false);
  for (const int edge : {from, to})
    if (edge % scale != 0 && edge / scale < out_length) lines[edge / scale] = true;
  return lines;
}

// At a whole-number scale every output pixel edge is a canvas edge, so each
// piece is the canvas's own resize: exact but for rounding where the image's
// edges split an output pixel. Random regions (a generated table) leave the
// image on any side, or hold it inside one output pixel.
TEST(ResizedRegion, WholeNumberScalesAreExactOffTheImageEdges) {
  cv::RNG rng(7);
  for (int i = 0; i < 300; ++i) {
    const cv::Mat image = noise_image(rng.uniform(1, 90), rng.uniform(1, 90), CV_8UC3, i);
    const cv::Size out(rng.uniform(1, 60), rng.uniform(1, 60));
    const int scale_x = rng.uniform(1, 10);
    const int scale_y = rng.uniform(1, 10);
    const int width = out.width * scale_x;
    const int height = out.height * scale_y;
    int x0 = 0;
    int y0 = 0;
    do {
      x0 = rng.uniform(-width + 1, image.cols);
      y0 = rng.uniform(-height + 1, image.rows);
    } while (x0 >= 0 && y0 >= 0 && x0 + width <= image.cols && y0 + height <= image.rows);
    SCOPED_TRACE(::testing::Message()
                 << "image " << image.cols << "x" << image.rows << ", region (" << x0 << "," << y0
                 << ") " << width << "x" << height << ", output " << out);
    cv::Mat canvas_resized;
    cv::resize(region_with_black_fill(image, x0, y0, x0 + width, y0 + height), canvas_resized, out,
               0, 0, cv::INTER_AREA);
    cv::Mat result;
    {
      const CappedAllocator capped(cap_for(image, out));
      ASSERT_NO_THROW(result = resized_region_with_black_fill(image, x0, y0, x0 + width,
                                                              y0 + height, out, cv::INTER_AREA));
    }
    ASSERT_EQ(result.size(), out);
    const std::vector<bool> edge_columns =
        straddled(std::max(-x0, 0), std::min(image.cols - x0, width), scale_x, out.width);
    const std::vector<bool> edge_rows =
        straddled(std::max(-y0, 0), std::min(image.rows - y0, height), scale_y, out.height);
    cv::Mat difference;
    cv::absdiff(result, canvas_resized, difference);
    int off_edges = 0;
    int on_edges = 0;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const cv::Vec3b d = difference.at<cv::Vec3b>(y, x);
        const int largest = std::max({d[0], d[1], d[2]});
        int& bound = edge_columns[x] || edge_rows[y] ? on_edges : off_edges;
        bound = std::max(bound, largest);
      }
    }
    EXPECT_EQ(off_edges, 0);
    EXPECT_LE(on_edges, 1);
    if (HasFailure()) break;  // the first failing case says enough
  }
}

TEST(ResizedRegion, RegionBesideTheImageIsBlack) {
  const cv::Mat image = noise_image(50, 60);
  const CappedAllocator capped(cap_for(image, {64, 48}));
  const cv::Mat result =
      resized_region_with_black_fill(image, 100000, 0, 164000, 48000, {64, 48}, cv::INTER_AREA);
  ASSERT_EQ(result.size(), cv::Size(64, 48));
  EXPECT_EQ(cv::countNonZero(result.reshape(1)), 0);
}

// A folder picture of 30000 x 40 letterboxed to 4:3 lies in a region of
// 30000 x 22500: 2 GB as one image. At 600 x 450 an output row is 50 x 50
// canvas pixels, so the whole canvas's resize is that of the 100 canvas rows
// the picture falls in, which the test builds on its own.
TEST(ResizedRegion, VeryWidePictureIsLetterboxedWithoutItsCanvas) {
  const cv::Mat picture = noise_image(40, 30000);
  cv::Mat band(100, 30000, CV_8UC3, cv::Scalar::all(0));
  picture.copyTo(band.rowRange(30, 70));  // canvas rows 11230 .. 11269
  cv::Mat band_resized;
  cv::resize(band, band_resized, cv::Size(600, 2), 0, 0, cv::INTER_AREA);
  cv::Mat expected(450, 600, CV_8UC3, cv::Scalar::all(0));
  band_resized.copyTo(expected.rowRange(224, 226));

  cv::Mat result;
  {
    const CappedAllocator capped(cap_for(picture, {600, 450}));
    ASSERT_NO_THROW(
        result = center_crop_resize_zoom_image(false, picture, 1.0, 450, 600, cv::INTER_AREA));
  }
  ASSERT_EQ(result.size(), expected.size());
  EXPECT_EQ(non_black(result), cv::Rect(0, 224, 600, 2));
  EXPECT_LE(cv::norm(result, expected, cv::NORM_INF), 1);
}

}  // namespace
}  // namespace quorvane::imaging
