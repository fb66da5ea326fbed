#include "networks/default_networks.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "graphs/embedding_networks.h"
#include "graphs/graph_reference.h"

namespace quorvane::networks {

namespace {

using graphs::GraphWriter;
using graphs::Tensor;

// Pixel values v reach every network as (v - 127.5) / 128.
constexpr float pixel_centre = 127.5f;
constexpr float pixel_scale = 0.0078125f;
constexpr std::uint64_t projection_seed = 19220;

std::vector<std::int64_t> dims(const std::vector<std::int32_t>& shape) {
  return {shape.begin(), shape.end()};
}

// Writes the operators of one TensorFlow Lite model into a graph, in the
// forms OpenCV's importer accepts. Weights become constants named after the
// model's own tensors, shared by every copy of the network in the graph;
// operations are named under `prefix`, so a network can appear more than once.
class Translator {
 public:
  Translator(GraphWriter& graph, const TfliteModel& model, std::string prefix)
      : graph_(graph), model_(model), prefix_(std::move(prefix)) {}

  // Translates the whole model with its input taken from node `input`.
  void run(const std::string& input) {
    node_of_[model_.inputs.at(0)] = input;
    const auto& ops = model_.operators;
    for (std::size_t k = 0; k < ops.size();) k += translate(k);
  }

  // The node holding the model's tensor `name`.
  std::string node(const std::string& name) const {
    const auto found = node_of_.find(model_.tensor(name));
    if (found == node_of_.end()) throw ModelError("tensor \"" + name + "\" is not computed");
    return found->second;
  }

 private:
  const TensorInfo& tensor(int index) const {
    return model_.tensors.at(static_cast<std::size_t>(index));
  }
  std::string op_name(int output) const { return prefix_ + "/" + tensor(output).name; }

  std::string input_node(int index) const {
    const auto found = node_of_.find(index);
    if (found == node_of_.end())
      throw ModelError("tensor \"" + tensor(index).name + "\" read before it is computed");
    return found->second;
  }

  std::string constant_once(const std::string& name, Tensor value) {
    const std::string full = "weights/" + name;
    return graph_.find(full) ? full : graph_.constant(full, std::move(value));
  }

  // OpenCV's importer negates a PReLU's constant in place when it fuses the
  // pattern into one layer, so a constant shared by two copies of a network
  // would come out negated twice; each copy gets its own.
  std::string own_constant(const std::string& name, Tensor value) {
    return graph_.constant(prefix_ + "/" + name, std::move(value));
  }

  std::string bias(int index) {
    const TensorInfo& t = tensor(index);
    return constant_once(t.name, Tensor::of_floats(dims(t.shape), t.floats));
  }

  bool is(std::size_t k, OpCode code) const {
    return k < model_.operators.size() && model_.operators[k].code == static_cast<int>(code);
  }
  const Operator& at(std::size_t k) const { return model_.operators.at(k); }
  int out(std::size_t k) const { return at(k).outputs.at(0); }
  // The constant input of a two-input operator whose other input is `other`.
  int constant_beside(std::size_t k, int other) const {
    const auto& in = at(k).inputs;
    if (in.size() != 2) return -1;
    if (in[0] == other && tensor(in[1]).constant()) return in[1];
    if (in[1] == other && tensor(in[0]).constant()) return in[0];
    return -1;
  }
  bool reads(std::size_t k, std::vector<int> inputs) const {
    auto got = at(k).inputs;
    std::sort(got.begin(), got.end());
    std::sort(inputs.begin(), inputs.end());
    return got == inputs;
  }

  // Parametric ReLU, as the cascade stores it: relu(x) + alpha * -relu(-x).
  std::size_t cascade_prelu(std::size_t k) {
    if (!(is(k, OpCode::relu) && is(k + 1, OpCode::neg) && is(k + 2, OpCode::relu) &&
          is(k + 3, OpCode::neg) && is(k + 4, OpCode::mul) && is(k + 5, OpCode::add)))
      return 0;
    const int x = at(k).inputs.at(0);
    if (at(k + 1).inputs.at(0) != x || at(k + 2).inputs.at(0) != out(k + 1) ||
        at(k + 3).inputs.at(0) != out(k + 2))
      return 0;
    const int alpha = constant_beside(k + 4, out(k + 3));
    if (alpha < 0 || !reads(k + 5, {out(k), out(k + 4)})) return 0;
    std::vector<float> negated = tensor(alpha).floats;
    for (float& v : negated) v = -v;
    const std::string c = own_constant(tensor(alpha).name + "/negated",
                                       Tensor::of_floats(dims(tensor(alpha).shape), negated));
    node_of_[out(k + 5)] = graph_.prelu_with(op_name(out(k + 5)), input_node(x), c);
    return 6;
  }

  // Parametric ReLU, as MobileFaceNet stores it: relu(x) + c * (x - |x|),
  // which is relu(x) + (-2c) * relu(-x).
  std::size_t face_net_prelu(std::size_t k) {
    if (!(is(k, OpCode::relu) && is(k + 1, OpCode::abs) && is(k + 2, OpCode::sub) &&
          is(k + 3, OpCode::mul) && is(k + 4, OpCode::add)))
      return 0;
    const int x = at(k).inputs.at(0);
    if (at(k + 1).inputs.at(0) != x || at(k + 2).inputs != std::vector<int>{x, out(k + 1)})
      return 0;
    const int c = constant_beside(k + 3, out(k + 2));
    if (c < 0 || !reads(k + 4, {out(k), out(k + 3)})) return 0;
    std::vector<float> scaled = tensor(c).floats;
    for (float& v : scaled) v = -2.0f * v;
    const std::string alpha = own_constant(tensor(c).name + "/negative_alpha",
                                           Tensor::of_floats(dims(tensor(c).shape), scaled));
    node_of_[out(k + 4)] = graph_.prelu_with(op_name(out(k + 4)), input_node(x), alpha);
    return 5;
  }

  // Softmax spelled out: exp(x - max x) / sum, over the last axis.
  std::size_t softmax(std::size_t k) {
    if (!(is(k, OpCode::reduce_max) && is(k + 1, OpCode::sub) && is(k + 2, OpCode::exp) &&
          is(k + 3, OpCode::sum) && is(k + 4, OpCode::div)))
      return 0;
    const int x = at(k).inputs.at(0);
    const auto rank = static_cast<std::int32_t>(tensor(x).shape.size());
    for (std::size_t r : {k, k + 3}) {
      const auto& axis = tensor(at(r).inputs.at(1)).ints;
      if (axis.size() != 1 || (axis[0] != -1 && axis[0] != rank - 1)) return 0;
    }
    if (at(k + 1).inputs != std::vector<int>{x, out(k)} || at(k + 2).inputs.at(0) != out(k + 1) ||
        at(k + 3).inputs.at(0) != out(k + 2) ||
        at(k + 4).inputs != std::vector<int>{out(k + 2), out(k + 3)})
      return 0;
    node_of_[out(k + 4)] = graph_.softmax(op_name(out(k + 4)), input_node(x));
    return 5;
  }

  std::size_t translate(std::size_t k) {
    for (auto pattern :
         {&Translator::cascade_prelu, &Translator::face_net_prelu, &Translator::softmax})
      if (const std::size_t used = (this->*pattern)(k)) return used;
    const Operator& op = at(k);
    const int y = out(k);
    const std::string name = op_name(y);
    const auto padding =
        op.padding == Padding::same ? graphs::Padding::same : graphs::Padding::valid;
    std::string result;
    switch (static_cast<OpCode>(op.code)) {
      case OpCode::conv_2d: {
        // out x rows x columns x in, to TensorFlow's rows x columns x in x out
        const TensorInfo& f = tensor(op.inputs.at(1));
        const graphs::RefTensor hwio = graphs::transpose(
            {dims(f.shape), std::vector<double>(f.floats.begin(), f.floats.end())}, {1, 2, 3, 0});
        const std::string filter = constant_once(
            f.name + "/hwio", Tensor::of_floats(hwio.shape, std::vector<float>(hwio.values.begin(),
                                                                               hwio.values.end())));
        if (op.stride_h != op.stride_w) throw ModelError("unequal strides");
        const std::string conv =
            graph_.conv2d(name + "/conv", input_node(op.inputs[0]), filter, op.stride_h, padding);
        result = graph_.bias_add(name, conv, bias(op.inputs.at(2)));
        break;
      }
      case OpCode::depthwise_conv_2d: {
        // 1 x rows x columns x channels holds the same order as rows x columns x channels x 1.
        const TensorInfo& f = tensor(op.inputs.at(1));
        const std::int64_t channels = tensor(op.inputs[0]).shape.at(3);
        const std::string filter = constant_once(
            f.name,
            Tensor::of_floats({f.shape[1], f.shape[2], channels, f.shape[3] / channels}, f.floats));
        if (op.stride_h != op.stride_w) throw ModelError("unequal strides");
        const std::string conv = graph_.depthwise_conv2d(name + "/conv", input_node(op.inputs[0]),
                                                         filter, op.stride_h, padding);
        result = graph_.bias_add(name, conv, bias(op.inputs.at(2)));
        break;
      }
      case OpCode::fully_connected: {
        const TensorInfo& w = tensor(op.inputs.at(1));  // out x in
        std::string x = input_node(op.inputs[0]);
        if (tensor(op.inputs[0]).shape.size() !=
            2)  // TensorFlow's flatten: rows, columns, channels
          x = graph_.reshape(name + "/flatten", x, {-1, w.shape[1]});
        const graphs::RefTensor io = graphs::transpose(
            {dims(w.shape), std::vector<double>(w.floats.begin(), w.floats.end())}, {1, 0});
        const std::string weights = constant_once(
            w.name + "/io",
            Tensor::of_floats(io.shape, std::vector<float>(io.values.begin(), io.values.end())));
        const std::string product = graph_.matmul(name + "/matmul", x, weights);
        result = graph_.bias_add(name, product, bias(op.inputs.at(2)));
        break;
      }
      case OpCode::max_pool_2d:
        if (op.filter_h != op.filter_w || op.stride_h != op.stride_w)
          throw ModelError("pooling windows must be square");
        result = graph_.max_pool(name, input_node(op.inputs[0]), op.filter_h, op.stride_h, padding);
        break;
      case OpCode::add:
        if (tensor(op.inputs.at(0)).constant() || tensor(op.inputs.at(1)).constant())
          throw ModelError("an addition of a constant outside the known patterns");
        result = graph_.add(name, input_node(op.inputs[0]), input_node(op.inputs[1]));
        break;
      case OpCode::reshape: {
        std::vector<std::int32_t> shape = tensor(op.inputs.at(1)).ints;
        if (shape.empty()) throw ModelError("reshape without a constant shape");
        shape[0] = -1;  // any batch
        result = graph_.reshape(name, input_node(op.inputs[0]), shape);
        break;
      }
      default:
        throw ModelError(std::string("operator ") + networks::op_name(op.code) + " at position " +
                         std::to_string(k) + " is outside the known patterns");
    }
    if (op.activation == Activation::relu) result = graph_.relu(name + "/relu", result);
    node_of_[y] = result;
    return 1;
  }

  GraphWriter& graph_;
  const TfliteModel& model_;
  std::string prefix_;
  std::map<int, std::string> node_of_;
};

// The later stages, their outputs under the names of one graph file.
void add_refine_network(GraphWriter& graph, const TfliteModel& rnet, const std::string& input,
                        const std::string& conf, const std::string& coor) {
  // The crops come transposed (batch, column, row, channel), as the network
  // was trained: its weights are used as they are.
  Translator t(graph, rnet, "refine");
  t.run(graph.placeholder(input, {-1, 24, 24, 3}));
  graph.identity(conf, t.node("rnet/prob1"));
  graph.identity(coor, t.node("rnet/conv5-2/conv5-2"));
}

void add_output_network(GraphWriter& graph, const TfliteModel& onet, const std::string& input,
                        const std::string& conf, const std::string& coor,
                        const std::string& landmarks) {
  Translator t(graph, onet, "output");
  t.run(graph.placeholder(input, {-1, 48, 48, 3}));
  graph.identity(conf, t.node("onet/prob1"));
  graph.identity(coor, t.node("onet/conv6-2/conv6-2"));
  graph.identity(landmarks, t.node("onet/conv6-3/conv6-3"));
}

// No mouth-cover network is published with these weights: the stand-in
// reports every mouth as visible (column 1 is 1, column 0 is 0), so no face
// is held back as covered.
void add_mouth_stand_in(GraphWriter& graph, const std::string& input, const std::string& conf) {
  const std::string crops = graph.placeholder(input, {-1, 24, 24, 3});
  const std::string cells = graph.conv_layer(
      conf + "/cell", crops, Tensor::of_floats({24, 24, 3, 2}, std::vector<float>(24 * 24 * 3 * 2)),
      {0.0f, 1.0f}, 1, graphs::Padding::valid);
  graph.reshape(conf, cells, {-1, 2});
}

// All four embedding slots run MobileFaceNet on their crop resized to its
// 112 x 112: the full-face slots on the face framed in grey, the eye-region
// slots (no published eye-region network) on the eye strip as it comes.
void add_embedding_slots(GraphWriter& graph, const TfliteModel& mobilefacenet,
                         const FaceFraming& framing) {
  const std::string projection =
      graph.constant("weights/projection",
                     Tensor::of_floats({face_net_width, embedding_width}, projection_matrix()));
  for (const auto& slot : graphs::embedding_networks()) {
    std::string input = graph.placeholder(slot.input, {-1, slot.rows, slot.columns, 3});
    // The full-face crops are square, the eye strips twice as wide as high.
    // The crop comes normalised, so a margin of zeros is mid-grey.
    if (slot.rows == slot.columns)
      input = graph.pad(slot.output + "/framed", input,
                        {framing.top, framing.bottom, framing.left, framing.right});
    const std::string resized = graph.resize_bilinear(slot.output + "/resized", input,
                                                      face_net_side, face_net_side, false, true);
    Translator t(graph, mobilefacenet, slot.output);
    t.run(resized);
    graph.matmul(slot.output, t.node("embeddings"), projection);
  }
}

}  // namespace

SourceModels read_source_models(const std::filesystem::path& folder) {
  return {read_tflite(folder / "pnet.tflite"), read_tflite(folder / "rnet.tflite"),
          read_tflite(folder / "onet.tflite"), read_tflite(folder / "MobileFaceNet.tflite")};
}

std::vector<double> pyramid_scales(const DetectionSize& size) {
  return pipeline::pnet_scales(size.min_face, size.width, size.height, pipeline::pyramid_factor);
}

std::pair<int, int> level_size(const DetectionSize& size, double scale) {
  return {static_cast<int>(std::ceil(size.height * scale)),
          static_cast<int>(std::ceil(size.width * scale))};
}

std::vector<float> projection_matrix() {
  // Gram-Schmidt over seeded columns, in doubles: the same bytes everywhere.
  const std::vector<float> seeded =
      graphs::seeded_values(projection_seed, face_net_width * embedding_width, 1.0f);
  std::vector<std::vector<double>> columns;
  for (int j = 0; j < embedding_width; ++j) {
    std::vector<double> c(face_net_width);
    for (int i = 0; i < face_net_width; ++i) c[i] = seeded[i * embedding_width + j];
    for (const auto& done : columns) {
      double dot = 0;
      for (int i = 0; i < face_net_width; ++i) dot += c[i] * done[i];
      for (int i = 0; i < face_net_width; ++i) c[i] -= dot * done[i];
    }
    double norm = 0;
    for (double v : c) norm += v * v;
    norm = std::sqrt(norm);
    for (double& v : c) v /= norm;
    columns.push_back(std::move(c));
  }
  std::vector<float> matrix(face_net_width * embedding_width);
  for (int i = 0; i < face_net_width; ++i)
    for (int j = 0; j < embedding_width; ++j)
      matrix[i * embedding_width + j] = static_cast<float>(columns[j][i]);
  return matrix;
}

GraphWriter detection_graph(const SourceModels& models, const DetectionSize& size) {
  GraphWriter graph;
  // The whole detection image, raw 0..255 values; each pyramid level is made
  // here and scanned transposed (columns first), as the candidate network was
  // trained, so its maps come out with x as their first index.
  const std::string image = graph.placeholder("jy", {-1, size.height, size.width, 3});
  const std::string centred = graph.add(
      "jy/centred", image, graph.constant("jy/centre", Tensor::of_floats({1}, {-pixel_centre})));
  const std::string normalised = graph.mul(
      "jy/normalised", centred, graph.constant("jy/scale", Tensor::of_floats({1}, {pixel_scale})));
  const std::vector<double> scales = pyramid_scales(size);
  for (std::size_t i = 0; i < scales.size(); ++i) {
    const std::string level = "candidate" + std::to_string(i);
    const auto [rows, columns] = level_size(size, scales[i]);
    const std::string resized =
        graph.resize_bilinear(level + "/resized", normalised, rows, columns, false, true);
    const std::string transposed = graph.swap_rows_and_columns(level + "/transposed", resized);
    Translator t(graph, models.pnet, level);
    t.run(transposed);
    graph.identity("brtb" + std::to_string(i), t.node("pnet/prob1"));
    graph.identity("tvby" + std::to_string(i), t.node("pnet/conv4-2/BiasAdd"));
  }
  add_refine_network(graph, models.rnet, "hbtn", "bsbtet", "bbi");
  add_output_network(graph, models.onet, "gbr", "hgba", "vhup", "hgjqa");
  add_mouth_stand_in(graph, "knt", "pksh");
  return graph;
}

GraphWriter embedding_graph(const SourceModels& models, const FaceFraming& framing) {
  GraphWriter graph;
  add_embedding_slots(graph, models.mobilefacenet, framing);
  return graph;
}

GraphWriter combined_graph(const SourceModels& models, const FaceFraming& framing) {
  GraphWriter graph;
  // The candidate network takes each pyramid level at its own size, already
  // normalised and transposed (batch, column, row, channel) by the caller.
  Translator t(graph, models.pnet, "candidate");
  t.run(graph.placeholder("nrt", {-1, -1, -1, 3}));
  graph.identity("mumyw", t.node("pnet/prob1"));
  graph.identity("bnszkl", t.node("pnet/conv4-2/BiasAdd"));
  add_refine_network(graph, models.rnet, "nuuj", "tjme", "okhs");
  add_output_network(graph, models.onet, "btbh", "tin", "jkje", "htub");
  add_mouth_stand_in(graph, "muul", "olker");
  add_embedding_slots(graph, models.mobilefacenet, framing);
  return graph;
}

void write_default_networks(const SourceModels& models, const std::filesystem::path& folder) {
  const auto write = [&folder](const GraphWriter& graph, const char* name) {
    const auto temporary = folder / (std::string(name) + ".partial");
    graph.write(temporary);
    std::filesystem::rename(temporary, folder / name);
  };
  write(detection_graph(models, mono_detection), "mpm.dat");
  write(detection_graph(models, stereo_detection), "spm.dat");
  write(embedding_graph(models), "ef.dat");
  write(combined_graph(models), "pmef.dat");
}

}  // namespace quorvane::networks
