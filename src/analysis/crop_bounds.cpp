/*
 * Works out, for each cascade box, the 1-based inclusive range to cut from the image and where it
 * lands in a zero canvas of the box's own size. pad truncates and range-checks each coordinate and
 * sizes the canvas from the box. It then pulls any image edge outside [1, size] back in and shifts
 * the matching canvas edge by the same amount. clipped_to_image trims only the far edges for a
 * smaller image, and has_canvas filters out empty canvases. paste_rects turns valid bounds into
 * 0-based cv::Rects and refuses any pair that would read or write out of range.
 */
#include "analysis/crop_bounds.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quorvane::analysis {

namespace {

// Far beyond any image, and small enough that every bound below fits 32 bits.
constexpr double max_coordinate = 268435456.0;  // 2^28

// Refusing NaN, infinities and values beyond 2^28 keeps the int32 cast defined and leaves room for
// the sums and differences in pad.
std::int32_t truncated(double v) {
  if (!std::isfinite(v) || std::fabs(v) > max_coordinate)
    throw std::invalid_argument("crop bounds: box coordinate " + std::to_string(v) +
                                " is not a usable pixel position");
  return static_cast<std::int32_t>(v);  // toward zero: -3.7 becomes -3
}

}  // namespace

std::vector<CropBounds> pad(const Boxes& bboxes_abs_minXminYmaxXmaxY_conf, int source_img_w,
                            int source_img_h) {
  // Sizes above 2^28 are refused so that the edge sums below stay within 32 bits.
  if (source_img_w <= 0 || source_img_h <= 0 || source_img_w > max_coordinate ||
      source_img_h > max_coordinate)
    throw std::invalid_argument("crop bounds: image size " + std::to_string(source_img_w) + " x " +
                                std::to_string(source_img_h) + " is not usable");
  std::vector<CropBounds> out;
  out.reserve(bboxes_abs_minXminYmaxXmaxY_conf.size());
  for (const Box& b : bboxes_abs_minXminYmaxXmaxY_conf) {
    // Check every coordinate before the sums that use them.
    const std::int32_t x1 = truncated(b.x1), y1 = truncated(b.y1);
    const std::int32_t x2 = truncated(b.x2), y2 = truncated(b.y2);
    CropBounds c;
    // The width comes from the unrounded coordinates: a box on 3.5..10.2 gives trunc(7.7) = 7,
    // while its truncated ends 3..10 span 8, so the canvas and image ranges can differ in length.
    c.target_w = truncated(b.x2 - b.x1 + 1);
    c.target_h = truncated(b.y2 - b.y1 + 1);
    c.target_start_x = 1;
    c.target_start_y = 1;
    c.target_end_x = c.target_w;
    c.target_end_y = c.target_h;
    c.source_start_x = x1;
    c.source_start_y = y1;
    c.source_end_x = x2;
    c.source_end_y = y2;
    // Each edge reads only the unclipped values, so a box past two opposite
    // edges gets both adjustments.
    if (c.source_end_x > source_img_w) {
      // Example: for an image of width 100, a box on x 90..119 has target_w 30; its end is cut to
      // 100 and its canvas end to 30 - 119 + 100 = 11, so image columns 90..100 fill canvas
      // columns 1..11.
      c.target_end_x = c.target_w - c.source_end_x + source_img_w;
      c.source_end_x = source_img_w;
    }
    if (c.source_end_y > source_img_h) {
      c.target_end_y = c.target_h - c.source_end_y + source_img_h;
      c.source_end_y = source_img_h;
    }
    if (c.source_start_x < 1) {
      // Example: source_start_x = -4 lies 5 columns before column 1, so the canvas starts at 2 -
      // (-4) = 6 and image column 1 lands in canvas column 6.
      c.target_start_x = 2 - c.source_start_x;
      c.source_start_x = 1;
    }
    if (c.source_start_y < 1) {
      c.target_start_y = 2 - c.source_start_y;
      c.source_start_y = 1;
    }
    out.push_back(c);
  }
  return out;
}

CropBounds clipped_to_image(CropBounds b, int source_img_w, int source_img_h) {
  if (b.source_end_x > source_img_w) {
    // The canvas end loses exactly the columns removed from the image end, so two ranges of equal
    // length stay equal; the starts are left as they are.
    b.target_end_x -= b.source_end_x - source_img_w;
    b.source_end_x = source_img_w;
  }
  if (b.source_end_y > source_img_h) {
    b.target_end_y -= b.source_end_y - source_img_h;
    b.source_end_y = source_img_h;
  }
  return b;
}

bool has_canvas(const CropBounds& bounds) {
  return bounds.target_w > 0 && bounds.target_h > 0;
}

std::optional<PasteRects> paste_rects(const CropBounds& b, int source_img_w, int source_img_h) {
  if (!has_canvas(b)) return std::nullopt;
  // Lengths are counted inclusively, so a start equal to its end gives a length of 1.
  const int source_w = b.source_end_x - b.source_start_x + 1;
  const int source_h = b.source_end_y - b.source_start_y + 1;
  const int target_w = b.target_end_x - b.target_start_x + 1;
  const int target_h = b.target_end_y - b.target_start_y + 1;
  // Both rectangles must be the same size for a pixel-for-pixel copy, so a mismatch is refused and
  // the canvas stays zero.
  if (source_w <= 0 || source_h <= 0 || source_w != target_w || source_h != target_h)
    return std::nullopt;
  if (b.source_start_x < 1 || b.source_start_y < 1 || b.source_end_x > source_img_w ||
      b.source_end_y > source_img_h)
    return std::nullopt;
  // The canvas range must lie inside target_w x target_h, which a box lying wholly beyond the
  // image can break.
  if (b.target_start_x < 1 || b.target_start_y < 1 || b.target_end_x > b.target_w ||
      b.target_end_y > b.target_h)
    return std::nullopt;
  // Subtracting 1 turns each 1-based start into the 0-based x or y that a cv::Rect takes.
  return PasteRects{cv::Rect(b.source_start_x - 1, b.source_start_y - 1, source_w, source_h),
                    cv::Rect(b.target_start_x - 1, b.target_start_y - 1, target_w, target_h)};
}

}  // namespace quorvane::analysis
