// The test-graph writer: what its composite layers mean, checked both by the
// plain evaluation and by OpenCV running the written file.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "analysis/graph_session.h"
#include "graphs/embedding_networks.h"
#include "graphs/graph_reference.h"
#include "support/test_paths.h"

namespace quorvane::graphs {
namespace {

TEST(GraphWriterTest, PreluIsIdentityAboveZeroAndAlphaTimesXBelow) {
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 1, 3, 2});
  graph.prelu("act", x, {0.25f, 2.0f});
  testing::TempDir dir;
  graph.write(dir / "prelu.dat");

  const std::vector<double> in = {-4, -4, -1, 3, 5, -0.5};  // (column, channel) pairs
  const std::vector<double> expected = {-1, -8, -0.25, 3, 5, -1};
  const RefTensor ref = evaluate(graph, {{"x", {{1, 1, 3, 2}, in}}}, "act");
  EXPECT_EQ(ref.values, expected);

  auto session = analysis::open_graph_session(dir / "prelu.dat");
  const int sizes[] = {1, 1, 3, 2};
  cv::Mat blob(4, sizes, CV_64F, const_cast<double*>(in.data()));
  const cv::Mat out = session->run({{"x:0", blob}}, {"act:0"}).at(0);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_FLOAT_EQ(out.ptr<float>()[i], static_cast<float>(expected[i])) << i;
}

TEST(GraphWriterTest, SameGraphSameBytes) {
  EXPECT_EQ(embedding_graph(true).serialize(), embedding_graph(true).serialize());
  EXPECT_NE(embedding_graph(true).serialize(), embedding_graph(false).serialize());
  // Seeded values do not depend on the standard library's distributions.
  EXPECT_EQ(seeded_values(7, 3, 1.0f), seeded_values(7, 3, 1.0f));
  EXPECT_NE(seeded_values(7, 3, 1.0f), seeded_values(8, 3, 1.0f));
}

TEST(GraphWriterTest, RefusesTakenNamesAndMismatchedWeights) {
  GraphWriter graph;
  const std::string x = graph.placeholder("x", {-1, 4, 4, 3});
  EXPECT_THROW(graph.relu("x", x), std::invalid_argument);
  EXPECT_THROW(graph.conv_layer("c", x, Tensor::of_floats({1, 1, 3, 2}, {1, 2, 3, 4, 5, 6}), {0.0f},
                                1, Padding::same),
               std::invalid_argument);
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
  for (int i = 0; i < c.in_rows * c.in_columns * 2; ++i) in.push_back((i * 37) % 101 - 50.0);
  const RefTensor ref = evaluate(graph, {{"x", {{1, c.in_rows, c.in_columns, 2}, in}}}, "resized");
  ASSERT_EQ(ref.shape, (std::vector<std::int64_t>{1, c.out_rows, c.out_columns, 2}));

  auto session = analysis::open_graph_session(dir / "resize.dat");
  const int sizes[] = {1, c.in_rows, c.in_columns, 2};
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
  graph.resize_bilinear("level0", x, 3, 4);
  graph.resize_bilinear("level1", x, 2, 3);
  testing::TempDir dir;
  graph.write(dir / "pyramid.dat");
  std::vector<double> in(48);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i);
  auto session = analysis::open_graph_session(dir / "pyramid.dat");
  const int sizes[] = {1, 6, 8, 1};
  cv::Mat blob(4, sizes, CV_64F, in.data());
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
