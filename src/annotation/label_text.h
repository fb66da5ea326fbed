#pragma once

// The pieces every text label of an annotated frame is built from: number
// texts, fitting a text to a face box, centring it, and whole-pixel points.

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>

#include "annotation/shared_types.h"

namespace quorvane::annotation {

// Characters are counted and cut as UTF-8 code points, never inside one.
std::size_t utf8_length(std::string_view text);
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// `value` in fixed-point notation with `decimals` digits after the point,
// rounded from the exact binary value (ties to even); "nan", "inf", "-inf".
std::string fixed_text(double value, int decimals);

// The frame-rate label: one decimal, then "fps" ("12.3fps").
std::string fps_text(double fps);

// A measure shown as a whole number: truncated toward zero ("-37", "0"). A
// value that is not finite stands for a measure not taken and reads "-1".
std::string whole_number_text(double value);

cv::Size text_size(const std::string& text, int font, double scale, int thickness);

struct FittedLabel {
  std::string text;
  cv::Size size;  // as measured; the width of the empty text is not zero
};

// Drops characters from the end of `text`, one per measurement, while its
// measured width exceeds `max_width`; it stops at the empty text, which a box
// narrower than the empty text's width would otherwise never get below.
FittedLabel fit_label(std::string_view text, int font, double scale, int thickness,
                      std::int64_t max_width);

// Left end of a label's baseline centred over a box (the odd pixel on the
// right), moved right to start at column 0 when it would start left of the
// frame, and moved left to end at the frame's right edge when it would end
// past it; the second move wins when both apply.
std::int64_t centred_label_x(std::int64_t box_left_x, std::int64_t bbox_width,
                             std::int64_t label_width, std::int64_t space_at_left,
                             std::int64_t space_at_right);

// A point for OpenCV; throws std::out_of_range when a coordinate is beyond int.
cv::Point pixel_point(std::int64_t x, std::int64_t y);

cv::Scalar bgr(const Colour& colour);

}  // namespace quorvane::annotation
