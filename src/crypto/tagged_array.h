#pragma once

// N-dimensional numeric arrays inside stored objects: a tagged object
// {"__ndarray__": 1, "dtype": ..., "shape": [...], "data": <bytes>} holding the
// elements rows first, little-endian, as numpy lays out a C-ordered array.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "crypto/bytes.h"

namespace quorvane::crypto {

// Element types: "uint8", "int8", "uint16", "int16", "int32", "float32", "float64".
using ArrayShape = std::vector<std::size_t>;

// Whether `value` carries the array tag (its content is checked on reading).
bool is_tagged_array(const nlohmann::ordered_json& value);

// Throws std::invalid_argument for an unknown dtype or data of a size that
// does not match the shape.
nlohmann::ordered_json tagged_array(const std::string& dtype, const ArrayShape& shape, Bytes data);

// A float64 array of the given shape.
nlohmann::ordered_json tagged_array_from_values(const std::vector<double>& values,
                                                const ArrayShape& shape);

struct ArrayValues {
  std::string dtype;
  ArrayShape shape;
  std::vector<double> values;  // every element, converted to double
};

// Throws std::invalid_argument for a value that is not a well-formed tagged array.
ArrayValues values_from_tagged_array(const nlohmann::ordered_json& value);

// A Mat of rows x columns keeps its channels as a last axis when it has more
// than one: an 8-bit BGR image becomes uint8 [rows, columns, 3].
nlohmann::ordered_json tagged_array_from_mat(const cv::Mat& mat);

// The inverse: one axis gives an n x 1 Mat, two axes a single-channel Mat,
// three axes a Mat with the last axis as channels (up to CV_CN_MAX), more axes
// an N-dimensional single-channel Mat. Throws std::invalid_argument as above.
cv::Mat mat_from_tagged_array(const nlohmann::ordered_json& value);

}  // namespace quorvane::crypto
