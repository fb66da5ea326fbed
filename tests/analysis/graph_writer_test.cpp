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
