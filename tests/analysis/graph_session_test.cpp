// The graph session against OpenCV's importer: generated frozen graphs with
// the system's tensor names, checked against a plain evaluation of the same
// networks.

#include "analysis/graph_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <string>

#include "graphs/embedding_networks.h"
#include "graphs/graph_reference.h"
#include "support/test_paths.h"

namespace quorvane::analysis {
namespace {

using graphs::GraphWriter;
using graphs::Padding;
using graphs::RefTensor;
using graphs::Tensor;

// A batch of seeded values in [-1, 1), as the same NHWC array for both sides.
struct Batch {
  cv::Mat mat;  // float, batch x rows x columns x channels
  RefTensor ref;
};

Batch seeded_batch(std::uint64_t seed, int batch, int rows, int columns, int channels) {
  Batch b;
  const int sizes[] = {batch, rows, columns, channels};
  b.mat.create(4, sizes, CV_32F);
  const auto values = graphs::seeded_values(seed, static_cast<std::size_t>(b.mat.total()), 1.0f);
  std::copy(values.begin(), values.end(), b.mat.ptr<float>());
  b.ref.shape = {batch, rows, columns, channels};
  b.ref.values.assign(values.begin(), values.end());
  return b;
}

// Largest difference between an NHWC (or 2-D) result and the reference.
double max_difference(const cv::Mat& result, const RefTensor& expected) {
  std::vector<std::int64_t> shape(result.size.p, result.size.p + result.dims);
  EXPECT_EQ(shape, expected.shape);
  if (shape != expected.shape) return INFINITY;
  cv::Mat wide;
  result.convertTo(wide, CV_64F);
  const double* values = wide.ptr<double>();
  double worst = 0;
  for (std::size_t i = 0; i < expected.values.size(); ++i)
    worst = std::max(worst, std::abs(values[i] - expected.values[i]));
  return worst;
}

class EmbeddingGraphTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    graphs::embedding_graph(false).write(*dir_ / "plain.dat");
    graphs::embedding_graph(true).write(*dir_ / "identity.dat");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static testing::TempDir* dir_;
};
testing::TempDir* EmbeddingGraphTest::dir_ = nullptr;

// Each of the four networks alone from the one file that holds all four: only
// its own input is fed, so the loader must have cut the graph to its part.
TEST_P(EmbeddingGraphTest, EachNetworkMatchesThePlainEvaluation) {
  const auto [index, trailing_identity] = GetParam();
  const graphs::EmbeddingNetwork& network = graphs::embedding_networks()[index];
  const GraphWriter graph = graphs::embedding_graph(trailing_identity);
  auto session = open_graph_session(*dir_ / (trailing_identity ? "identity.dat" : "plain.dat"));

  const Batch batch = seeded_batch(40 + index, 3, network.rows, network.columns, 3);
  const auto outputs = session->run({{network.input + ":0", batch.mat}}, {network.output + ":0"});
  ASSERT_EQ(outputs.size(), 1u);
  const RefTensor expected = graphs::evaluate(graph, {{network.input, batch.ref}}, network.output);
  ASSERT_EQ(expected.shape, (std::vector<std::int64_t>{3, 128}));
  EXPECT_LT(max_difference(outputs[0], expected), 1e-5);

  // Row i belongs to image i: the second image alone gives the second row.
  const cv::Range one[] = {cv::Range(1, 2), cv::Range::all(), cv::Range::all(), cv::Range::all()};
  const cv::Mat single = batch.mat(one).clone();
  const auto alone = session->run({{network.input + ":0", single}}, {network.output + ":0"});
  EXPECT_LT(cv::norm(alone[0].row(0), outputs[0].row(1), cv::NORM_INF), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(FourNetworks, EmbeddingGraphTest,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool()),
                         [](const auto& info) {
                           return graphs::embedding_networks()[std::get<0>(info.param)].output +
                                  (std::get<1>(info.param) ? "_identity" : "_plain");
                         });

// A detection-style network: one trunk, two outputs of 4-D maps fetched in
// one run, a softmax over the channels of each cell, on a non-square input.
class MapsGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string x = graph_.placeholder("img", {-1, -1, -1, 3});
    x = graph_.conv_layer("trunk", x,
                          Tensor::of_floats({3, 3, 3, 6}, graphs::seeded_values(1, 162, 0.4f)),
                          graphs::seeded_values(2, 6, 0.1f), 1, Padding::valid);
    x = graph_.prelu("trunk_act", x, graphs::seeded_values(3, 6, 0.3f));
    x = graph_.max_pool("trunk_pool", x, 3, 2, Padding::same);
    const std::string scores = graph_.conv_layer(
        "scores", x, Tensor::of_floats({1, 1, 6, 2}, graphs::seeded_values(4, 12, 1.0f)),
        {0.2f, -0.1f}, 1, Padding::valid);
    graph_.softmax("prob", scores);
    graph_.conv_layer("boxes", x,
                      Tensor::of_floats({1, 1, 6, 4}, graphs::seeded_values(5, 24, 0.5f)),
                      graphs::seeded_values(6, 4, 0.1f), 1, Padding::valid);
    graph_.write(dir_ / "maps.dat");
  }
  GraphWriter graph_;
  testing::TempDir dir_;
};

TEST_F(MapsGraphTest, FetchesSeveralMapsInOneRunAsNhwc) {
  auto session = open_graph_session(dir_ / "maps.dat");
  for (const auto& [rows, columns] : {std::pair{11, 17}, std::pair{16, 9}}) {
    const Batch batch = seeded_batch(rows, 2, rows, columns, 3);
    const auto outputs = session->run({{"img:0", batch.mat}}, {"prob:0", "boxes:0", "trunk:0"});
    ASSERT_EQ(outputs.size(), 3u);
    const std::map<std::string, RefTensor> feeds = {{"img", batch.ref}};
    EXPECT_LT(max_difference(outputs[0], graphs::evaluate(graph_, feeds, "prob")), 1e-5);
    EXPECT_LT(max_difference(outputs[1], graphs::evaluate(graph_, feeds, "boxes")), 1e-5);
    // "trunk" is a BiasAdd that the importer folds into its convolution.
    EXPECT_LT(max_difference(outputs[2], graphs::evaluate(graph_, feeds, "trunk")), 1e-5);
  }
}

TEST_F(MapsGraphTest, KnowsItsTensors) {
  auto session = open_graph_session(dir_ / "maps.dat");
  EXPECT_TRUE(session->has_tensor("prob:0"));
  EXPECT_TRUE(session->has_tensor("img"));
  EXPECT_FALSE(session->has_tensor("prob:1"));
  EXPECT_FALSE(session->has_tensor("nothing:0"));
}

// The message of the GraphError that `action` throws, or "" when none.
template <typename Action>
std::string error_of(Action action) {
  try {
    action();
  } catch (const GraphError& e) {
    return e.what();
  }
  return "";
}

TEST_F(MapsGraphTest, BadRequestsNameWhatIsWrong) {
  auto session = open_graph_session(dir_ / "maps.dat");
  const Batch batch = seeded_batch(7, 1, 8, 8, 3);
  struct Case {
    TensorFeeds feeds;
    std::vector<std::string> fetches;
    std::string names;
  };
  const Case cases[] = {
      {{{"img:0", batch.mat}}, {"nothing:0"}, "\"nothing:0\""},
      {{}, {"prob:0"}, "\"img:0\""},
      {{{"img:0", batch.mat}, {"trunk:0", batch.mat}},
       {"prob:0"},
       "\"trunk:0\": it is not a placeholder"},
      {{{"img:0", batch.mat}}, {"prob:1"}, "only output 0"},
      {{{"img:0", batch.mat}}, {"scores/filter:0"}, "is a Const"},
      {{{"img:0", cv::Mat()}}, {"prob:0"}, "non-empty"},
  };
  for (const auto& c : cases) {
    const std::string message = error_of([&] { session->run(c.feeds, c.fetches); });
    EXPECT_NE(message.find(c.names), std::string::npos) << message;
    EXPECT_NE(message.find((dir_ / "maps.dat").string()), std::string::npos) << message;
  }
}

TEST(GraphSessionFiles, UnreadableFilesAreClearErrors) {
  testing::TempDir dir;
  std::ofstream(dir / "garbage.dat") << "\x0a\x7fnot a graph";
  const struct {
    std::string file, says;
  } cases[] = {
      {"missing.dat", "cannot be opened"},
      {"", "is a folder"},
      {"garbage.dat", "is not a graph definition"},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.file;
    const std::string message = error_of([&] { open_graph_session(path); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  }
}

TEST(GraphSessionFiles, AnUnsupportedOperationNamesFileAndNode) {
  testing::TempDir dir;
  GraphWriter graph;
  const std::string x = graph.placeholder("in", {-1, 4});
  graph.add_node({"odd_one", "NoSuchOperation", {x}, {}});
  graph.relu("out", "odd_one");
  graph.relu("fine", x);
  graph.write(dir / "odd.dat");

  auto session = open_graph_session(dir / "odd.dat");
  const cv::Mat input = (cv::Mat_<float>(1, 4) << -1, 2, -3, 4);
  const std::string message = error_of([&] { session->run({{"in:0", input}}, {"out:0"}); });
  EXPECT_NE(message.find((dir / "odd.dat").string()), std::string::npos) << message;
  EXPECT_NE(message.find("\"odd_one\""), std::string::npos) << message;
  EXPECT_NE(message.find("NoSuchOperation"), std::string::npos) << message;
  // The rest of the graph does not depend on it and still runs.
  const auto fine = session->run({{"in:0", input}}, {"fine:0"});
  const cv::Mat expected = (cv::Mat_<float>(1, 4) << 0, 2, 0, 4);
  EXPECT_EQ(cv::norm(fine[0], expected, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace quorvane::analysis
