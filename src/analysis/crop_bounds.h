#pragma once

// Where each box of the cascade is cut from the image and pasted into its
// zero canvas, before the canvas is scaled to a refinement network's input.

#include <cstdint>
#include <opencv2/core/types.hpp>
#include <optional>
#include <vector>

#include "analysis/box.h"

namespace quorvane::analysis {

// 1-based inclusive bounds: a start s and an end e cover the 0-based
// positions s - 1 to e - 1. Fields in the order the cascade has always used.
struct CropBounds {
  std::int32_t target_start_y = 0;  // first canvas row that receives image pixels
  std::int32_t target_end_y = 0;
  std::int32_t target_start_x = 0;
  std::int32_t target_end_x = 0;
  std::int32_t source_start_y = 0;  // first image row to cut
  std::int32_t source_end_y = 0;
  std::int32_t source_start_x = 0;
  std::int32_t source_end_x = 0;
  std::int32_t target_w = 0;  // canvas width
  std::int32_t target_h = 0;  // canvas height

  friend bool operator==(const CropBounds&, const CropBounds&) = default;
};

// One entry per box, in box order. Canvas size is trunc(max - min + 1); the
// image range is the truncated box clipped to [1, size], and the canvas range
// is shifted by whatever the clipping took off. Scores are ignored.
// Throws std::invalid_argument for a coordinate that is not finite or lies
// beyond +-2^28 pixels, where the integer bounds would overflow, and for an
// image size that is not positive.
std::vector<CropBounds> pad(const Boxes& bboxes_abs_minXminYmaxXmaxY_conf, int source_img_w,
                            int source_img_h);

// The bounds with their image range cut back to an image of source_img_w x
// source_img_h, the canvas range by the same amount, for bounds worked out
// against a larger stated size; within the image they are returned unchanged.
CropBounds clipped_to_image(CropBounds bounds, int source_img_w, int source_img_h);

// False when the canvas has no positive width or height: the caller drops
// such a box, as no canvas can be made for it.
bool has_canvas(const CropBounds& bounds);

// 0-based rectangles of one paste: `source` in the image, `target` in the canvas.
struct PasteRects {
  cv::Rect source;
  cv::Rect target;
};

// The paste as rectangles, or nothing when the box misses the image or its
// canvas and image ranges differ in length (possible for boxes that do not
// overlap the image or have fractional coordinates). The caller then skips the
// paste and leaves that canvas all zero instead of copying out of bounds.
std::optional<PasteRects> paste_rects(const CropBounds& bounds, int source_img_w, int source_img_h);

}  // namespace quorvane::analysis
