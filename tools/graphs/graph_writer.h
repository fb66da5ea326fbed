#pragma once

// Builds small frozen TensorFlow graphs (GraphDef files in the protocol-buffer
// wire format) from operations OpenCV's importer accepts. The real network
// files are not available; tests and stand-in model files are made with this.
//
// Each adder appends one node and returns its name, so layers chain:
//   auto x = g.placeholder("in", {-1, 32, 64, 3});
//   x = g.conv_layer("conv1", x, filter, bias, 1, Padding::same);
//   x = g.prelu("prelu1", x, alpha);

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::graphs {

// TensorFlow's element type numbers.
enum class DataType : int { float32 = 1, int32 = 3 };

struct Tensor {
  DataType dtype = DataType::float32;
  std::vector<std::int64_t> shape;
  std::vector<float> floats;       // dtype float32, row-major
  std::vector<std::int32_t> ints;  // dtype int32, row-major

  static Tensor of_floats(std::vector<std::int64_t> shape, std::vector<float> values);
  static Tensor of_ints(std::vector<std::int64_t> shape, std::vector<std::int32_t> values);
  std::int64_t element_count() const;
};

struct Shape {
  std::vector<std::int64_t> dims;  // -1: any size
};
struct IntList {
  std::vector<std::int64_t> values;
};
using AttrValue =
    std::variant<std::string, std::int64_t, float, bool, DataType, Shape, Tensor, IntList>;

struct Node {
  std::string name;
  std::string op;
  std::vector<std::string> inputs;
  std::vector<std::pair<std::string, AttrValue>> attrs;

  const AttrValue* attr(const std::string& key) const;
};

enum class Padding { same, valid };

class GraphWriter {
 public:
  // Any operation: the way to add what the helpers below do not cover.
  std::string add_node(Node node);

  std::string placeholder(const std::string& name, std::vector<std::int64_t> shape);
  std::string constant(const std::string& name, Tensor value);
  std::string identity(const std::string& name, const std::string& input);
  std::string conv2d(const std::string& name, const std::string& input, const std::string& filter,
                     int stride, Padding padding);
  // Per-channel convolution; `filter` is height x width x channels x multiplier.
  std::string depthwise_conv2d(const std::string& name, const std::string& input,
                               const std::string& filter, int stride, Padding padding);
  std::string bias_add(const std::string& name, const std::string& input, const std::string& bias);
  std::string relu(const std::string& name, const std::string& input);
  std::string neg(const std::string& name, const std::string& input);
  std::string mul(const std::string& name, const std::string& a, const std::string& b);
  std::string add(const std::string& name, const std::string& a, const std::string& b);
  std::string max_pool(const std::string& name, const std::string& input, int size, int stride,
                       Padding padding);
  std::string matmul(const std::string& name, const std::string& a, const std::string& b);
  std::string reshape(const std::string& name, const std::string& input,
                      std::vector<std::int32_t> shape);
  std::string softmax(const std::string& name, const std::string& input);
  // An NHWC tensor with its rows and columns swapped (batch x columns x rows x
  // channels). OpenCV's importer refuses the one Transpose that says so, but
  // takes this pair: to channels first with rows and columns swapped, then
  // back to channels last. Its input must come from a layer whose layout the
  // importer knows (a convolution, a resize), else it drops both as identities.
  std::string swap_rows_and_columns(const std::string& name, const std::string& input);
  // Bilinear resize of an NHWC input to a constant rows x columns. Without
  // either flag it is TensorFlow's original mapping (source = target x in/out).
  std::string resize_bilinear(const std::string& name, const std::string& input, int rows,
                              int columns, bool align_corners = false,
                              bool half_pixel_centers = false);

  // An NHWC input with `margins` (top, bottom, left, right) rows and columns
  // of zeros around each image.
  std::string pad(const std::string& name, const std::string& input,
                  const std::array<int, 4>& margins);

  // Layers: an operation with its weights held in constants named under the
  // layer ("conv1/filter", "conv1/bias"); the returned node is the layer's output.
  // `filter` is height x width x in x out, `weights` is in x out.
  std::string conv_layer(const std::string& name, const std::string& input, Tensor filter,
                         std::vector<float> bias, int stride, Padding padding);
  std::string depthwise_layer(const std::string& name, const std::string& input, Tensor filter,
                              std::vector<float> bias, int stride, Padding padding);
  std::string dense_layer(const std::string& name, const std::string& input, Tensor weights,
                          std::vector<float> bias);
  // Parametric ReLU written as relu(x) + (-alpha) * relu(-x), one alpha per
  // channel; the node `name` is the sum.
  std::string prelu(const std::string& name, const std::string& input, std::vector<float> alpha);
  // The same with -alpha already held in a constant node, which several
  // networks of one graph can share.
  std::string prelu_with(const std::string& name, const std::string& input,
                         const std::string& negative_alpha);

  const std::vector<Node>& nodes() const { return nodes_; }
  const Node* find(const std::string& name) const;

  // The GraphDef message.
  std::string serialize() const;
  void write(const std::filesystem::path& file) const;

 private:
  std::vector<Node> nodes_;
};

}  // namespace quorvane::graphs
