#pragma once

// Reads the float32 TensorFlow Lite models the default networks are converted
// from: the tensors (with their constant data) and the operators of the first
// subgraph, in execution order. Only what the conversion needs is read.

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::networks {

// A file that is not a TensorFlow Lite model of the kind read here.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// TensorFlow Lite's builtin operator codes, those the models use.
enum class OpCode : int {
  add = 0,
  conv_2d = 3,
  depthwise_conv_2d = 4,
  fully_connected = 9,
  max_pool_2d = 17,
  mul = 18,
  relu = 19,
  reshape = 22,
  softmax = 25,
  transpose = 39,
  sub = 41,
  div = 42,
  exp = 47,
  neg = 59,
  sum = 74,
  reduce_max = 82,
  abs = 101,
};

struct TensorInfo {
  std::string name;
  std::vector<std::int32_t> shape;
  int type = 0;                    // 0 float32, 2 int32, others not read
  std::vector<float> floats;       // constant data of a float32 tensor, else empty
  std::vector<std::int32_t> ints;  // constant data of an int32 tensor
  bool constant() const { return !floats.empty() || !ints.empty(); }
};

enum class Padding { same, valid };
enum class Activation { none, relu };

struct Operator {
  int code = 0;             // an OpCode value; unknown codes are kept for the error message
  std::vector<int> inputs;  // tensor indexes, -1 for an absent optional input
  std::vector<int> outputs;
  // Options of the operations read here (zero where an operation has none).
  Padding padding = Padding::valid;
  int stride_h = 1, stride_w = 1;
  int filter_h = 0, filter_w = 0;  // pooling windows
  int depth_multiplier = 1;
  Activation activation = Activation::none;
  bool keep_dims = false;  // reductions
  float beta = 1.0f;       // softmax
};

struct TfliteModel {
  std::vector<TensorInfo> tensors;
  std::vector<Operator> operators;  // in execution order
  std::vector<int> inputs;          // tensor indexes of the subgraph's inputs
  std::vector<int> outputs;

  // The index of the tensor with this name; throws ModelError if none.
  int tensor(const std::string& name) const;
};

// Parses the bytes of a .tflite file. Throws ModelError on malformed input, an
// unsupported operator or a non-float activation.
TfliteModel parse_tflite(const std::string& bytes);
TfliteModel read_tflite(const std::filesystem::path& file);

const char* op_name(int code);

}  // namespace quorvane::networks
