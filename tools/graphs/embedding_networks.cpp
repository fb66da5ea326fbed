#include "graphs/embedding_networks.h"

#include <random>

namespace quorvane::graphs {

namespace {

// Width of every network's output vector.
constexpr int kEmbeddingWidth = 128;

// Output size of a SAME layer with this stride.
int same_out(int in, int stride) {
  // ceil(in / stride): 64 at stride 2 gives 32, and 33 gives 17.
  return (in + stride - 1) / stride;
}

}  // namespace

std::vector<float> seeded_values(std::uint64_t seed, std::size_t count, float scale) {
  // Raw engine output, not a library distribution, whose results differ
  // between standard libraries.
  std::mt19937_64 engine(seed);
  std::vector<float> values(count);
  // The top 53 bits of each draw, divided by 2^53, give a fraction in [0, 1), which is then
  // shifted and scaled into [-scale, scale).
  for (auto& v : values)
    v = static_cast<float>((static_cast<double>(engine() >> 11) / 9007199254740992.0 - 0.5) * 2.0 *
                           scale);
  return values;
}

const std::vector<EmbeddingNetwork>& embedding_networks() {
  // Built once on first use; the order fixes which seed block each network gets in
  // embedding_graph.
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
  // Each call uses the current seed and advances it, so inserting a layer shifts the seeds of
  // every later tensor.
  auto values = [&seed](std::size_t count, float scale) {
    return seeded_values(seed++, count, scale);
  };
  std::string x = graph.placeholder(network.input, {-1, network.rows, network.columns, 3});
  int rows = network.rows, columns = network.columns, channels = 3;
  // Appends a SAME 3 x 3 convolution and moves rows, columns and channels to its output's.
  const auto conv = [&](const std::string& name, int out, int stride) {
    x = graph.conv_layer(prefix + "/" + name, x,
                         Tensor::of_floats({3, 3, channels, out}, values(9 * channels * out, 0.3f)),
                         values(out, 0.1f), stride, Padding::same);
    rows = same_out(rows, stride);
    columns = same_out(columns, stride);
    channels = out;
  };
  // Traced for 32 x 64: conv1 keeps 32 x 64 with 8 channels, pool1 gives 16 x 32, conv2 8 x 16
  // with 16 channels and pool2 4 x 8, so flat is 512.
  if (network.heavy) {
    conv("conv1", 8, 1);
    x = graph.prelu(prefix + "/prelu1", x, values(8, 0.25f));
    x = graph.max_pool(prefix + "/pool1", x, 2, 2, Padding::valid);
    // A VALID 2 x 2 pool at stride 2 floors odd sizes.
    rows /= 2;
    columns /= 2;
    conv("conv2", 16, 2);  // stride 2 over an even size: TensorFlow pads after, not before
    x = graph.prelu(prefix + "/prelu2", x, values(16, 0.25f));
    x = graph.max_pool(prefix + "/pool2", x, 3, 2, Padding::same);
    rows = same_out(rows, 2);
    columns = same_out(columns, 2);
  } else {
    // Traced for 32 x 64: conv1 at stride 2 gives 16 x 32 with 4 channels and the pool 8 x 16, so
    // flat is 512.
    conv("conv1", 4, 2);
    x = graph.relu(prefix + "/relu1", x);
    x = graph.max_pool(prefix + "/pool1", x, 2, 2, Padding::valid);
    rows /= 2;
    columns /= 2;
  }
  const int flat = rows * columns * channels;
  x = graph.reshape(prefix + "/flatten", x, {-1, flat});
  // Without the trailing identity the dense layer itself carries the output name.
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
  // Steps of 1000 leave each network far more seeds than the eight a heavy network or four a light
  // one draws, so no two networks share a seed.
  std::uint64_t seed = 5100;
  for (const auto& network : embedding_networks()) {
    add_embedding_network(graph, network, seed, trailing_identity);
    seed += 1000;
  }
  return graph;
}

namespace {

void add_colour_network(GraphWriter& graph, const EmbeddingNetwork& network) {
  const std::string& prefix = network.output;
  const std::string x = graph.placeholder(network.input, {-1, network.rows, network.columns, 3});
  // Per pixel, each channel difference with both signs; through a ReLU their
  // sum is the pixel's colour: 0 for grey, 4 for a normalised channel off.
  std::vector<float> differences(3 * 6, 0.0f);
  // Entry (input, output) sits at input * 6 + output. Output 2d is channel d minus channel d + 1
  // (mod 3) and output 2d + 1 the reverse, so after the ReLU each pair sums to |c_d - c_(d+1)|.
  // Channel 0 at 1 with the others at -1 gives 2 + 0 + 2 = 4.
  for (int d = 0; d < 3; ++d)
    for (int sign : {1, -1}) {
      const int out = 2 * d + (sign < 0 ? 1 : 0);
      differences[d * 6 + out] = static_cast<float>(sign);
      differences[((d + 1) % 3) * 6 + out] = static_cast<float>(-sign);
    }
  const std::string colour = graph.relu(
      prefix + "/colour_relu",
      graph.conv_layer(prefix + "/colour", x, Tensor::of_floats({1, 1, 3, 6}, differences),
                       std::vector<float>(6, 0.0f), 1, Padding::valid));
  // u = 2 x the mean colour over the crop; the outputs 1 - u and u, each
  // held at 0.
  const int pixels = network.rows * network.columns;
  // Each (pixel, channel) entry weighs -2 / pixels into output 0 and 2 / pixels into output 1.
  // With biases 1 and 0, an eighth of pixels at colour 4 gives a mean of 0.5, so u is 1 and the
  // pair is (0, 1).
  std::vector<float> mean(static_cast<std::size_t>(pixels) * 6 * 2);
  for (std::size_t i = 0; i < mean.size(); i += 2) {
    mean[i] = -2.0f / pixels;
    mean[i + 1] = 2.0f / pixels;
  }
  const std::string two = graph.relu(
      prefix + "/two_relu",
      graph.conv_layer(prefix + "/two", colour,
                       Tensor::of_floats({network.rows, network.columns, 6, 2}, std::move(mean)),
                       {1.0f, 0.0f}, 1, Padding::valid));
  const std::string flat = graph.reshape(prefix + "/flatten", two, {-1, 2});
  // The two values in front of 128.
  std::vector<float> weights(2 * kEmbeddingWidth, 0.0f);
  // In the row-major 2 x 128 matrix, index 0 is entry (0, 0) and index 129 is entry (1, 1),
  // copying the two outputs into the first two places.
  weights[0] = weights[kEmbeddingWidth + 1] = 1.0f;
  graph.dense_layer(prefix, flat, Tensor::of_floats({2, kEmbeddingWidth}, std::move(weights)),
                    std::vector<float>(kEmbeddingWidth, 0.0f));
}

}  // namespace

// Draws no seeds: every weight here is set by hand.
GraphWriter colour_embedding_graph() {
  GraphWriter graph;
  for (const auto& network : embedding_networks()) add_colour_network(graph, network);
  return graph;
}

}  // namespace quorvane::graphs
