#include "imaging/black_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "imaging/whole_numbers.h"

namespace quorvane::imaging {
namespace {

int side_length(int from, int to) {
  const std::int64_t length = static_cast<std::int64_t>(to) - from;
  if (length > std::numeric_limits<int>::max()) throw std::out_of_range("region too large");
  return static_cast<int>(length);
}

void require_fillable(const cv::Mat& image) {
  if (image.type() != CV_8UC3 && image.type() != CV_8UC1)
    throw std::invalid_argument("black fill needs an 8-bit image of one or three channels");
}

cv::Mat resized(const cv::Mat& image, cv::Size size, int interpolation) {
  cv::Mat result;
  cv::resize(image, result, size, 0, 0, interpolation);
  return result;
}

// Part of one axis of a region: canvas pixels [from, to), in the region's
// coordinates, resized to output pixels [out_from, out_to).
struct Segment {
  int from;
  int to;
  int out_from;
  int out_to;
};

// Of the output edges from `edge` on, `step` by `step` for a few pixels (and
// within [0, n]), the first nearest to a canvas edge when an output pixel is
// l / n canvas pixels. `keeps(edge, exact)` says whether an edge may be taken.
template <typename Keeps>
std::int64_t snapped(std::int64_t edge, int step, std::int64_t l, std::int64_t n, Keeps keeps) {
  constexpr int reach = 8;
  std::int64_t best = -1;
  std::int64_t best_miss = n;
  for (int i = 0; edge >= 0 && edge <= n && (i < reach || best < 0); ++i, edge += step) {
    const std::int64_t miss = std::min(edge * l % n, n - edge * l % n);
    if (miss >= best_miss || !keeps(edge, miss == 0)) continue;
    best = edge;
    best_miss = miss;
    if (miss == 0) break;
  }
  return best;
}

// A region larger than the image and the output together is resized in
// parts, one axis at a time cut at output pixel edges: the part inside the
// image is resized from a view of it, the parts where the image's edges fall
// from small black-filled pieces (a mostly black piece resized along one
// axis, then given its black and resized along the other), and the rest of
// the output is left black. Memory then follows the image and the output,
// never the black around the image.
//
// One axis of a region of `length` canvas pixels shown on `out_length`
// output pixels, the image covering canvas pixels [inside, inside_end).
// Longer than the output, it is cut at output pixel edges into the part
// wholly inside the image and the parts where the image's edges fall, and
// the output pixels the image never reaches are left out. Each cut is moved
// a few pixels to where an output edge falls on a canvas edge, or nearest
// to one, and rounded to it. Where the cuts fall on canvas edges, each part
// is resized at the region's own scale from the canvas's own pixels, which
// is the whole region's resize, exact but where the image's edges meet the
// black. Where none is in reach, a part is resized at its own scale, off the
// region's by its cuts' rounding: its pixels' footprints drift from the
// whole resize's by up to half a canvas pixel across it.
std::vector<Segment> axis_segments(int length, std::int64_t inside, std::int64_t inside_end,
                                   int out_length) {
  if (length <= out_length) return {{0, length, 0, out_length}};
  const std::int64_t l = length;
  const std::int64_t n = out_length;
  const auto canvas_at = [&](std::int64_t out) {
    return static_cast<int>(std::llround(static_cast<double>(out) * length / out_length));
  };
  const auto any = [](std::int64_t, bool) { return true; };
  // The output edges around the image, one pixel wider on each side for the
  // kernels that reach beyond a pixel's own footprint, and those within it.
  // An inner edge off the canvas grid is kept on the image's far side of its
  // nearest canvas edge, so that a sliver of the image in the pixel before it
  // is not lost.
  const std::int64_t first = snapped(std::max<std::int64_t>(inside * n / l - 1, 0), -1, l, n, any);
  const std::int64_t last =
      snapped(std::min<std::int64_t>((inside_end * n + l - 1) / l + 1, n), 1, l, n, any);
  const std::int64_t inner =
      snapped((inside * n + l - 1) / l, 1, l, n,
              [&](std::int64_t edge, bool exact) { return exact || canvas_at(edge) > inside; });
  const std::int64_t inner_end =
      snapped(inside_end * n / l, -1, l, n,
              [&](std::int64_t edge, bool exact) { return exact || canvas_at(edge) < inside_end; });
  std::vector<std::int64_t> edges{first, last};
  if (inner < inner_end) edges = {first, inner, inner_end, last};
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i] == edges[i + 1]) continue;
    segments.push_back({canvas_at(edges[i]), canvas_at(edges[i + 1]), static_cast<int>(edges[i]),
                        static_cast<int>(edges[i + 1])});
  }
  return segments;
}

// Canvas [x0, x1) x [y0, y1) in image coordinates, resized to `size`, where
// the image covers [ix0, ix1) x [iy0, iy1) of it.
cv::Mat resized_piece(const cv::Mat& image, int x0, int y0, int x1, int y1, int ix0, int iy0,
                      int ix1, int iy1, cv::Size size, int interpolation) {
  const std::int64_t w = x1 - x0;
  const std::int64_t h = y1 - y0;
  const std::int64_t iw = ix1 - ix0;
  const std::int64_t ih = iy1 - iy0;
  if (w * h <= 2 * iw * ih + size.area()) {
    return resized(region_with_black_fill(image, x0, y0, x1, y1), size, interpolation);
  }
  // Mostly black: a strip across a part of the output. It is resized along
  // its length first and gets its black at the output's scale, the order
  // that keeps the larger intermediate image smaller.
  if (std::max(w * ih, size.width * h) <= std::max(h * iw, size.height * w)) {
    const cv::Mat across = resized(region_with_black_fill(image, x0, iy0, x1, iy1),
                                   {size.width, iy1 - iy0}, interpolation);
    return resized(region_with_black_fill(across, 0, y0 - iy0, size.width, y1 - iy0), size,
                   interpolation);
  }
  const cv::Mat down = resized(region_with_black_fill(image, ix0, y0, ix1, y1),
                               {ix1 - ix0, size.height}, interpolation);
  return resized(region_with_black_fill(down, x0 - ix0, 0, x1 - ix0, size.height), size,
                 interpolation);
}

}  // namespace

cv::Mat as_three_channels(const cv::Mat& image) {
  require_fillable(image);
  if (image.type() == CV_8UC3) return image;
  cv::Mat spread;
  cv::cvtColor(image, spread, cv::COLOR_GRAY2BGR);
  return spread;
}

cv::Mat region_with_black_fill(const cv::Mat& image, int x0, int y0, int x1, int y1) {
  if (x1 <= x0 || y1 <= y0) return {};
  if (x0 >= 0 && y0 >= 0 && x1 <= image.cols && y1 <= image.rows) {
    return image(cv::Range(y0, y1), cv::Range(x0, x1));
  }
  require_fillable(image);
  cv::Mat region(side_length(y0, y1), side_length(x0, x1), CV_8UC3, cv::Scalar::all(0));
  const int inside_x0 = std::max(x0, 0);
  const int inside_y0 = std::max(y0, 0);
  const int inside_x1 = std::min(x1, image.cols);
  const int inside_y1 = std::min(y1, image.rows);
  if (inside_x1 > inside_x0 && inside_y1 > inside_y0) {
    const cv::Mat source = image(cv::Range(inside_y0, inside_y1), cv::Range(inside_x0, inside_x1));
    as_three_channels(source).copyTo(region(cv::Range(inside_y0 - y0, inside_y1 - y0),
                                            cv::Range(inside_x0 - x0, inside_x1 - x0)));
  }
  return region;
}

cv::Mat resized_region_with_black_fill(const cv::Mat& image, int x0, int y0, int x1, int y1,
                                       cv::Size size, int interpolation) {
  require_output_size(size.width, size.height);
  if (x1 <= x0 || y1 <= y0 || (x0 >= 0 && y0 >= 0 && x1 <= image.cols && y1 <= image.rows)) {
    return resized(region_with_black_fill(image, x0, y0, x1, y1), size, interpolation);
  }
  require_fillable(image);
  // The image's part of the region, in the region's own coordinates.
  const int width = side_length(x0, x1);
  const int height = side_length(y0, y1);
  const std::int64_t inside_x = std::max<std::int64_t>(-std::int64_t{x0}, 0);
  const std::int64_t inside_x_end = std::min<std::int64_t>(std::int64_t{image.cols} - x0, width);
  const std::int64_t inside_y = std::max<std::int64_t>(-std::int64_t{y0}, 0);
  const std::int64_t inside_y_end = std::min<std::int64_t>(std::int64_t{image.rows} - y0, height);
  // A canvas no larger than the image and the output together costs no more
  // than the resize itself: built whole, it gives exactly the pixels it
  // always gave.
  const std::int64_t inside_area = std::max<std::int64_t>(inside_x_end - inside_x, 0) *
                                   std::max<std::int64_t>(inside_y_end - inside_y, 0);
  if (std::int64_t{width} * height <= inside_area + size.area()) {
    return resized(region_with_black_fill(image, x0, y0, x1, y1), size, interpolation);
  }
  cv::Mat result(size, CV_8UC3, cv::Scalar::all(0));
  if (inside_area == 0) return result;

  // Each piece stands for the black-filled region's resize over its output
  // pixels (axis_segments says how closely); pieces wholly inside the image
  // are views of it, so no pixel of the image is copied before it is shrunk.
  for (const Segment& sx : axis_segments(width, inside_x, inside_x_end, size.width)) {
    for (const Segment& sy : axis_segments(height, inside_y, inside_y_end, size.height)) {
      const int px0 = x0 + sx.from;
      const int px1 = x0 + sx.to;
      const int py0 = y0 + sy.from;
      const int py1 = y0 + sy.to;
      const int ix0 = std::max(px0, 0);
      const int ix1 = std::min(px1, image.cols);
      const int iy0 = std::max(py0, 0);
      const int iy1 = std::min(py1, image.rows);
      if (ix1 <= ix0 || iy1 <= iy0) continue;  // all black, as the result already is
      const cv::Rect placed(sx.out_from, sy.out_from, sx.out_to - sx.out_from,
                            sy.out_to - sy.out_from);
      as_three_channels(resized_piece(image, px0, py0, px1, py1, ix0, iy0, ix1, iy1, placed.size(),
                                      interpolation))
          .copyTo(result(placed));
    }
  }
  return result;
}

cv::Mat crop_box_with_black_fill(const cv::Mat& image, double leftX, double topY, double rightX,
                                 double btmY) {
  const double width = image.cols;
  const double height = image.rows;
  int right_expansion = 0;
  int btm_expansion = 0;
  int left_expansion = 0;
  int top_expansion = 0;
  if (rightX > width) {
    right_expansion = floor_to_int(rightX - width);
    rightX = width;
  }
  if (btmY > height) {
    btm_expansion = floor_to_int(btmY - height);
    btmY = height;
  }
  if (leftX < 0) {
    left_expansion = floor_to_int(-leftX);
    leftX = 0;
  }
  if (topY < 0) {
    top_expansion = floor_to_int(-topY);
    topY = 0;
  }
  // Bounds on the canvas, which holds the image after the left and top fill.
  const int after_expansion_rightX = floor_to_int(rightX + right_expansion + left_expansion);
  const int after_expansion_btmY = floor_to_int(btmY + btm_expansion + top_expansion);
  const int after_expansion_leftX = floor_to_int(leftX);
  const int after_expansion_topY = floor_to_int(topY);
  // Taken as a slice, a right or bottom bound below zero would wrap around to
  // the far side of the canvas, and a left bound past the canvas would read
  // beyond it; such a box crops nothing.
  if (after_expansion_rightX <= after_expansion_leftX ||
      after_expansion_btmY <= after_expansion_topY) {
    return {};
  }
  // Canvas column c shows image column c - left_expansion; likewise rows.
  return region_with_black_fill(
      image, after_expansion_leftX - left_expansion, after_expansion_topY - top_expansion,
      after_expansion_rightX - left_expansion, after_expansion_btmY - top_expansion);
}

}  // namespace quorvane::imaging
