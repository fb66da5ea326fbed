/*
 * Builds the text pieces of frame labels: UTF-8 code points counted and cut on lead bytes, numbers
 * as fixed-point text through snprintf, labels shortened by repeated OpenCV measurement, centring
 * kept inside the frame, and 64-bit coordinates turned into OpenCV points with a throw instead of
 * a wrap.
 */
#include "annotation/label_text.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

namespace quorvane::annotation {
namespace {

// A UTF-8 continuation byte has 10 as its top two bits, so masking with 0xC0 leaves 0x80 only for
// those bytes.
bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The range is checked before the cast, because a narrowing cast of an out-of-range value would
// yield a wrong coordinate instead of an error.
int to_int(std::int64_t value) {
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw std::out_of_range("pixel coordinate out of range: " + std::to_string(value));
  return static_cast<int>(value);
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += is_continuation_byte(c) ? 0 : 1;
  return count;
}

// Stops at the lead byte of code point number `count`; for the bytes 61 C3 A9 and count 1, index 1
// is reached with started at 1, which gives the one byte 61.
std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t started = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    if (started == count) return text.substr(0, i);
    ++started;
  }
  return text;
}

std::string fixed_text(double value, int decimals) {
  if (decimals < 0)
    throw std::invalid_argument("a number cannot be shown with " + std::to_string(decimals) +
                                " decimals");
  // The call with no buffer only returns the needed length; the buffer below gets one byte more
  // for the terminating null.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length < 0) throw std::runtime_error("a number could not be written as text");
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string fps_text(double fps) {
  return fixed_text(fps, 1) + "fps";
}

std::string whole_number_text(double value) {
  // Truncating a value that is not finite has no result.
  if (!std::isfinite(value)) return "-1";
  // + 0.0 turns the -0 of a value between -1 and 0 into 0.
  return fixed_text(std::trunc(value) + 0.0, 0);
}

cv::Size text_size(const std::string& text, int font, double scale, int thickness) {
  int baseline = 0;
  return cv::getTextSize(text, font, scale, thickness, &baseline);
}

FittedLabel fit_label(std::string_view text, int font, double scale, int thickness,
                      std::int64_t max_width) {
  std::size_t test_no_of_char = utf8_length(text);
  std::string candidate(text);
  cv::Size size = text_size(candidate, font, scale, thickness);
  // Each pass drops one code point and measures again, so a text of n code points costs at most
  // n+1 measurements.
  while (size.width > max_width && test_no_of_char > 0) {
    --test_no_of_char;
    candidate = std::string(utf8_prefix(text, test_no_of_char));
    size = text_size(candidate, font, scale, thickness);
  }
  return {std::move(candidate), size};
}

std::int64_t centred_label_x(std::int64_t box_left_x, std::int64_t bbox_width,
                             std::int64_t label_width, std::int64_t space_at_left,
                             std::int64_t space_at_right) {
  // Integer division truncates toward zero, as the placement asks.
  const std::int64_t horizontal_protrusion_per_side = (label_width - bbox_width) / 2;
  std::int64_t horizontal_offset = 0;
  // With a label 100 wide over a box 40 wide the protrusion is 30; with 10 free columns at the
  // left, the offset is 20 and the label starts 10 left of the box.
  if (horizontal_protrusion_per_side > space_at_left)
    horizontal_offset = horizontal_protrusion_per_side - space_at_left;
  // This assigns instead of adding, so it replaces the left shift when neither side has room.
  if (horizontal_protrusion_per_side > space_at_right)
    horizontal_offset = space_at_right - horizontal_protrusion_per_side;
  return box_left_x - horizontal_protrusion_per_side + horizontal_offset;
}

cv::Point pixel_point(std::int64_t x, std::int64_t y) {
  return {to_int(x), to_int(y)};
}

cv::Scalar bgr(const Colour& colour) {
  return cv::Scalar(colour[0], colour[1], colour[2]);
}

}  // namespace quorvane::annotation
