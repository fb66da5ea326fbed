#pragma once

// The geometry helpers turn measures into whole pixels in two ways that are
// not interchangeable: truncation toward zero and rounding down. Both refuse
// what a C++ cast cannot represent (NaN, infinities, values beyond int),
// since casting those is undefined behaviour.

namespace quorvane::imaging {

// Throws std::invalid_argument naming `what` unless `value` is finite.
void require_finite(double value, const char* what);

// 2.7 -> 2, -2.7 -> -2.
int truncate_to_int(double value);

// 2.7 -> 2, -2.7 -> -3.
int floor_to_int(double value);

// Throws std::invalid_argument unless both sides are at least one pixel.
void require_output_size(int width, int height);

}  // namespace quorvane::imaging
