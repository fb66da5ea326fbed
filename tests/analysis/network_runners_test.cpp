// The embedding network runners: normalisation, the unscrambling product, the
// bypass switch and batch order, against a scripted session and a real graph.

#include "analysis/network_runners.h"

#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>

#include "analysis/embedding_distance.h"
#include "graphs/embedding_networks.h"
#include "graphs/graph_reference.h"
#include "support/test_paths.h"

namespace quorvane::analysis {
namespace {

// Records what it is asked and answers with a prepared array.
class ScriptedSession : public GraphSession {
 public:
  explicit ScriptedSession(cv::Mat answer) : answer_(std::move(answer)) {}
  std::vector<cv::Mat> run(const TensorFeeds& feeds,
                           const std::vector<std::string>& fetches) override {
    ++runs;
    this->feeds = feeds;
    this->fetches = fetches;
    return {answer_.clone()};
  }
  bool has_tensor(std::string_view) const override { return true; }

  int runs = 0;
  TensorFeeds feeds;
  std::vector<std::string> fetches;

 private:
  cv::Mat answer_;
};

double at4(const cv::Mat& m, int b, int r, int c, int ch) {
  const int index[] = {b, r, c, ch};
  return m.at<double>(index);
}

std::unique_ptr<DecodeKey> identity_key() {
  auto key = std::make_unique<DecodeKey>();
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) (*key)[i][j] = i == j ? 1.0 : 0.0;
  return key;
}

TEST(NormaliseBatch, PixelValuesMapAsSpecifiedInRowColumnChannelOrder) {
  const struct {
    double pixel, normed;
  } cases[] = {{0, -0.99609375}, {127, -0.00390625}, {128, 0.00390625}, {255, 0.99609375}};
  for (const auto& c : cases) {
    const cv::Mat image(2, 3, CV_8UC3, cv::Scalar::all(c.pixel));
    const cv::Mat batch = normalise_batch({image});
    ASSERT_EQ(batch.dims, 4);
    EXPECT_EQ(batch.type(), CV_64F);
    EXPECT_EQ(at4(batch, 0, 1, 2, 1), c.normed) << c.pixel;
  }

  // Distinct pixels keep their place: batch, row, column, channel.
  cv::Mat first(2, 3, CV_8UC3), second(2, 3, CV_8UC3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        first.at<cv::Vec3b>(r, c)[ch] = static_cast<uchar>(r * 100 + c * 10 + ch);
        second.at<cv::Vec3b>(r, c)[ch] = static_cast<uchar>(200 + r * 10 + c * 3 + ch);
      }
  const cv::Mat batch = normalise_batch({first, second});
  EXPECT_EQ(std::vector<int>(batch.size.p, batch.size.p + 4), (std::vector<int>{2, 2, 3, 3}));
  EXPECT_EQ(at4(batch, 0, 1, 2, 1), (121 - 127.5) * 0.0078125);
  EXPECT_EQ(at4(batch, 1, 0, 1, 2), (205 - 127.5) * 0.0078125);

  // The warm-up's 64-bit zeros.
  const cv::Mat zeros = normalise_batch({cv::Mat::zeros(32, 64, CV_64FC3)});
  double low, high;
  cv::minMaxIdx(zeros, &low, &high);
  EXPECT_EQ(low, -0.99609375);
  EXPECT_EQ(high, -0.99609375);
}

TEST(NormaliseBatch, RefusesCropsOfDifferentShapes) {
  EXPECT_THROW(normalise_batch({cv::Mat(32, 64, CV_8UC3), cv::Mat(64, 32, CV_8UC3)}),
               std::invalid_argument);
  EXPECT_THROW(normalise_batch({cv::Mat(32, 64, CV_8UC1)}), std::invalid_argument);
}

// Raw output row i is the unit vector e_k(i): the unscrambled row must be row
// k(i) of the matrix (a row vector times the matrix, not the matrix times a
// column), and rows stay in batch order.
TEST(EmbeddingRunner, UnitRowsPickMatrixRowsInBatchOrder) {
  const int picks[] = {5, 0, 127};
  cv::Mat raw(3, 128, CV_32F, cv::Scalar(0));
  for (int i = 0; i < 3; ++i) raw.at<float>(i, picks[i]) = 1.0f;
  ScriptedSession session(raw);
  const ImageBatch crops(3, cv::Mat(32, 64, CV_8UC3, cv::Scalar(128, 0, 255)));

  const cv::Mat result =
      E_F_net_with_decryption(crops, session, "grh:0", "miw:0", EMBBEDING_DECODE_KEY, false);
  ASSERT_EQ(result.type(), CV_64F);
  ASSERT_EQ(result.size(), cv::Size(128, 3));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 128; ++j)
      ASSERT_EQ(result.at<double>(i, j), EMBBEDING_DECODE_KEY[picks[i]][j]) << i << "," << j;

  // One run, the normalised batch fed under the input name, the output fetched.
  EXPECT_EQ(session.runs, 1);
  EXPECT_EQ(session.fetches, (std::vector<std::string>{"miw:0"}));
  ASSERT_EQ(session.feeds.size(), 1u);
  EXPECT_EQ(session.feeds[0].first, "grh:0");
  const cv::Mat& fed = session.feeds[0].second;
  EXPECT_EQ(std::vector<int>(fed.size.p, fed.size.p + fed.dims), (std::vector<int>{3, 32, 64, 3}));
  EXPECT_EQ(at4(fed, 2, 31, 63, 0), 0.00390625);
  EXPECT_EQ(at4(fed, 2, 31, 63, 2), 0.99609375);
}

TEST(EmbeddingRunner, ABatchOfOneGivesOneRowAndTheProductIsInDoubles) {
  cv::Mat raw(1, 128, CV_32F);
  cv::randu(raw, -1, 1);
  ScriptedSession session(raw);
  const cv::Mat result = E_F_net_with_decryption({cv::Mat::zeros(64, 64, CV_64FC3)}, session,
                                                 "fghr:0", "fgg:0", EMBBEDING_DECODE_KEY, false);
  ASSERT_EQ(result.size(), cv::Size(128, 1));
  for (int j = 0; j < 128; ++j) {
    double expected = 0;
    for (int k = 0; k < 128; ++k)
      expected += static_cast<double>(raw.at<float>(0, k)) * EMBBEDING_DECODE_KEY[k][j];
    EXPECT_EQ(result.at<double>(0, j), expected) << j;
  }
}

TEST(EmbeddingRunner, BypassRunsNothingAndGivesHundredths) {
  ScriptedSession session(cv::Mat(3, 128, CV_32F, cv::Scalar(7)));
  for (int count : {3, 0}) {
    const ImageBatch crops(count, cv::Mat(32, 64, CV_8UC3, cv::Scalar::all(9)));
    const cv::Mat result =
        E_F_net_with_decryption(crops, session, "grh:0", "miw:0", *identity_key(), true);
    EXPECT_EQ(result.rows, count);
    EXPECT_EQ(result.cols, 128);
    EXPECT_EQ(result.type(), CV_64F);
    if (count > 0) {
      double low, high;
      cv::minMaxIdx(result, &low, &high);
      EXPECT_EQ(low, 0.01);
      EXPECT_EQ(high, 0.01);
    }
  }
  EXPECT_EQ(session.runs, 0);
  // Normalisation still comes first, so a batch it cannot take still fails.
  EXPECT_THROW(E_F_net_with_decryption({cv::Mat(2, 2, CV_8UC1)}, session, "grh:0", "miw:0",
                                       *identity_key(), true),
               std::invalid_argument);
  // The service's switch is off.
  EXPECT_FALSE(IS_BYPASS_EF_NET);
}

TEST(EmbeddingRunner, AnOutputThatIsNotOneRowOf128PerCropIsRefused) {
  for (const cv::Mat& answer :
       {cv::Mat(1, 64, CV_32F, cv::Scalar(1)), cv::Mat(2, 128, CV_32F, cv::Scalar(1))}) {
    ScriptedSession session(answer);
    EXPECT_THROW(E_F_net_with_decryption({cv::Mat(32, 64, CV_8UC3)}, session, "grh:0", "miw:0",
                                         EMBBEDING_DECODE_KEY),
                 std::invalid_argument);
  }
}

// With a real graph: the runner equals the plain evaluation of the network
// times the matrix, and with the identity matrix it equals F_net widened.
class RunnerOnGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_ = graphs::embedding_graph(true);
    graph_.write(dir_ / "ef.dat");
    session_ = open_graph_session(dir_ / "ef.dat");
  }

  static ImageBatch seeded_crops(int count, int rows, int columns) {
    ImageBatch crops;
    for (int i = 0; i < count; ++i) {
      cv::Mat crop(rows, columns, CV_8UC3);
      cv::randu(crop, 0, 256);
      crops.push_back(crop);
    }
    return crops;
  }

  testing::TempDir dir_;
  graphs::GraphWriter graph_;
  std::unique_ptr<GraphSession> session_;
};

TEST_F(RunnerOnGraph, MatchesThePlainEvaluationTimesTheMatrix) {
  cv::theRNG().state = 11;
  for (const auto& network : graphs::embedding_networks()) {
    const ImageBatch crops = seeded_crops(2, network.rows, network.columns);
    const cv::Mat result = E_F_net_with_decryption(crops, *session_, network.input + ":0",
                                                   network.output + ":0", EMBBEDING_DECODE_KEY);
    const cv::Mat normed = normalise_batch(crops);
    graphs::RefTensor input{
        {2, network.rows, network.columns, 3},
        std::vector<double>(normed.ptr<double>(), normed.ptr<double>() + normed.total())};
    const graphs::RefTensor raw =
        graphs::evaluate(graph_, {{network.input, input}}, network.output);
    ASSERT_EQ(result.size(), cv::Size(128, 2));
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 128; ++j) {
        double expected = 0;
        for (int k = 0; k < 128; ++k)
          expected += raw.values[i * 128 + k] * EMBBEDING_DECODE_KEY[k][j];
        ASSERT_NEAR(result.at<double>(i, j), expected, 1e-5)
            << network.output << " " << i << "," << j;
      }
  }
}

TEST_F(RunnerOnGraph, IdentityMatrixGivesFNetWidenedAndRowsFollowTheBatch) {
  cv::theRNG().state = 12;
  const ImageBatch crops = seeded_crops(3, 64, 64);
  const cv::Mat plain = F_net(crops, *session_, "kretio:0", "gtrh:0");
  EXPECT_EQ(plain.type(), CV_32F);
  const cv::Mat decoded =
      E_F_net_with_decryption(crops, *session_, "kretio:0", "gtrh:0", *identity_key());
  cv::Mat widened;
  plain.convertTo(widened, CV_64F);
  EXPECT_EQ(cv::norm(decoded, widened, cv::NORM_INF), 0.0);

  // Reversing the batch reverses the rows.
  const ImageBatch reversed(crops.rbegin(), crops.rend());
  const cv::Mat back = F_net(reversed, *session_, "kretio:0", "gtrh:0");
  for (int i = 0; i < 3; ++i)
    EXPECT_LT(cv::norm(back.row(i), plain.row(2 - i), cv::NORM_INF), 1e-6);
}

// Full-face crops fed to an eye-region network flatten into twice the rows;
// embeddings that no longer line up with the crops are refused.
TEST_F(RunnerOnGraph, CropsOfTheWrongSizeAreRefused) {
  const ImageBatch crops(1, cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(50)));
  EXPECT_EQ(F_net(crops, *session_, "grh:0", "miw:0").rows, 2);
  EXPECT_THROW(E_F_net_with_decryption(crops, *session_, "grh:0", "miw:0", EMBBEDING_DECODE_KEY),
               std::invalid_argument);
}

TEST_F(RunnerOnGraph, AnEmptyBatchGivesNoRows) {
  const cv::Mat result =
      E_F_net_with_decryption({}, *session_, "grh:0", "miw:0", EMBBEDING_DECODE_KEY);
  EXPECT_EQ(result.rows, 0);
  EXPECT_EQ(result.cols, 128);
}

// The colour stand-in, as the enrolment tests use it: grey faces are one
// person, a face with colour another, through the decode key.
TEST(ColourGraph, GreyFacesAreOnePersonAndAColouredFaceAnother) {
  testing::TempDir dir;
  graphs::colour_embedding_graph().write(dir / "ef.dat");
  const auto session = open_graph_session(dir / "ef.dat");
  for (const auto& network : graphs::embedding_networks()) {
    SCOPED_TRACE(network.output);
    const cv::Size size(network.columns, network.rows);
    const cv::Rect square(size.width / 6, size.height / 6, size.width * 2 / 3, size.height * 2 / 3);
    cv::Mat white(size, CV_8UC3, cv::Scalar::all(0)), grey(size, CV_8UC3, cv::Scalar::all(30));
    white(square).setTo(cv::Scalar::all(255));
    grey(square - cv::Point(size.width / 8, 0)).setTo(cv::Scalar::all(200));
    // The top half of the square, over a fifth of the crop, with one channel off.
    cv::Mat coloured = white.clone();
    coloured(cv::Rect(square.x, square.y, square.width, square.height / 2))
        .setTo(cv::Scalar(255, 255, 0));
    const cv::Mat e =
        E_F_net_with_decryption({white, grey, coloured}, *session, network.input + ":0",
                                network.output + ":0", EMBBEDING_DECODE_KEY);
    EXPECT_NEAR(cosine_distances(e.row(0), e.row(1)).at<double>(0, 0), 0.0, 1e-6);
    EXPECT_NEAR(cosine_distances(e.row(0), e.row(2)).at<double>(0, 0), 1.0, 1e-6);
  }
}

}  // namespace
}  // namespace quorvane::analysis
