/*
 * Turns the nodes a GraphWriter collects into the bytes of a TensorFlow GraphDef and provides the
 * adders that build those nodes. Every adder makes a Node, usually through op_node, and hands it
 * to add_node, which refuses empty or taken names. Several adders first add an int32 constant
 * named under the node, such as "x/shape", so those derived names must also be free. serialize
 * walks the nodes in the order they were added, and encode_node, encode_attr, encode_shape and
 * encode_tensor each build a nested message with a Writer and embed it as a length-delimited bytes
 * field.
 */
#include "graphs/graph_writer.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <stdexcept>

#include "analysis/graph_wire.h"

namespace quorvane::graphs {

namespace {

using analysis::wire::Writer;

// Gives the strings TensorFlow's padding attribute takes.
std::string padding_text(Padding padding) {
  return padding == Padding::same ? "SAME" : "VALID";
}

// A TensorShapeProto: each size is wrapped in its own Dim message in field 2, so {-1, 32} yields
// two Dim entries, the first carrying -1 unchanged.
std::string encode_shape(const std::vector<std::int64_t>& dims) {
  Writer shape;
  for (std::int64_t size : dims) {
    Writer dim;
    dim.int64(1, size);  // TensorShapeProto.Dim.size
    shape.bytes(2, dim.data());
  }
  return shape.take();
}

// A TensorProto with dtype in field 1, shape in field 2 and packed element bytes in field 4. Only
// the vector that matches dtype is written, and the other one is ignored.
std::string encode_tensor(const Tensor& tensor) {
  Writer out;
  out.varint(1, static_cast<std::uint64_t>(tensor.dtype));
  out.bytes(2, encode_shape(tensor.shape));
  // tensor_content: the elements' little-endian bytes in row-major order.
  std::string content;
  // Least significant byte first: 0x01020304 becomes the bytes 04 03 02 01.
  const auto append = [&content](std::uint32_t bits) {
    for (int i = 0; i < 4; ++i) content.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  };
  // A float goes in as its IEEE bit pattern. An int32 is cast to uint32, so -1 becomes ff ff ff
  // ff.
  if (tensor.dtype == DataType::float32)
    for (float v : tensor.floats) append(std::bit_cast<std::uint32_t>(v));
  else
    for (std::int32_t v : tensor.ints) append(static_cast<std::uint32_t>(v));
  out.bytes(4, content);
  return out.take();
}

// The alternative the variant holds picks the one AttrValue field that is written.
std::string encode_attr(const AttrValue& value) {
  Writer out;  // AttrValue: list 1, s 2, i 3, f 4, b 5, type 6, shape 7, tensor 8
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          out.bytes(2, v);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          out.int64(3, v);
        else if constexpr (std::is_same_v<T, float>)
          out.float_value(4, v);
        else if constexpr (std::is_same_v<T, bool>)
          out.varint(5, v ? 1 : 0);
        else if constexpr (std::is_same_v<T, DataType>)
          out.varint(6, static_cast<std::uint64_t>(v));
        else if constexpr (std::is_same_v<T, Shape>)
          out.bytes(7, encode_shape(v.dims));
        else if constexpr (std::is_same_v<T, Tensor>)
          out.bytes(8, encode_tensor(v));
        else if constexpr (std::is_same_v<T, IntList>) {
          // An IntList becomes a ListValue with its integers packed in field 3, nested in field 1.
          // For example, strides become {1, s, s, 1}.
          Writer list;
          list.packed_varints(3, v.values);
          out.bytes(1, list.data());
        }
      },
      value);
  return out.take();
}

// Fields are written in the order name, op, inputs and then one map entry per attribute.
std::string encode_node(const Node& node) {
  Writer out;  // NodeDef: name 1, op 2, input 3, attr 5 (a map: key 1, value 2)
  out.bytes(1, node.name);
  out.bytes(2, node.op);
  for (const auto& input : node.inputs) out.bytes(3, input);
  // Sorts a copy, so the node keeps the order in which its attributes were added.
  auto attrs = node.attrs;
  // Sorted keys, as TensorFlow writes maps, so equal graphs give equal bytes.
  std::sort(attrs.begin(), attrs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : attrs) {
    Writer entry;
    entry.bytes(1, key);
    entry.bytes(2, encode_attr(value));
    out.bytes(5, entry.data());
  }
  return out.take();
}

// Every operation built here is typed float32 through the T attribute.
Node op_node(const std::string& name, const std::string& op, std::vector<std::string> inputs) {
  return Node{name, op, std::move(inputs), {{"T", DataType::float32}}};
}

// The stride applies to both rows and columns, while batch and channels always step by 1, with no
// dilation.
Node convolution_node(const std::string& name, const std::string& op, const std::string& input,
                      const std::string& filter, int stride, Padding padding) {
  Node node = op_node(name, op, {input, filter});
  node.attrs.emplace_back("strides", IntList{{1, stride, stride, 1}});
  node.attrs.emplace_back("dilations", IntList{{1, 1, 1, 1}});
  node.attrs.emplace_back("padding", padding_text(padding));
  node.attrs.emplace_back("data_format", std::string("NHWC"));
  return node;
}

}  // namespace

// The values must fill the shape exactly: {2, 3} needs 6 values, and an empty shape means one
// value.
Tensor Tensor::of_floats(std::vector<std::int64_t> shape, std::vector<float> values) {
  Tensor t{DataType::float32, std::move(shape), std::move(values), {}};
  if (t.element_count() != static_cast<std::int64_t>(t.floats.size()))
    throw std::invalid_argument("tensor values do not fill its shape");
  return t;
}

Tensor Tensor::of_ints(std::vector<std::int64_t> shape, std::vector<std::int32_t> values) {
  Tensor t{DataType::int32, std::move(shape), {}, std::move(values)};
  if (t.element_count() != static_cast<std::int64_t>(t.ints.size()))
    throw std::invalid_argument("tensor values do not fill its shape");
  return t;
}

// The product of the sizes: an empty shape gives 1, and any zero size gives 0.
std::int64_t Tensor::element_count() const {
  std::int64_t count = 1;
  for (std::int64_t d : shape) count *= d;
  return count;
}

// A linear search that returns the first matching key, or nullptr if no attribute has that name.
const AttrValue* Node::attr(const std::string& key) const {
  for (const auto& [k, v] : attrs)
    if (k == key) return &v;
  return nullptr;
}

// The returned name is a copy of the one stored in nodes_, which lets calls chain.
std::string GraphWriter::add_node(Node node) {
  if (node.name.empty() || find(node.name))
    throw std::invalid_argument("node name \"" + node.name + "\" is empty or taken");
  nodes_.push_back(std::move(node));
  return nodes_.back().name;
}

const Node* GraphWriter::find(const std::string& name) const {
  for (const auto& node : nodes_)
    if (node.name == name) return &node;
  return nullptr;
}

// A float32 input whose shape may hold -1 for sizes that are open.
std::string GraphWriter::placeholder(const std::string& name, std::vector<std::int64_t> shape) {
  return add_node(Node{
      name, "Placeholder", {}, {{"dtype", DataType::float32}, {"shape", Shape{std::move(shape)}}}});
}

std::string GraphWriter::constant(const std::string& name, Tensor value) {
  // dtype is read into a local before value is moved into the node.
  const DataType dtype = value.dtype;
  return add_node(Node{name, "Const", {}, {{"dtype", dtype}, {"value", std::move(value)}}});
}

std::string GraphWriter::identity(const std::string& name, const std::string& input) {
  return add_node(op_node(name, "Identity", {input}));
}

std::string GraphWriter::conv2d(const std::string& name, const std::string& input,
                                const std::string& filter, int stride, Padding padding) {
  Node node = convolution_node(name, "Conv2D", input, filter, stride, padding);
  // Only Conv2D carries this attribute; the depthwise node does not.
  node.attrs.emplace_back("use_cudnn_on_gpu", true);
  return add_node(std::move(node));
}

std::string GraphWriter::depthwise_conv2d(const std::string& name, const std::string& input,
                                          const std::string& filter, int stride, Padding padding) {
  Node node = convolution_node(name, "DepthwiseConv2dNative", input, filter, stride, padding);
  return add_node(std::move(node));
}

std::string GraphWriter::bias_add(const std::string& name, const std::string& input,
                                  const std::string& bias) {
  Node node = op_node(name, "BiasAdd", {input, bias});
  node.attrs.emplace_back("data_format", std::string("NHWC"));
  return add_node(std::move(node));
}

std::string GraphWriter::relu(const std::string& name, const std::string& input) {
  return add_node(op_node(name, "Relu", {input}));
}

std::string GraphWriter::neg(const std::string& name, const std::string& input) {
  return add_node(op_node(name, "Neg", {input}));
}

std::string GraphWriter::mul(const std::string& name, const std::string& a, const std::string& b) {
  return add_node(op_node(name, "Mul", {a, b}));
}

std::string GraphWriter::add(const std::string& name, const std::string& a, const std::string& b) {
  return add_node(op_node(name, "Add", {a, b}));
}

std::string GraphWriter::max_pool(const std::string& name, const std::string& input, int size,
                                  int stride, Padding padding) {
  Node node = op_node(name, "MaxPool", {input});
  node.attrs.emplace_back("ksize", IntList{{1, size, size, 1}});
  node.attrs.emplace_back("strides", IntList{{1, stride, stride, 1}});
  node.attrs.emplace_back("padding", padding_text(padding));
  node.attrs.emplace_back("data_format", std::string("NHWC"));
  return add_node(std::move(node));
}

std::string GraphWriter::matmul(const std::string& name, const std::string& a,
                                const std::string& b) {
  Node node = op_node(name, "MatMul", {a, b});
  node.attrs.emplace_back("transpose_a", false);
  node.attrs.emplace_back("transpose_b", false);
  return add_node(std::move(node));
}

// The target shape travels as an int32 constant of rank elements: {-1, 128} becomes a constant of
// shape {2} named name + "/shape".
std::string GraphWriter::reshape(const std::string& name, const std::string& input,
                                 std::vector<std::int32_t> shape) {
  const auto rank = static_cast<std::int64_t>(shape.size());
  const std::string target = constant(name + "/shape", Tensor::of_ints({rank}, std::move(shape)));
  Node node = op_node(name, "Reshape", {input, target});
  node.attrs.emplace_back("Tshape", DataType::int32);
  return add_node(std::move(node));
}

std::string GraphWriter::softmax(const std::string& name, const std::string& input) {
  return add_node(op_node(name, "Softmax", {input}));
}

std::string GraphWriter::resize_bilinear(const std::string& name, const std::string& input,
                                         int rows, int columns, bool align_corners,
                                         bool half_pixel_centers) {
  // The target size becomes a two-element int32 constant, {rows, columns}.
  const std::string size = constant(name + "/size", Tensor::of_ints({2}, {rows, columns}));
  Node node = op_node(name, "ResizeBilinear", {input, size});
  node.attrs.emplace_back("align_corners", align_corners);
  node.attrs.emplace_back("half_pixel_centers", half_pixel_centers);
  return add_node(std::move(node));
}

std::string GraphWriter::pad(const std::string& name, const std::string& input,
                             const std::array<int, 4>& margins) {
  // Pad takes one (before, after) pair per dimension. Batch and channels get none, so margins {1,
  // 1, 2, 2} give [[0,0],[1,1],[2,2],[0,0]].
  const std::string paddings = constant(
      name + "/paddings",
      Tensor::of_ints({4, 2}, {0, 0, margins[0], margins[1], margins[2], margins[3], 0, 0}));
  Node node = op_node(name, "Pad", {input, paddings});
  node.attrs.emplace_back("Tpaddings", DataType::int32);
  return add_node(std::move(node));
}

// Traced on (N, H, W, C): perm {0,3,2,1} gives (N, C, W, H), then {0,2,3,1} gives (N, W, H, C),
// which swaps rows and columns.
std::string GraphWriter::swap_rows_and_columns(const std::string& name, const std::string& input) {
  const auto transpose = [this](const std::string& node_name, const std::string& from,
                                std::vector<std::int32_t> perm) {
    const std::string order = constant(node_name + "/perm", Tensor::of_ints({4}, std::move(perm)));
    Node node = op_node(node_name, "Transpose", {from, order});
    node.attrs.emplace_back("Tperm", DataType::int32);
    return add_node(std::move(node));
  };
  const std::string channels_first = transpose(name + "/channels_first", input, {0, 3, 2, 1});
  return transpose(name, channels_first, {0, 2, 3, 1});
}

std::string GraphWriter::conv_layer(const std::string& name, const std::string& input,
                                    Tensor filter, std::vector<float> bias, int stride,
                                    Padding padding) {
  // Checked before any node is added: the filter must be rank 4, and its output channels must
  // equal the bias length.
  if (filter.shape.size() != 4 || filter.shape[3] != static_cast<std::int64_t>(bias.size()))
    throw std::invalid_argument("conv layer \"" + name + "\": filter and bias do not agree");
  const auto channels = static_cast<std::int64_t>(bias.size());
  const std::string f = constant(name + "/filter", std::move(filter));
  const std::string b = constant(name + "/bias", Tensor::of_floats({channels}, std::move(bias)));
  const std::string conv = conv2d(name + "/conv", input, f, stride, padding);
  return bias_add(name, conv, b);
}

std::string GraphWriter::depthwise_layer(const std::string& name, const std::string& input,
                                         Tensor filter, std::vector<float> bias, int stride,
                                         Padding padding) {
  // A depthwise filter yields channels times multiplier outputs, so a 3 x 3 x 8 x 2 filter needs
  // 16 biases.
  if (filter.shape.size() != 4 || filter.shape[2] * filter.shape[3] != std::ssize(bias))
    throw std::invalid_argument("depthwise layer \"" + name + "\": filter and bias do not agree");
  const auto channels = static_cast<std::int64_t>(bias.size());
  const std::string f = constant(name + "/filter", std::move(filter));
  const std::string b = constant(name + "/bias", Tensor::of_floats({channels}, std::move(bias)));
  const std::string conv = depthwise_conv2d(name + "/conv", input, f, stride, padding);
  return bias_add(name, conv, b);
}

std::string GraphWriter::dense_layer(const std::string& name, const std::string& input,
                                     Tensor weights, std::vector<float> bias) {
  if (weights.shape.size() != 2 || weights.shape[1] != static_cast<std::int64_t>(bias.size()))
    throw std::invalid_argument("dense layer \"" + name + "\": weights and bias do not agree");
  const auto units = static_cast<std::int64_t>(bias.size());
  const std::string w = constant(name + "/weights", std::move(weights));
  const std::string b = constant(name + "/bias", Tensor::of_floats({units}, std::move(bias)));
  const std::string product = matmul(name + "/matmul", input, w);
  return bias_add(name, product, b);
}

// Negated here so that the Mul in prelu_with directly yields -alpha * relu(-x).
std::string GraphWriter::prelu(const std::string& name, const std::string& input,
                               std::vector<float> alpha) {
  const auto channels = static_cast<std::int64_t>(alpha.size());
  for (float& a : alpha) a = -a;
  return prelu_with(
      name, input,
      constant(name + "/negative_alpha", Tensor::of_floats({channels}, std::move(alpha))));
}

// With alpha 0.25 and x = -4: positive is 0, flipped is 4, negative is 4, and scaled is -0.25 * 4
// = -1, which equals 0.25 * -4. For x >= 0 only positive is nonzero.
std::string GraphWriter::prelu_with(const std::string& name, const std::string& input,
                                    const std::string& negative_alpha) {
  const std::string positive = relu(name + "/positive", input);
  const std::string flipped = neg(name + "/flipped", input);
  const std::string negative = relu(name + "/negative", flipped);
  const std::string scaled = mul(name + "/scaled", negative_alpha, negative);
  return add(name, positive, scaled);
}

// Each node becomes one repeated field-1 entry of the GraphDef, in insertion order.
std::string GraphWriter::serialize() const {
  Writer graph;
  for (const auto& node : nodes_) graph.bytes(1, encode_node(node));
  return graph.take();
}

// Replaces any existing file. The stream state is checked after close, so failures to open, write
// or flush all end in std::runtime_error.
void GraphWriter::write(const std::filesystem::path& file) const {
  const std::string bytes = serialize();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write graph file " + file.string());
}

}  // namespace quorvane::graphs
