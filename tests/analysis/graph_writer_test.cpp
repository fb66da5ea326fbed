// The test-graph writer: what its composite layers mean, checked both by the
// plain evaluation and by OpenCV running the written file.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>

#include "analysis/graph_session.h"
#include "graphs/embedding_networks.h"
#include "graphs/graph_reference.h"
#include "support/test_paths.h"

namespace quorvane::graphs {
namespace {

// The -1 leaves the batch dimension open. Alpha is per channel: 0.25 for channel 0 and 2 for
// channel 1. The input interleaves channels per column, so -4 → -1, -4 → -8, -1 → -0.25, 3 and 5
// pass through, and -0.5 → -1.
TEST(GraphWriterTest, PreluIsIdentityAboveZeroAndAlphaTimesXBelow) {
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 1, 3, 2});
  graph.prelu("act", x, {0.25f, 2.0f});
  testing::TempDir dir;
  graph.write(dir / "prelu.dat");

  const std::vector<double> in = {-4, -4, -1, 3, 5, -0.5};  // (column, channel) pairs
  const std::vector<double> expected = {-1, -8, -0.25, 3, 5, -1};
  const RefTensor ref = evaluate(graph, {{"x", {{1, 1, 3, 2}, in}}}, "act");
  // Exact equality holds because every value and alpha here is exactly representable in binary.
  EXPECT_EQ(ref.values, expected);

  auto session = analysis::open_graph_session(dir / "prelu.dat");
  const int sizes[] = {1, 1, 3, 2};
  // This cv::Mat wraps in's memory without copying, so in must outlive the run. The const_cast is
  // there because the constructor takes a non-const pointer.
  cv::Mat blob(4, sizes, CV_64F, const_cast<double*>(in.data()));
  const cv::Mat out = session->run({{"x:0", blob}}, {"act:0"}).at(0);
  // OpenCV hands back float output, so each value is compared as float against the double
  // reference.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_FLOAT_EQ(out.ptr<float>()[i], static_cast<float>(expected[i])) << i;
}

TEST(GraphWriterTest, SameGraphSameBytes) {
  // Serialisation is deterministic for a given graph, and the boolean argument changes the bytes.
  EXPECT_EQ(embedding_graph(true).serialize(), embedding_graph(true).serialize());
  EXPECT_NE(embedding_graph(true).serialize(), embedding_graph(false).serialize());
  // Seeded values do not depend on the standard library's distributions.
  EXPECT_EQ(seeded_values(7, 3, 1.0f), seeded_values(7, 3, 1.0f));
  EXPECT_NE(seeded_values(7, 3, 1.0f), seeded_values(8, 3, 1.0f));
}

TEST(GraphWriterTest, RefusesTakenNamesAndMismatchedWeights) {
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 4, 4, 3});
  // The name "x" is already taken by the placeholder.
  EXPECT_THROW(graph.relu("x", x), std::invalid_argument);
  // The kernel's six values fit its 1x1x3x2 shape, but one bias value does not match its two
  // output channels.
  EXPECT_THROW(graph.conv_layer("c", x, Tensor::of_floats({1, 1, 3, 2}, {1, 2, 3, 4, 5, 6}), {0.0f},
                                1, Padding::same),
               std::invalid_argument);
  // Shape {2, 2} needs four values, but only three are given.
  EXPECT_THROW(Tensor::of_floats({2, 2}, {1, 2, 3}), std::invalid_argument);
}

TEST(GraphWriterTest, EmbeddingGraphHasTheSystemsTensorNames) {
  testing::TempDir dir;
  embedding_graph(true).write(dir / "ef.dat");
  auto session = analysis::open_graph_session(dir / "ef.dat");
  for (const char* name :
       {"fghr:0", "fgg:0", "kretio:0", "gtrh:0", "grh:0", "miw:0", "ngohr:0", "vyue:0"})
    EXPECT_TRUE(session->has_tensor(name)) << name;
}

}  // namespace
}  // namespace quorvane::graphs

namespace quorvane::graphs {
namespace {

// The sizes and both flags are passed straight to resize_bilinear. The label becomes the
// parameterised test's name suffix.
struct ResizeCase {
  const char* label;
  int in_rows, in_columns, out_rows, out_columns;
  bool align_corners, half_pixel_centers;
};

class ResizeBilinearTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeBilinearTest, OpenCvMatchesTheReference) {
  const ResizeCase& c = GetParam();
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, c.in_rows, c.in_columns, 2});
  graph.resize_bilinear("resized", x, c.out_rows, c.out_columns, c.align_corners,
                        c.half_pixel_centers);
  testing::TempDir dir;
  graph.write(dir / "resize.dat");

  std::vector<double> in;
  // (i * 37) % 101 - 50 gives varied values in [-50, 50] that are not monotone, so interpolation
  // weights applied to the wrong neighbours show up.
  for (int i = 0; i < c.in_rows * c.in_columns * 2; ++i) in.push_back((i * 37) % 101 - 50.0);
  const RefTensor ref = evaluate(graph, {{"x", {{1, c.in_rows, c.in_columns, 2}, in}}}, "resized");
  // Batch and channel counts pass through the resize, and only rows and columns change.
  ASSERT_EQ(ref.shape, (std::vector<std::int64_t>{1, c.out_rows, c.out_columns, 2}));

  auto session = analysis::open_graph_session(dir / "resize.dat");
  const int sizes[] = {1, c.in_rows, c.in_columns, 2};
  cv::Mat blob(4, sizes, CV_64F, in.data());
  const cv::Mat out = session->run({{"x:0", blob}}, {"resized:0"}).at(0);
  ASSERT_EQ(out.total(), ref.values.size());
  for (std::size_t i = 0; i < ref.values.size(); ++i)
    EXPECT_NEAR(out.ptr<float>()[i], ref.values[i], 1e-4) << i;
}

// Uneven zero margins, then a resize, as the full-face slots frame their crops.
TEST(GraphWriterTest, PaddedThenResizedMatchesTheReference) {
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 4, 5, 2});
  // The padding order is top, bottom, left, right. So 4x5 becomes (4+3+0) x (5+1+2) = 7x8, which
  // the next shape check confirms. That frame is then resized to 9x9 with half-pixel centres.
  graph.resize_bilinear("resized", graph.pad("framed", x, {3, 0, 1, 2}), 9, 9, false, true);
  testing::TempDir dir;
  graph.write(dir / "pad.dat");

  std::vector<double> in;
  for (int i = 0; i < 2 * 4 * 5 * 2; ++i) in.push_back((i * 37) % 101 - 50.0);
  // A batch of two goes through the open -1 dimension, so padding and resizing must keep the
  // samples apart.
  const RefTensor framed = evaluate(graph, {{"x", {{2, 4, 5, 2}, in}}}, "framed");
  ASSERT_EQ(framed.shape, (std::vector<std::int64_t>{2, 7, 8, 2}));
  EXPECT_EQ(framed.values[0], 0.0);                  // a top-left margin pixel
  // The first input value lands at row 3, column 1, channel 0 of the 8-column, 2-channel frame.
  // That is flat index (3 * 8 + 1) * 2 = 50.
  EXPECT_EQ(framed.values[(3 * 8 + 1) * 2], in[0]);  // the first input pixel, moved
  const RefTensor ref = evaluate(graph, {{"x", {{2, 4, 5, 2}, in}}}, "resized");

  auto session = analysis::open_graph_session(dir / "pad.dat");
  const int sizes[] = {2, 4, 5, 2};
  cv::Mat blob(4, sizes, CV_64F, in.data());
  const cv::Mat out = session->run({{"x:0", blob}}, {"resized:0"}).at(0);
  ASSERT_EQ(out.total(), ref.values.size());
  for (std::size_t i = 0; i < ref.values.size(); ++i)
    EXPECT_NEAR(out.ptr<float>()[i], ref.values[i], 1e-4) << i;
}

// The candidate network's pyramid: one input, one resize per level, every
// level fetched in one run.
TEST(GraphWriterTest, ResizesOfOneInputRunTogether) {
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 6, 8, 1});
  // This call leaves out both mode flags and uses the defaults.
  graph.resize_bilinear("level0", x, 3, 4);
  graph.resize_bilinear("level1", x, 2, 3);
  testing::TempDir dir;
  graph.write(dir / "pyramid.dat");
  std::vector<double> in(48);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i);
  auto session = analysis::open_graph_session(dir / "pyramid.dat");
  const int sizes[] = {1, 6, 8, 1};
  cv::Mat blob(4, sizes, CV_64F, in.data());
  // Both levels are fetched in one run, and outputs come back in fetch order. The loop below
  // relies on that when it picks out[0] or out[1] by level name.
  const auto out = session->run({{"x:0", blob}}, {"level0:0", "level1:0"});
  ASSERT_EQ(out.size(), 2u);
  for (const char* level : {"level0", "level1"}) {
    const RefTensor ref = evaluate(graph, {{"x", {{1, 6, 8, 1}, in}}}, level);
    const cv::Mat& got = out[level == std::string("level0") ? 0 : 1];
    ASSERT_EQ(got.total(), ref.values.size()) << level;
    for (std::size_t i = 0; i < ref.values.size(); ++i)
      EXPECT_NEAR(got.ptr<float>()[i], ref.values[i], 1e-4) << level << " " << i;
  }
}

// The graph run by OpenCV against the plain evaluation, every fetched value.
void expect_opencv_matches_reference(const GraphWriter& graph, const std::string& input,
                                     std::vector<std::int64_t> shape,
                                     const std::vector<std::string>& fetches) {
  // The element count is the product of the shape. The values ((i * 37) % 101) / 25 - 2 fall in
  // [-2, 2].
  std::int64_t count = 1;
  for (auto d : shape) count *= d;
  std::vector<double> in(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<double>((i * 37) % 101) / 25.0 - 2.0;
  testing::TempDir dir;
  graph.write(dir / "graph.dat");
  auto session = analysis::open_graph_session(dir / "graph.dat");
  const std::vector<int> sizes(shape.begin(), shape.end());
  // The sizes are narrowed to int because that is what cv::Mat takes. The Mat shares in's storage
  // for the duration of the run.
  cv::Mat blob(static_cast<int>(sizes.size()), sizes.data(), CV_64F, in.data());
  std::vector<std::string> tensors;
  for (const auto& f : fetches) tensors.push_back(f + ":0");
  const auto out = session->run({{input + ":0", blob}}, tensors);
  for (std::size_t k = 0; k < fetches.size(); ++k) {
    const RefTensor ref = evaluate(graph, {{input, {shape, in}}}, fetches[k]);
    // The output shape is compared too, rebuilt from the Mat's size array and dims.
    std::vector<int> got_shape(out[k].size.p, out[k].size.p + out[k].dims);
    EXPECT_EQ(got_shape, std::vector<int>(ref.shape.begin(), ref.shape.end())) << fetches[k];
    ASSERT_EQ(out[k].total(), ref.values.size()) << fetches[k];
    for (std::size_t i = 0; i < ref.values.size(); ++i)
      EXPECT_NEAR(out[k].ptr<float>()[i], ref.values[i], 1e-4 * (1 + std::abs(ref.values[i])))
          << fetches[k] << " " << i;
  }
}

struct DepthwiseCase {
  const char* label;
  int rows, columns, channels, kernel, multiplier, stride;
  Padding padding;
};

class DepthwiseTest : public ::testing::TestWithParam<DepthwiseCase> {};

TEST_P(DepthwiseTest, OpenCvComputesWhatTensorFlowDefines) {
  const DepthwiseCase& c = GetParam();
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, c.rows, c.columns, c.channels});
  // Each input channel yields multiplier outputs. The kernel therefore needs
  // kernel*kernel*channels*multiplier values and the bias needs outputs values.
  const int outputs = c.channels * c.multiplier;
  graph.depthwise_layer(
      "dw", x,
      Tensor::of_floats(
          {c.kernel, c.kernel, c.channels, c.multiplier},
          seeded_values(11, static_cast<std::size_t>(c.kernel * c.kernel * outputs), 1.0f)),
      seeded_values(12, static_cast<std::size_t>(outputs), 0.5f), c.stride, c.padding);
  // The batch is two, so per-sample indexing is exercised as well.
  expect_opencv_matches_reference(graph, "x", {2, c.rows, c.columns, c.channels}, {"dw"});
}

// Worked shapes: a valid 7x7 kernel over 7x7 leaves a 1x1 map. Valid stride 2 with kernel 3 over
// 9x7 gives (9-3)/2+1 = 4 rows and (7-3)/2+1 = 3 columns. Same padding with stride 2 over 8x8
// gives 4x4.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DepthwiseTest,
    ::testing::Values(DepthwiseCase{"same_stride1", 7, 6, 4, 3, 1, 1, Padding::same},
                      DepthwiseCase{"same_stride2_even", 8, 8, 3, 3, 1, 2, Padding::same},
                      DepthwiseCase{"valid_whole_map", 7, 7, 5, 7, 1, 1, Padding::valid},
                      DepthwiseCase{"valid_stride2", 9, 7, 2, 3, 1, 2, Padding::valid}),
    [](const auto& info) { return std::string(info.param.label); });

// The candidate network scans the image transposed; the swap must be a real
// one behind a convolution and behind a resize, and a softmax after it must
// still run over the channels.
TEST(GraphWriterTest, SwapOfRowsAndColumnsIsARealTranspose) {
  // The 1x1 valid convolution maps 2 channels to 3, so conv is 5x7x3. After the swap it becomes
  // 7x5x3, and the softmax must then run over those 3 channels. The resized 4x3 map becomes 3x4
  // once swapped.
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 5, 7, 2});
  const std::string conv =
      graph.conv_layer("conv", x, Tensor::of_floats({1, 1, 2, 3}, seeded_values(3, 6, 1.0f)),
                       {0.1f, 0.2f, 0.3f}, 1, Padding::valid);
  const std::string swapped = graph.swap_rows_and_columns("swapped", conv);
  graph.softmax("probabilities", swapped);
  const std::string resized = graph.resize_bilinear("resized", x, 4, 3, false, true);
  graph.swap_rows_and_columns("resized_swapped", resized);
  expect_opencv_matches_reference(graph, "x", {1, 5, 7, 2},
                                  {"swapped", "probabilities", "resized_swapped"});
  // An all-ones input is enough here, since only the shape is checked.
  const RefTensor ref =
      evaluate(graph, {{"x", {{1, 5, 7, 2}, std::vector<double>(70, 1.0)}}}, "swapped");
  EXPECT_EQ(ref.shape, (std::vector<std::int64_t>{1, 7, 5, 3}));
}

// A dense head as the refine and output networks have it: flatten, product,
// parametric ReLU on the rows, then a softmax over two columns.
TEST(GraphWriterTest, DenseHeadWithPreluAndSoftmax) {
  // The 2x2 valid convolution over 3x3x4 gives 2x2x5, which is 20 values per sample and hence the
  // {-1, 20} reshape. The dense layers go 20 → 6 → 2, with six PReLU alphas in between, and the
  // batch is three.
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 3, 3, 4});
  std::string y =
      graph.conv_layer("conv", x, Tensor::of_floats({2, 2, 4, 5}, seeded_values(4, 80, 0.5f)),
                       seeded_values(5, 5, 0.2f), 1, Padding::valid);
  y = graph.reshape("flat", y, {-1, 20});
  y = graph.dense_layer("dense", y, Tensor::of_floats({20, 6}, seeded_values(6, 120, 0.5f)),
                        seeded_values(7, 6, 0.2f));
  y = graph.prelu("act", y, seeded_values(8, 6, 0.5f));
  y = graph.dense_layer("logits", y, Tensor::of_floats({6, 2}, seeded_values(9, 12, 1.0f)),
                        {0.0f, 0.1f});
  graph.softmax("probabilities", y);
  expect_opencv_matches_reference(graph, "x", {3, 3, 3, 4}, {"act", "probabilities"});
}

// Downscaling 9x12 → 4x5 and upscaling 3x4 → 5x7 are each run three ways: with no flag, with
// half-pixel centres, and with aligned corners.
INSTANTIATE_TEST_SUITE_P(Modes, ResizeBilinearTest,
                         ::testing::Values(ResizeCase{"down", 9, 12, 4, 5, false, false},
                                           ResizeCase{"up", 3, 4, 5, 7, false, false},
                                           ResizeCase{"down_half_pixel", 9, 12, 4, 5, false, true},
                                           ResizeCase{"up_half_pixel", 3, 4, 5, 7, false, true},
                                           ResizeCase{"down_align", 9, 12, 4, 5, true, false},
                                           ResizeCase{"up_align", 3, 4, 5, 7, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quorvane::graphs
