// The cascade over real graph files: the stand-in graphs that the service's
// tests and scripts install, loaded and run by OpenCV.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <tuple>
#include <utility>

#include "detection/cascade_nets.h"
#include "detection/cascade_stages.h"
#include "detection/face_finding.h"
#include "detection/face_selection.h"
#include "graphs/detection_networks.h"
#include "quorvane/constants.h"
#include "support/detection_rig.h"
#include "support/test_paths.h"

namespace quorvane::detection {
namespace {

const CascadeTensorNames kNames{"jy",     "hbtn", "gbr",  "knt",  "brtb",  "tvby",
                                "bsbtet", "bbi",  "hgba", "vhup", "hgjqa", "pksh"};

// A face of the stand-in networks: a bright square, its box half as wide again.
cv::Mat scene(cv::Size size, const std::vector<cv::Rect>& squares) {
  cv::Mat image(size, CV_8UC3, cv::Scalar::all(0));
  for (const auto& r : squares) image(r).setTo(cv::Scalar::all(255));
  return image;
}

// The middle two thirds of the box of cell (i, j) at pyramid level `level`
// of the mono cascade.
cv::Rect face_square(int level, int i, int j) {
  const double s = pnet_scales(48, 288, 216, 0.709).at(level);
  const double x1 = std::trunc((2 * i + 1) / s), x2 = std::trunc((2 * i + 12) / s);
  const double y1 = std::trunc((2 * j + 1) / s), y2 = std::trunc((2 * j + 12) / s);
  const double side = (x2 - x1) * 2 / 3;
  return cv::Rect(static_cast<int>(x1 + (x2 - x1) / 6), static_cast<int>(y1 + (y2 - y1) / 6),
                  static_cast<int>(side), static_cast<int>(side));
}

double iou(const analysis::Box& a, const cv::Rect2d& b) {
  const cv::Rect2d ra(a.x1, a.y1, a.x2 - a.x1, a.y2 - a.y1);
  return (ra & b).area() / (ra | b).area();
}

class CascadeGraphTest : public ::testing::Test {
 protected:
  static std::unique_ptr<CascadeNets> open(const graphs::DetectionGraphLayout& layout, int scales) {
    const auto file = dir_ / ("cascade" + std::to_string(layout.width) + ".dat");
    if (!std::filesystem::exists(file)) graphs::detection_graph(layout).write(file);
    return open_cascade(file, kNames, {layout.width, layout.height, scales, 24, 24});
  }
  // One of the service tests' stand-in graphs of the mono layout, written and
  // opened as detection opens it, with its pyramid scales.
  static std::pair<std::unique_ptr<CascadeNets>, std::vector<double>> open_mono(
      const graphs::GraphWriter& graph, const char* name) {
    const auto layout = graphs::mono_detection_layout();
    const auto file = dir_ / name;
    graph.write(file);
    auto scales = pnet_scales(layout.min_facedim, layout.width, layout.height, layout.scale_factor);
    auto nets = open_cascade(
        file, kNames, {layout.width, layout.height, static_cast<int>(scales.size()), 24, 24});
    return {std::move(nets), std::move(scales)};
  }
  static inline ::quorvane::testing::TempDir dir_;
};

TEST_F(CascadeGraphTest, OpeningChecksTheTensorsAndRunsEachNetwork) {
  EXPECT_NO_THROW(open(graphs::mono_detection_layout(), 5));
  EXPECT_NO_THROW(open(graphs::stereo_detection_layout(), 4));
  // Asking for a level the graph lacks fails at the opening, naming it.
  try {
    open(graphs::stereo_detection_layout(), 5);
    FAIL() << "opened a graph without brtb4";
  } catch (const analysis::GraphError& e) {
    EXPECT_NE(std::string(e.what()).find("brtb4:0"), std::string::npos) << e.what();
  }
  CascadeTensorNames wrong = kNames;
  wrong.mnet_conf = "mouth";
  EXPECT_THROW(open_cascade(dir_ / "cascade288.dat", wrong, {288, 216, 5, 24, 24}),
               analysis::GraphError);
}

TEST_F(CascadeGraphTest, FindsBrightSquares) {
  const auto layout = graphs::mono_detection_layout();
  auto nets = open(layout, 5);
  const auto scales =
      pnet_scales(layout.min_facedim, layout.width, layout.height, layout.scale_factor);
  const std::vector<cv::Rect> squares = {face_square(1, 10, 4), face_square(2, 2, 8)};
  const cv::Mat small = scene({288, 216}, squares);
  cv::Mat large;
  cv::resize(small, large, {640, 480}, 0, 0, cv::INTER_NEAREST);
  const auto candidates = candidate_stage(*nets, small, scales, 0.74);
  const auto refined = refine_stage(*nets, small, candidates, 0.86, cv::INTER_AREA);
  const auto out = output_stage(*nets, small, large, refined, 0.85, cv::INTER_AREA, 80);
  ASSERT_EQ(out.boxes.size(), squares.size());
  for (const auto& square : squares) {
    const cv::Rect2d face(square.x - square.width / 4.0, square.y - square.height / 4.0,
                          square.width * 1.5, square.height * 1.5);
    double best = 0;
    for (const auto& b : out.boxes) best = std::max(best, iou(b, face));
    EXPECT_GT(best, 0.7) << square;
  }
}

// The graph the service's tests make detection fail with: it opens, its
// networks running on the blank inputs of the opening, yet no image passes
// the refine network, whatever it holds.
TEST_F(CascadeGraphTest, TheFailingGraphOpensButFailsOnEveryImage) {
  std::unique_ptr<CascadeNets> nets;
  std::vector<double> scales;
  ASSERT_NO_THROW(std::tie(nets, scales) =
                      open_mono(graphs::failing_detection_graph(graphs::mono_detection_layout()),
                                "failing.dat"));
  for (const cv::Mat& small : {scene({288, 216}, {}), scene({288, 216}, {face_square(1, 10, 4)})}) {
    const auto candidates = candidate_stage(*nets, small, scales, 0.74);
    EXPECT_GT(candidates.size(), 1u);
    EXPECT_THROW(refine_stage(*nets, small, candidates, 0.86, cv::INTER_AREA),
                 analysis::GraphError);
  }
}

// The graph the service's tests make detection fail on one picture with: it
// opens, and finds a face as the good graph does, but an image whose two
// faces both reach its output network fails there.
TEST_F(CascadeGraphTest, TheOneFaceGraphFailsOnAnImageWithTwoFaces) {
  std::unique_ptr<CascadeNets> one_face;
  std::vector<double> scales;
  ASSERT_NO_THROW(std::tie(one_face, scales) =
                      open_mono(graphs::one_face_detection_graph(graphs::mono_detection_layout()),
                                "one_face.dat"));
  const auto good = open(graphs::mono_detection_layout(), static_cast<int>(scales.size()));
  const runtime::Value settings = {
      {"mekcn", true}, {"urdpn", 6}, {"xlsit", 4}, {"fbstq", false}, {"kceax", false}};
  const auto faces = [&](CascadeNets& nets, const std::vector<cv::Rect>& squares) {
    const cv::Mat small = scene({288, 216}, squares);
    cv::Mat large;
    cv::resize(small, large, {640, 480}, 0, 0, cv::INTER_NEAREST);
    return find_faces(nets, scales, quorvane::testing::DetectionRig::cascade(), settings,
                      {small, large, eImageType_LOCAL_ID})
        .small_boxes.size();
  };
  const std::vector<cv::Rect> one = {face_square(1, 10, 4)};
  const std::vector<cv::Rect> two = {face_square(1, 10, 4), face_square(2, 2, 8)};
  EXPECT_EQ(faces(*one_face, one), 1u);
  EXPECT_EQ(faces(*good, two), 2u);
  EXPECT_THROW(faces(*one_face, two), analysis::GraphError);
}

}  // namespace
}  // namespace quorvane::detection
