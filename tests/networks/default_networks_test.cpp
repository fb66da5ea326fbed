// The default networks: each converted graph, run by OpenCV as the service
// runs it, against a double-precision evaluation of the published models.

#include "networks/default_networks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>

#include "analysis/graph_session.h"
#include "graphs/embedding_networks.h"
#include "graphs/graph_reference.h"
#include "networks/tflite_reference.h"
#include "support/face_data.h"

namespace quorvane::networks {
namespace {

using graphs::RefTensor;

// A relative tolerance: the worst absolute difference divided by the largest reference magnitude
// must not exceed it.
constexpr double tolerance = 1e-5;  // of the largest reference value

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A seeded picture: smooth shapes and a little grain, whole values 0..255.
RefTensor pixels(std::vector<std::int64_t> shape, std::uint64_t seed) {
  // The shape is batch, rows, columns, 3. Values are pushed in batch, row, column, channel order,
  // the row-major layout that to_mat copies.
  RefTensor t{std::move(shape), {}};
  const std::int64_t rows = t.shape[1], columns = t.shape[2];
  const std::vector<float> grain =
      graphs::seeded_values(seed, static_cast<std::size_t>(t.shape[0] * rows * columns * 3), 8.0f);
  std::size_t i = 0;
  for (std::int64_t b = 0; b < t.shape[0]; ++b)
    for (std::int64_t y = 0; y < rows; ++y)
      for (std::int64_t x = 0; x < columns; ++x)
        for (int c = 0; c < 3; ++c, ++i) {
          // The phase differs per seed, batch item and channel, so the channels and the crops in
          // one batch are not copies of each other.
          const double phase = static_cast<double>(seed + b) + c;
          const double v = 127.5 + 70 * std::sin(0.21 * x + 0.13 * y + phase) +
                           40 * std::cos(0.09 * y - 0.05 * x + 2 * phase) + grain[i];
          // Clamping and flooring leave whole values in 0..255, so converting to CV_8U loses
          // nothing.
          t.values.push_back(std::floor(std::clamp(v, 0.0, 255.0)));
        }
  return t;
}

RefTensor normalised(RefTensor t) {
  // 0.0078125 is 1/128, so 0 maps to -0.99609375 and 255 to 0.99609375.
  for (double& v : t.values) v = (v - 127.5) * 0.0078125;
  return t;
}

cv::Mat to_mat(const RefTensor& t) {
  const std::vector<int> sizes(t.shape.begin(), t.shape.end());
  // An n-dimensional double Mat with the tensor's shape; the flat values fill its contiguous
  // buffer in order.
  cv::Mat m(static_cast<int>(sizes.size()), sizes.data(), CV_64F);
  std::copy(t.values.begin(), t.values.end(), m.ptr<double>());
  return m;
}

// The largest difference as a fraction of the largest reference magnitude.
void expect_close(const cv::Mat& got, const RefTensor& want, const std::string& what) {
  // The shapes must match exactly before any values are compared.
  const std::vector<int> got_shape(got.size.p, got.size.p + got.dims);
  ASSERT_EQ(got_shape, std::vector<int>(want.shape.begin(), want.shape.end())) << what;
  cv::Mat values;
  // Float outputs are converted to double, so the comparison runs in the reference's precision.
  got.convertTo(values, CV_64F);
  // largest starts at 1e-12, so an all-zero reference does not divide by zero. For example, a
  // largest value of 2.0 and a worst difference of 1.5e-5 give 7.5e-6, which passes.
  double largest = 1e-12, worst = 0;
  for (std::size_t i = 0; i < want.values.size(); ++i) {
    largest = std::max(largest, std::abs(want.values[i]));
    worst = std::max(worst, std::abs(values.ptr<double>()[i] - want.values[i]));
  }
  EXPECT_LE(worst / largest, tolerance) << what << ": largest value " << largest;
}

class DefaultNetworksTest : public ::testing::Test {
 protected:
  // The test is skipped unless the source models and all three converted graphs are present.
  void SetUp() override {
    const auto folder = testing::source_model_folder();
    if (!folder || !testing::converted_graph("mpm.dat") || !testing::converted_graph("spm.dat") ||
        !testing::converted_graph("ef.dat"))
      GTEST_SKIP() << testing::run_setup_first;
    // The models are loaded once, by the first test that is not skipped, and shared by the rest of
    // the suite through the static pointer.
    if (!models_) models_ = std::make_unique<SourceModels>(read_source_models(*folder));
  }
  // Frees the shared models when the suite ends.
  static void TearDownTestSuite() { models_.reset(); }

  const SourceModels& models() const { return *models_; }
  static std::unique_ptr<SourceModels> models_;
};

std::unique_ptr<SourceModels> DefaultNetworksTest::models_;

TEST_F(DefaultNetworksTest, FilesBesideTheLibraryAreTheReproducibleConversion) {
  // Each graph is rebuilt from the source models and serialized, and the result must match the
  // shipped file byte for byte.
  for (const auto& [name, graph] :
       {std::pair{"mpm.dat", detection_graph(models(), mono_detection)},
        std::pair{"spm.dat", detection_graph(models(), stereo_detection)},
        std::pair{"ef.dat", embedding_graph(models())}}) {
    const std::string bytes = graph.serialize();
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints only the name, not both
    // byte strings.
    EXPECT_TRUE(bytes == file_bytes(*testing::converted_graph(name))) << name << " is stale";
  }
  // Two builds from the same models must serialize identically, or no stored file could stay
  // current.
  EXPECT_EQ(detection_graph(models(), mono_detection).serialize(),
            detection_graph(models(), mono_detection).serialize());
}

// The candidate network scans every pyramid level of the raw image, and its
// maps have x as the first index: the published network on the transposed,
// normalised, resized level.
TEST_F(DefaultNetworksTest, CandidateMapsMatchThePublishedNetworkAtEveryScale) {
  for (const auto& [file, size] :
       {std::pair{"mpm.dat", mono_detection}, std::pair{"spm.dat", stereo_detection}}) {
    // A full-size picture at each detection size, seed 31.
    const RefTensor image = pixels({1, size.height, size.width, 3}, 31);
    const std::vector<double> scales = pyramid_scales(size);
    // The 288-wide size scans 5 levels and the other size 4, the same counts PyramidTest checks.
    ASSERT_EQ(scales.size(), size.width == 288 ? 5u : 4u);
    std::vector<std::string> fetches;
    for (std::size_t i = 0; i < scales.size(); ++i) {
      // The fetches alternate scores and boxes per level, so level i's outputs are got[2 * i] and
      // got[2 * i + 1].
      fetches.push_back("brtb" + std::to_string(i) + ":0");
      fetches.push_back("tvby" + std::to_string(i) + ":0");
    }
    cv::Mat feed;
    // The graph is fed the raw 8-bit picture, while the reference below gets the normalised one.
    to_mat(image).convertTo(feed, CV_8U);
    auto session = analysis::open_graph_session(*testing::converted_graph(file));
    const auto got = session->run({{"jy:0", feed}}, fetches);
    for (std::size_t i = 0; i < scales.size(); ++i) {
      // level_size gives rows then columns for the level's scale.
      const auto [rows, columns] = level_size(size, scales[i]);
      // The reference resizes the normalised image, then swaps the row and column axes, so x comes
      // first as in the graph's maps.
      const RefTensor level = graphs::transpose(
          graphs::resize_bilinear(normalised(image), rows, columns, false, true), {0, 2, 1, 3});
      const auto want = run_tflite(models().pnet, level);
      expect_close(got[2 * i], want[0], std::string(file) + " scores, scale " + std::to_string(i));
      expect_close(got[2 * i + 1], want[1],
                   std::string(file) + " boxes, scale " + std::to_string(i));
    }
  }
}

TEST_F(DefaultNetworksTest, RefineAndOutputNetworksMatchThePublishedOnes) {
  auto session = analysis::open_graph_session(*testing::converted_graph("mpm.dat"));
  // Three 24 x 24 crops for the refine network and, below, two 48 x 48 crops for the output
  // network, each fed already normalised as double Mats.
  const RefTensor refine_crops = normalised(pixels({3, 24, 24, 3}, 41));
  const auto refine = session->run({{"hbtn:0", to_mat(refine_crops)}}, {"bsbtet:0", "bbi:0"});
  const auto refine_want = run_tflite(models().rnet, refine_crops);
  expect_close(refine[0], refine_want[0], "refine scores");
  expect_close(refine[1], refine_want[1], "refine boxes");

  const RefTensor output_crops = normalised(pixels({2, 48, 48, 3}, 43));
  const auto output =
      session->run({{"gbr:0", to_mat(output_crops)}}, {"hgba:0", "vhup:0", "hgjqa:0"});
  const auto output_want = run_tflite(models().onet, output_crops);
  expect_close(output[0], output_want[0], "output scores");
  expect_close(output[1], output_want[1], "output boxes");
  expect_close(output[2], output_want[2], "output landmarks");
}

TEST_F(DefaultNetworksTest, MouthStandInCallsEveryMouthVisible) {
  auto session = analysis::open_graph_session(*testing::converted_graph("spm.dat"));
  cv::Mat crops;
  to_mat(pixels({3, 24, 24, 3}, 47)).convertTo(crops, CV_8U);
  // The graph's mouth scores are fixed: 0 in the first column and 1 in the second, for every crop
  // whatever its pixels.
  const cv::Mat scores = session->run({{"knt:0", crops}}, {"pksh:0"}).at(0);
  ASSERT_EQ(scores.rows, 3);
  ASSERT_EQ(scores.cols, 2);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(scores.at<float>(row, 0), 0.0f);
    EXPECT_EQ(scores.at<float>(row, 1), 1.0f);
  }
}

// Every slot: MobileFaceNet on the crop (a full-face crop framed in grey)
// resized to 112 x 112, projected to 128.
// The heavy slots are checked against the published network; the lite slots,
// the same network, must give the heavy slots' values for the same crops.
TEST_F(DefaultNetworksTest, EmbeddingSlotsMatchThePublishedNetworkProjected) {
  auto session = analysis::open_graph_session(*testing::converted_graph("ef.dat"));
  const std::vector<float> matrix = projection_matrix();
  // A face_net_width by embedding_width matrix; multiplying the face network's output by it gives
  // the 128-wide embedding.
  const RefTensor projection{{face_net_width, embedding_width}, {matrix.begin(), matrix.end()}};
  const RefTensor face_crops = normalised(pixels({1, 64, 64, 3}, 51));
  // Eye crops are 32 rows by 64 columns, and face crops 64 by 64.
  const RefTensor eye_crops = normalised(pixels({1, 32, 64, 3}, 52));
  // All four slots in one run, as a graph with shared weights must allow.
  const auto got = session->run({{"fghr:0", to_mat(face_crops)},
                                 {"kretio:0", to_mat(face_crops)},
                                 {"grh:0", to_mat(eye_crops)},
                                 {"ngohr:0", to_mat(eye_crops)}},
                                {"fgg:0", "gtrh:0", "miw:0", "vyue:0"});
  // The reference embedding: resize to the face network's side, run the face network, then
  // project.
  const auto embedded = [&](const RefTensor& crops) {
    const RefTensor face =
        graphs::resize_bilinear(crops, face_net_side, face_net_side, false, true);
    return graphs::matmul(run_tflite(models().mobilefacenet, face).at(0), projection);
  };
  const FaceFraming& f = full_face_framing;
  // The full-face reference is padded by the full-face framing margins before resizing.
  expect_close(got[0], embedded(graphs::pad(face_crops, {f.top, f.bottom, f.left, f.right})),
               "fgg");
  expect_close(got[2], embedded(eye_crops), "miw");
  // Lite slots must give exactly the heavy slots' values; NORM_INF of zero allows no difference at
  // all.
  EXPECT_EQ(cv::norm(got[0], got[1], cv::NORM_INF), 0.0) << "gtrh";
  EXPECT_EQ(cv::norm(got[2], got[3], cv::NORM_INF), 0.0) << "vyue";
}

TEST(ProjectionTest, ColumnsAreOrthonormal) {
  const std::vector<float> q = projection_matrix();
  // The matrix is stored row-major, with face_net_width rows of embedding_width entries.
  ASSERT_EQ(q.size(), static_cast<std::size_t>(face_net_width * embedding_width));
  for (int a = 0; a < embedding_width; ++a)
    for (int b = a; b < embedding_width; ++b) {
      double dot = 0;
      for (int i = 0; i < face_net_width; ++i)
        dot += double(q[i * embedding_width + a]) * q[i * embedding_width + b];
      // A column with itself must give 1, and two different columns must give 0.
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6) << a << " " << b;
    }
}

TEST(PyramidTest, ScalesAreTheDetectionWorkersList) {
  const std::vector<double> mono = pyramid_scales(mono_detection);
  // Each scale is about 0.709 times the one before; for example, 0.25 x 0.709 = 0.17725.
  const std::vector<double> expected_mono = {0.25, 0.17725, 0.12567, 0.0891, 0.06317};
  ASSERT_EQ(mono.size(), expected_mono.size());
  // The 5e-6 tolerance allows for the expected values being rounded to five digits.
  for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_NEAR(mono[i], expected_mono[i], 5e-6);
  const std::vector<double> stereo = pyramid_scales(stereo_detection);
  const std::vector<double> expected_stereo = {0.2069, 0.14669, 0.104, 0.07374};
  ASSERT_EQ(stereo.size(), expected_stereo.size());
  for (std::size_t i = 0; i < stereo.size(); ++i) EXPECT_NEAR(stereo[i], expected_stereo[i], 5e-6);
  // At scale 0.25 the mono level is 54 rows by 72 columns, in the same (rows, columns) order used
  // when fetching the levels.
  EXPECT_EQ(level_size(mono_detection, 0.25), (std::pair{54, 72}));
}

}  // namespace
}  // namespace quorvane::networks
