/*
 * Converts between tagged array objects, which hold raw little-endian element bytes, and either a
 * list of doubles or a cv::Mat. Writers go through tagged_array, which checks the dtype name and
 * that the byte count equals elements times element size. Readers go through parse, which checks
 * the tag version, the field types and the extents, and applies the same size rule, so the later
 * memcpy calls copy exactly the bytes the destination holds. Both directions share the DTYPES
 * table, which maps each stored name to an OpenCV depth and a byte size.
 */
#include "crypto/tagged_array.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quorvane::crypto {

// The stored bytes are little-endian; a big-endian build would need swapping.
static_assert(std::endian::native == std::endian::little);

namespace {

// The tag key's value is the layout version, and parse refuses any other value.
constexpr const char* TAG_KEY = "__ndarray__";
constexpr int TAG_VERSION = 1;

// One row of the table: the name written to "dtype", the matching OpenCV depth and the bytes per
// element.
struct Dtype {
  const char* name;
  int depth;
  std::size_t size;
};

// Each depth appears once, so both lookups are unambiguous; a Mat of any other depth makes
// dtype_of_depth throw.
constexpr std::array<Dtype, 7> DTYPES = {{
    {"uint8", CV_8U, 1},
    {"int8", CV_8S, 1},
    {"uint16", CV_16U, 2},
    {"int16", CV_16S, 2},
    {"int32", CV_32S, 4},
    {"float32", CV_32F, 4},
    {"float64", CV_64F, 8},
}};

const Dtype& dtype_named(const std::string& name) {
  for (const Dtype& dtype : DTYPES)
    if (name == dtype.name) return dtype;
  throw std::invalid_argument("unknown array dtype '" + name + "'");
}

const Dtype& dtype_of_depth(int depth) {
  for (const Dtype& dtype : DTYPES)
    if (depth == dtype.depth) return dtype;
  throw std::invalid_argument("Mat element type without an array dtype");
}

// Multiplies the extents, so an empty shape counts one element (a scalar) and any zero extent
// gives zero; e.g. [2, 3, 4] gives 24. The overflow test runs before each multiply and skips zero
// extents to avoid dividing by zero.
std::size_t element_count(const ArrayShape& shape) {
  std::size_t count = 1;
  for (const std::size_t extent : shape) {
    if (extent != 0 && count > std::numeric_limits<std::size_t>::max() / extent)
      throw std::invalid_argument("array shape too large");
    count *= extent;
  }
  return count;
}

struct Parsed {
  const Dtype* dtype;
  ArrayShape shape;
  // Both pointers point into the parsed value, which must outlive this struct.
  const Bytes* data;
};

Parsed parse(const nlohmann::ordered_json& value) {
  if (!is_tagged_array(value)) throw std::invalid_argument("not a tagged array");
  const auto& version = value.at(TAG_KEY);
  if (!version.is_number_integer() || version.get<std::int64_t>() != TAG_VERSION)
    throw std::invalid_argument("unknown tagged array version");
  const auto& dtype = value.at("dtype");
  const auto& shape = value.at("shape");
  const auto& data = value.at("data");
  if (!dtype.is_string() || !shape.is_array() || !data.is_binary())
    throw std::invalid_argument("malformed tagged array");
  Parsed parsed{&dtype_named(dtype.get<std::string>()), {}, &data.get_binary()};
  for (const auto& extent : shape) {
    if (!extent.is_number_integer() || extent.get<std::int64_t>() < 0)
      throw std::invalid_argument("malformed tagged array shape");
    // The extent was checked to be a non-negative integer, so converting it to size_t cannot wrap.
    parsed.shape.push_back(extent.get<std::size_t>());
  }
  const std::size_t count = element_count(parsed.shape);
  // e.g. float32 [2, 3] needs exactly 6 * 4 = 24 data bytes; any other length is refused.
  if (count > std::numeric_limits<std::size_t>::max() / parsed.dtype->size ||
      count * parsed.dtype->size != parsed.data->size())
    throw std::invalid_argument("tagged array data does not match its shape");
  return parsed;
}

template <class T>
double element(const std::uint8_t* p) {
  T v;
  // memcpy reads the element even when the binary buffer is not aligned for T.
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v);
}

// Mat sizes are ints, so a longer axis is refused instead of being truncated.
int as_int(std::size_t extent) {
  if (extent > static_cast<std::size_t>(INT_MAX))
    throw std::invalid_argument("array axis too long for a Mat");
  return static_cast<int>(extent);
}

}  // namespace

bool is_tagged_array(const nlohmann::ordered_json& value) {
  // Requires exactly four keys, so an object with an extra key is treated as ordinary data; the
  // field contents are checked only by parse.
  return value.is_object() && value.size() == 4 && value.contains(TAG_KEY) &&
         value.contains("dtype") && value.contains("shape") && value.contains("data");
}

nlohmann::ordered_json tagged_array(const std::string& dtype, const ArrayShape& shape, Bytes data) {
  const Dtype& type = dtype_named(dtype);
  const std::size_t count = element_count(shape);
  if (count > std::numeric_limits<std::size_t>::max() / type.size ||
      count * type.size != data.size())
    throw std::invalid_argument("array data does not match its shape");
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value[TAG_KEY] = TAG_VERSION;
  value["dtype"] = type.name;
  value["shape"] = shape;
  value["data"] = nlohmann::ordered_json::binary(std::move(data));
  return value;
}

nlohmann::ordered_json tagged_array_from_values(const std::vector<double>& values,
                                                const ArrayShape& shape) {
  // The values must fill the shape, or tagged_array throws; e.g. 6 values for shape [2, 3] give 48
  // bytes.
  Bytes data(values.size() * sizeof(double));
  // Skipped when empty, because data() may then be null.
  if (!values.empty()) std::memcpy(data.data(), values.data(), data.size());
  return tagged_array("float64", shape, std::move(data));
}

ArrayValues values_from_tagged_array(const nlohmann::ordered_json& value) {
  const Parsed parsed = parse(value);
  ArrayValues result{parsed.dtype->name, parsed.shape, {}};
  // parse already matched the data size to the shape, so this equals the element count.
  const std::size_t count = parsed.data->size() / parsed.dtype->size;
  result.values.reserve(count);
  const std::uint8_t* p = parsed.data->data();
  for (std::size_t i = 0; i < count; ++i, p += parsed.dtype->size) {
    switch (parsed.dtype->depth) {
      case CV_8U: result.values.push_back(element<std::uint8_t>(p)); break;
      case CV_8S: result.values.push_back(element<std::int8_t>(p)); break;
      case CV_16U: result.values.push_back(element<std::uint16_t>(p)); break;
      case CV_16S: result.values.push_back(element<std::int16_t>(p)); break;
      case CV_32S: result.values.push_back(element<std::int32_t>(p)); break;
      case CV_32F: result.values.push_back(element<float>(p)); break;
      // float64 is the only DTYPES depth left for this branch.
      default: result.values.push_back(element<double>(p)); break;
    }
  }
  return result;
}

nlohmann::ordered_json tagged_array_from_mat(const cv::Mat& mat) {
  const Dtype& dtype = dtype_of_depth(mat.depth());
  ArrayShape shape;
  // dims == 0 is an empty Mat, which is stored as [0, 0] with no data.
  if (mat.dims == 0) {
    shape = {0, 0};
  } else {
    for (int axis = 0; axis < mat.dims; ++axis)
      shape.push_back(static_cast<std::size_t>(mat.size[axis]));
    // e.g. a 480 x 640 CV_8UC3 Mat becomes [480, 640, 3].
    if (mat.channels() > 1) shape.push_back(static_cast<std::size_t>(mat.channels()));
  }
  // A non-continuous Mat, such as a region of a larger one, is cloned so its bytes lie in one run
  // for the memcpy.
  const cv::Mat dense = mat.isContinuous() ? mat : mat.clone();
  const std::size_t size = dense.total() * dense.elemSize();
  Bytes data(size);
  if (size > 0) std::memcpy(data.data(), dense.data, size);
  return tagged_array(dtype.name, shape, std::move(data));
}

cv::Mat mat_from_tagged_array(const nlohmann::ordered_json& value) {
  const Parsed parsed = parse(value);
  const ArrayShape& shape = parsed.shape;
  cv::Mat mat;
  if (shape.empty()) {
    mat.create(1, 1, parsed.dtype->depth);  // a scalar
  } else if (shape.size() == 1) {
    mat.create(as_int(shape[0]), 1, parsed.dtype->depth);
  } else if (shape.size() == 2) {
    mat.create(as_int(shape[0]), as_int(shape[1]), parsed.dtype->depth);
  } else if (shape.size() == 3 && shape[2] >= 1 && shape[2] <= CV_CN_MAX) {
    mat.create(as_int(shape[0]), as_int(shape[1]),
               CV_MAKETYPE(parsed.dtype->depth, static_cast<int>(shape[2])));
  } else {
    std::vector<int> sizes;
    for (const std::size_t extent : shape) sizes.push_back(as_int(extent));
    mat.create(static_cast<int>(sizes.size()), sizes.data(), parsed.dtype->depth);
  }
  // create allocated exactly count * element size bytes for every branch, which parse matched to
  // the data; an empty array leaves mat.data null, so the copy is skipped.
  if (!parsed.data->empty()) std::memcpy(mat.data, parsed.data->data(), parsed.data->size());
  return mat;
}

}  // namespace quorvane::crypto
