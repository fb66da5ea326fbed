/*
 * Each conversion first refuses a non-finite value, rounds it with trunc or floor and range-checks
 * the whole result before casting it, so the cast never sees a value outside int.
 */
#include "imaging/whole_numbers.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace quorvane::imaging {
namespace {

// Takes a value that is already whole. The negated test also sends NaN to the throw, because every
// comparison with NaN is false.
int to_int(double whole) {
  // Compared as doubles: both limits are exact there.
  if (!(whole >= static_cast<double>(std::numeric_limits<int>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<int>::max()))) {
    throw std::out_of_range("pixel value out of range: " + std::to_string(whole));
  }
  return static_cast<int>(whole);
}

}  // namespace

void require_finite(double value, const char* what) {
  if (!std::isfinite(value))
    throw std::invalid_argument(std::string(what) + " is not a finite number");
}

int truncate_to_int(double value) {
  require_finite(value, "pixel value");
  return to_int(std::trunc(value));
}

int floor_to_int(double value) {
  require_finite(value, "pixel value");
  return to_int(std::floor(value));
}

void require_output_size(int width, int height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("output size must be positive, got " + std::to_string(width) +
                                " x " + std::to_string(height));
  }
}

}  // namespace quorvane::imaging
