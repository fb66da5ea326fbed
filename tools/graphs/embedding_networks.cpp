#include "graphs/embedding_networks.h"

#include <random>

namespace quorvane::graphs {

namespace {

constexpr int kEmbeddingWidth = 128;

// Output size of a SAME layer with this stride.
int same_out(int in, int stride) {
  return (in + stride - 1) / stride;
}

}  // namespace

std::vector<float> seeded_values(std::uint64_t seed, std::size_t count, float scale) {
  // Raw engine output, not a library distribution, whose results differ
  // between standard libraries.
  std::mt19937_64 engine(seed);
  std::vector<float> values(count);
  for (auto& v : values)
    v = static_cast<float>((static_cast<double>(engine() >> 11) / 9007199254740992.0 - 0.5) * 2.0 *
                           scale);
  return values;
}

const std::vector<EmbeddingNetwork>& embedding_networks() {
  static const std::vector<EmbeddingNetwork> networks = {
      {"grh", "miw", 32, 64, true},
      {"fghr", "fgg", 64, 64, true},
      {"ngohr", "vyue", 32, 64, false},
      {"kretio", "gtrh", 64, 64, false},
  };
  return networks;
}

void add_embedding_network(GraphWriter& graph, const EmbeddingNetwork& network, std::uint64_t seed,
                           bool trailing_identity) {
  const std::string& prefix = network.output;
  auto values = [&seed](std::size_t count, float scale) {
    return seeded_values(seed++, count, scale);
  };
  std::string x = graph.placeholder(network.input, {-1, network.rows, network.columns, 3});
  int rows = network.rows, columns = network.columns, channels = 3;
  const auto conv = [&](const std::string& name, int out, int stride) {
    x = graph.conv_layer(prefix + "/" + name, x,
                         Tensor::of_floats({3, 3, channels, out}, values(9 * channels * out, 0.3f)),
                         values(out, 0.1f), stride, Padding::same);
    rows = same_out(rows, stride);
    columns = same_out(columns, stride);
    channels = out;
  };
  if (network.heavy) {
    conv("conv1", 8, 1);
    x = graph.prelu(prefix + "/prelu1", x, values(8, 0.25f));
    x = graph.max_pool(prefix + "/pool1", x, 2, 2, Padding::valid);
    rows /= 2;
    columns /= 2;
    conv("conv2", 16, 2);  // stride 2 over an even size: TensorFlow pads after, not before
    x = graph.prelu(prefix + "/prelu2", x, values(16, 0.25f));
    x = graph.max_pool(prefix + "/pool2", x, 3, 2, Padding::same);
    rows = same_out(rows, 2);
    columns = same_out(columns, 2);
  } else {
    conv("conv1", 4, 2);
    x = graph.relu(prefix + "/relu1", x);
    x = graph.max_pool(prefix + "/pool1", x, 2, 2, Padding::valid);
    rows /= 2;
    columns /= 2;
  }
  const int flat = rows * columns * channels;
  x = graph.reshape(prefix + "/flatten", x, {-1, flat});
  const std::string last = trailing_identity ? prefix + "/embedding" : prefix;
  x = graph.dense_layer(
      last, x,
      Tensor::of_floats({flat, kEmbeddingWidth},
                        values(static_cast<std::size_t>(flat) * kEmbeddingWidth, 0.05f)),
      values(kEmbeddingWidth, 0.1f));
  if (trailing_identity) graph.identity(prefix, x);
}

GraphWriter embedding_graph(bool trailing_identity) {
  GraphWriter graph;
  std::uint64_t seed = 5100;
  for (const auto& network : embedding_networks()) {
    add_embedding_network(graph, network, seed, trailing_identity);
    seed += 1000;
  }
  return graph;
}

}  // namespace quorvane::graphs
