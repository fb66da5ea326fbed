// The model bank: the dictionary it reads, the tensors it checks, the
// warm-up, and a real generated ef.dat run through the graph session.

#include "embedding/model_bank.h"

#include <gtest/gtest.h>

#include "embedding/fake_networks.h"
#include "graphs/embedding_networks.h"
#include "support/test_paths.h"

namespace quorvane::embedding {
namespace {

// Building the bank runs each network once on a one-image zero batch, so the fake, which records
// every run, holds exactly four runs in the listed order before the test calls anything.
TEST(ModelBank, WarmsUpEachNetworkOnceOnAZeroImage) {
  testing::FakeNetworks networks;
  ModelBank bank(read_ef_model_dictionary(testing::ef_model_dictionary("/x")), networks.opener(),
                 testing::identity_key());
  const struct {
    const char* input;
    int rows, columns;
  } expected[] = {{"grh:0", 32, 64}, {"fghr:0", 64, 64}, {"ngohr:0", 32, 64}, {"kretio:0", 64, 64}};
  ASSERT_EQ(networks.runs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& run = networks.runs[i];
    EXPECT_EQ(run.input, expected[i].input);
    EXPECT_EQ(std::vector<int>(run.batch.size.p, run.batch.size.p + 4),
              (std::vector<int>{1, expected[i].rows, expected[i].columns, 3}));
    // A zero image normalises to one constant value, so the lowest and highest entries of each
    // warm-up batch must both equal it.
    double low, high;
    cv::minMaxIdx(run.batch, &low, &high);
    EXPECT_EQ(low, -0.99609375);
    EXPECT_EQ(high, -0.99609375);
  }
  // The dictionary keeps the folder it was made for, joined with the model file name.
  EXPECT_EQ(bank.dictionary().const_model_file_pathname, "/x/ef.dat");
  EXPECT_EQ(bank.dictionary().const_eyesonly_top_margin_ratio, -0.172);
}

// The tensor check runs inside the constructor, so a single tensor the session lacks makes it
// throw before any warm-up run is recorded.
TEST(ModelBank, AMissingTensorOrEntryFailsBeforeAnyRun) {
  testing::FakeNetworks networks;
  networks.missing_tensors = {"vyue:0"};
  EXPECT_THROW(ModelBank(read_ef_model_dictionary(testing::ef_model_dictionary("/x")),
                         networks.opener(), testing::identity_key()),
               analysis::GraphError);
  EXPECT_TRUE(networks.runs.empty());

  runtime::Value dictionary = testing::ef_model_dictionary("/x");
  // Reading the dictionary throws when one of its entries is absent.
  dictionary.erase("qdoie");
  EXPECT_ANY_THROW(read_ef_model_dictionary(dictionary));
}

TEST(ModelBank, AGeneratedEmbeddingGraphRunsThroughTheSession) {
  testing::TempDir dir;
  graphs::embedding_graph(false).write(dir / "ef.dat");
  ModelBank bank(read_ef_model_dictionary(testing::ef_model_dictionary(dir.path().string())),
                 analysis::open_graph_session, EMBBEDING_DECODE_KEY);
  for (const Network network : all_networks) {
    // Eye-region networks take 32-row crops here and the others 64 rows, each 64 columns wide; two
    // random crops must come out as two different 128-value rows.
    const int rows = is_eye_region(network) ? 32 : 64;
    cv::Mat a(rows, 64, CV_8UC3), b(rows, 64, CV_8UC3);
    cv::randu(a, 0, 256);
    cv::randu(b, 0, 256);
    const cv::Mat out = bank.run(network, {a, b});
    EXPECT_EQ(out.rows, 2);
    EXPECT_EQ(out.cols, 128);
    EXPECT_EQ(out.type(), CV_64F);
    EXPECT_NE(cv::norm(out.row(0) - out.row(1)), 0.0);
  }
  // A missing graph file fails at once.
  EXPECT_THROW(
      ModelBank(read_ef_model_dictionary(testing::ef_model_dictionary((dir / "none").string())),
                analysis::open_graph_session, EMBBEDING_DECODE_KEY),
      analysis::GraphError);
}

}  // namespace
}  // namespace quorvane::embedding
