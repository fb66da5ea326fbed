// The cascade stages against a scripted network: the worked examples, the
// single-precision thresholds and the layouts of the batches they feed.

#include "detection/cascade_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "scripted_nets.h"

namespace quorvane::detection {
namespace {

using analysis::Box;
using analysis::Boxes;
using testing::Cell;
using testing::level;
using testing::scores;
using testing::ScriptedNets;

// Equals normalised(0): (0 - 127.5) * 0.0078125 = -127.5 / 128. It is the value a crop slot holds
// where no image pixel lands, whether that is padding past an image edge or a box given no canvas.
constexpr double kZero = -0.99609375;  // a zero pixel, normalised

// Reads one element of a four-dimensional Mat as a double, so the tests read crop batches
// expecting double elements indexed [batch][column][row][channel].
double at4(const cv::Mat& m, int a, int b, int c, int d) {
  const int idx[4] = {a, b, c, d};
  return m.at<double>(idx);
}

// Every crop taken from this image normalises to kZero, so in these tests only the scripted
// network results decide the outcome.
cv::Mat black(int rows, int columns) {
  return cv::Mat(rows, columns, CV_8UC3, cv::Scalar::all(0));
}

// Red is the column, green the row: a crop shows where it was cut.
cv::Mat coordinate_image(int rows, int columns) {
  // Channel 0 holds the column mod 256, channel 1 the row and channel 2 a constant 7. A normalised
  // value in a crop therefore tells which source pixel it came from, and a 7 in channel 2 tells a
  // small-image crop from a black one.
  cv::Mat image(rows, columns, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) image.at<cv::Vec3b>(y, x) = {uchar(x % 256), uchar(y), 7};
  return image;
}

// Maps an 8-bit value v to (v - 127.5) / 128, so 0 gives -0.99609375 and 255 gives 0.99609375. The
// crop expectations compare exactly, so the crop code must reach the same doubles.
double normalised(double v) {
  return (v - 127.5) * 0.0078125;
}

// The expected lists fit a first scale of 12 / min_facedim (12 / 48 = 0.25, 12 / 58 = 0.2069),
// each further scale being 0.709 times the last. They stop once the scale times the shorter side
// drops below 12. For mono, 0.06317 * 216 = 13.6 still passes, while 0.0448 * 216 = 9.7 does not.
TEST(PyramidTest, ScaleListsOfBothSetUps) {
  const auto mono = pnet_scales(48, 288, 216, 0.709);
  const std::vector<double> mono_expected = {0.25, 0.17725, 0.12567, 0.0891, 0.06317};
  ASSERT_EQ(mono.size(), mono_expected.size());
  for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_NEAR(mono[i], mono_expected[i], 5e-6);
  const auto stereo = pnet_scales(58, 352, 176, 0.709);
  const std::vector<double> stereo_expected = {0.2069, 0.14669, 0.104, 0.07374};
  ASSERT_EQ(stereo.size(), stereo_expected.size());
  for (std::size_t i = 0; i < stereo.size(); ++i) EXPECT_NEAR(stereo[i], stereo_expected[i], 5e-6);
  EXPECT_TRUE(pnet_scales(217, 288, 216, 0.709).empty());  // face larger than the image
  EXPECT_EQ(pnet_scales(6, 288, 216, 0.709).size(), 11u);  // indexes of two digits occur
}

// The map is 1 x 2 x 3 x 2 in NHWC, filled 0..11, so channel 1 sits at the odd offsets. The plane
// has shape 1 x 2 x 3 with element k equal to 2k + 1.
TEST(PyramidTest, ChannelOfAnNhwcMap) {
  const int sizes[4] = {1, 2, 3, 2};
  cv::Mat map(4, sizes, CV_32F);
  for (int i = 0; i < 12; ++i) map.ptr<float>()[i] = static_cast<float>(i);
  const cv::Mat plane = channel_of(map, 1);
  ASSERT_EQ(plane.dims, 3);
  EXPECT_EQ(plane.size[1], 2);
  EXPECT_EQ(plane.size[2], 3);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(plane.ptr<float>()[k], 2 * k + 1);
}

// A single candidate row, a box with its score plus four offsets, together with the box
// calibrate_candidates should make from it.
struct CalibrationCase {
  const char* label;
  analysis::Candidate row;
  Box expected;
};

// Worked example: the box 10..34 is 24 wide, so the offsets give 12.4, 18.8, 38.8 and 45.2. That
// is already square (26.4 x 26.4) and truncates to 12, 18, 38, 45, with the score carried through.
TEST(CandidateStageTest, CalibrationTable) {
  const CalibrationCase cases[] = {
      {"worked example", {{10, 20, 34, 44, 0.9}, {0.1, -0.05, 0.2, 0.05}}, {12, 18, 38, 45, 0.9}},
      // -3.7 truncates toward zero; the squaring widens y about its centre.
      {"negative min x", {{0, 0, 10, 10, 0.8}, {-0.37, 0, 0, 0}}, {-3, -1, 10, 11, 0.8}},
      {"no offsets", {{1, 1, 12, 12, 0.75}, {0, 0, 0, 0}}, {1, 1, 12, 12, 0.75}},
  };
  for (const auto& c : cases) {
    const Boxes out = calibrate_candidates({c.row});
    ASSERT_EQ(out.size(), 1u) << c.label;
    EXPECT_EQ(out[0], c.expected) << c.label;
  }
}

struct CandidateCase {
  const char* label;
  std::vector<std::vector<Cell>> levels;  // every level at scale 1, 10 x 10 cells
  Boxes expected;
};

// A cell (i, j) at scale 1 becomes the box (2i+1, 2j+1, 2i+12, 2j+12), and areas count pixels
// inclusively (12 x 12 = 144). A one-cell shift in x then overlaps 120 / 168 = 0.71, and a
// two-cell shift overlaps 96 / 192 = 0.5.
TEST(CandidateStageTest, SuppressionPerLevelAndOverAll) {
  // The threshold is 0.74 rounded to float, as the scores are floats. A score equal to it passes
  // this stage, while the next float below it fails.
  const float t = static_cast<float>(0.74);
  const CandidateCase cases[] = {
      {"same level, overlap 0.71: the lower goes",
       {{{0, 0, 0.8f}, {1, 0, 0.9f}}},
       {{3, 1, 14, 12, 0.9f}}},
      {"other levels, overlap 0.71: the merged suppression removes the lower",
       {{{0, 0, 0.8f}}, {{1, 0, 0.9f}}},
       {{3, 1, 14, 12, 0.9f}}},
      // Overlap 100 / 188: above the per-level 0.5, not above the merged 0.7.
      {"same level, overlap 0.53: the lower goes",
       {{{0, 0, 0.8f}, {1, 1, 0.9f}}},
       {{3, 3, 14, 14, 0.9f}}},
      {"other levels, overlap 0.53: both",
       {{{0, 0, 0.8f}}, {{1, 1, 0.9f}}},
       {{3, 3, 14, 14, 0.9f}, {1, 1, 12, 12, 0.8f}}},
      {"other levels, overlap 0.5: both, highest first",
       {{{0, 0, 0.9f}}, {{2, 0, 0.95f}}},
       {{5, 1, 16, 12, 0.95f}, {1, 1, 12, 12, 0.9f}}},
      {"a score equal to the single-precision threshold passes",
       {{{4, 4, t}, {8, 8, std::nextafter(t, 0.0f)}}},
       {{9, 9, 20, 20, t}}},
      {"nothing reaches the threshold", {{{0, 0, 0.5f}}, {}}, {}},
  };
  for (const auto& c : cases) {
    // Each case queues one result for the candidate network, with one 10 x 10 map per level, and
    // gives every level scale 1.0 so that cells map to pixels unscaled.
    ScriptedNets nets;
    std::vector<CandidateMaps> maps;
    for (const auto& cells : c.levels) maps.push_back(level(10, 10, cells));
    nets.candidate_results.push_back(maps);
    const std::vector<double> scales(c.levels.size(), 1.0);
    EXPECT_EQ(candidate_stage(nets, black(24, 32), scales, 0.74), c.expected) << c.label;
  }
}

// The image is fed once as a 1 x 216 x 288 x 3 byte tensor, not once per scale. The two queued
// levels answer the two scales from that single feed.
TEST(CandidateStageTest, FeedsTheImageOnceWithABatchAxis) {
  ScriptedNets nets;
  nets.candidate_results.push_back({level(2, 2, {}), level(1, 1, {})});
  const cv::Mat image = coordinate_image(216, 288);
  candidate_stage(nets, image, {0.25, 0.17}, 0.74);
  ASSERT_EQ(nets.candidate_feeds.size(), 1u);
  const cv::Mat& feed = nets.candidate_feeds[0];
  ASSERT_EQ(feed.dims, 4);
  EXPECT_EQ(feed.size[0], 1);
  EXPECT_EQ(feed.size[1], 216);
  EXPECT_EQ(feed.size[2], 288);
  EXPECT_EQ(feed.size[3], 3);
  EXPECT_EQ(feed.depth(), CV_8U);
  // Wraps the feed's bytes as a 216 x 288 image without a copy. An infinity norm of 0 means every
  // byte matches the input.
  EXPECT_EQ(
      cv::norm(cv::Mat(216, 288, CV_8UC3, const_cast<uchar*>(feed.ptr())), image, cv::NORM_INF), 0);
}

// With no scales the candidate network is never run and nothing is returned.
TEST(CandidateStageTest, AnEmptyScaleListRunsNothing) {
  ScriptedNets nets;
  EXPECT_TRUE(candidate_stage(nets, black(216, 288), {}, 0.74).empty());
  EXPECT_TRUE(nets.candidate_feeds.empty());
}

TEST(CropBatchTest, ZeroCanvasTransposedAndNormalised) {
  const cv::Mat image = coordinate_image(216, 288);
  // Two boxes of the worked examples: one past the left edge, one past the right.
  const cv::Mat batch =
      crop_batch(image, {{-3, 5, 20, 28, 0}, {270, 100, 293, 123, 0}}, 24, cv::INTER_AREA);
  ASSERT_EQ(batch.dims, 4);
  ASSERT_EQ(batch.size[0], 2);
  for (int x = 0; x < 24; ++x)
    for (int y = 0; y < 24; ++y) {
      // Element [b][x][y][c]: crop b at row y, column x.
      if (x < 4) {
        EXPECT_EQ(at4(batch, 0, x, y, 0), kZero);
      } else {
        EXPECT_EQ(at4(batch, 0, x, y, 0), normalised(x - 4)) << x << "," << y;
        EXPECT_EQ(at4(batch, 0, x, y, 1), normalised(y + 4)) << x << "," << y;
        EXPECT_EQ(at4(batch, 0, x, y, 2), normalised(7));
      }
      if (x < 19) {
        EXPECT_EQ(at4(batch, 1, x, y, 0), normalised((269 + x) % 256));
        EXPECT_EQ(at4(batch, 1, x, y, 1), normalised(99 + y));
      } else {
        EXPECT_EQ(at4(batch, 1, x, y, 0), kZero);
      }
    }
}

TEST(CropBatchTest, DegenerateBoxKeepsAZeroSlotInPlace) {
  const cv::Mat image(100, 100, CV_8UC3, cv::Scalar::all(255));
  // Four boxes give four slots, in input order. A box with x2 below x1, or one wholly left of the
  // image, keeps a slot filled with kZero, so slot b still matches box b.
  const cv::Mat batch = crop_batch(
      image, {{10, 10, 33, 33, 0}, {50, 50, 40, 60, 0}, {0, 0, 23, 23, 0}, {-90, 5, -70, 25, 0}},
      24, cv::INTER_AREA);
  ASSERT_EQ(batch.size[0], 4);
  EXPECT_EQ(at4(batch, 0, 5, 5, 0), normalised(255));
  EXPECT_EQ(at4(batch, 1, 5, 5, 0), kZero);  // no canvas
  EXPECT_EQ(at4(batch, 2, 5, 5, 0), normalised(255));
  EXPECT_EQ(at4(batch, 3, 5, 5, 0), kZero);  // wholly outside the image
}

TEST(RefineStageTest, WorkedExamplesAndThreshold) {
  // This stage drops a score equal to the float threshold and passes only scores above it. The
  // candidate stage instead passes a score equal to its threshold.
  const float t = static_cast<float>(0.86);
  struct Case {
    const char* label;
    Boxes candidates;
    std::vector<float> conf;
    std::vector<float> offsets;  // four per candidate
    Boxes expected;
  };
  // In the first case the inclusive width 24 gives 12.4, 18.8, 37.8 and 45.4. Squaring to the
  // height 26.6 about the x centre 25.1 gives 11.8 to 38.4, which truncates to 11, 18, 38, 45. The
  // 0.7 and 0.8 overlaps are measured on the boxes before squaring: 70 / 100 and 80 / 100. Only
  // overlaps above 0.7 remove a box.
  const Case cases[] = {
      {"regression, squaring, truncation",
       {{10, 20, 33, 43, 0.9}},
       {0.95f},
       {0.1f, -0.05f, 0.2f, 0.1f},
       {{11, 18, 38, 45, 0}}},
      {"a score equal to the threshold is dropped, one above passes",
       {{0, 0, 30, 30, 0.9}, {100, 100, 130, 130, 0.9}},
       {t, std::nextafter(t, 1.0f)},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {{100, 100, 130, 130, 0}}},
      {"overlap exactly 0.7 keeps both, highest first",
       {{0, 0, 9, 6, 0.8}, {0, 0, 9, 9, 0.8}},
       {0.9f, 0.95f},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {{0, 0, 9, 9, 0}, {0, -1, 9, 7, 0}}},
      {"overlap 0.8 removes the lower",
       {{0, 0, 9, 9, 0.8}, {0, 0, 9, 7, 0.8}},
       {0.95f, 0.9f},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {{0, 0, 9, 9, 0}}},
      {"a score of exactly 1 stays 1",
       {{0, 0, 30, 30, 0.9}},
       {1.0f},
       {0, 0, 0, 0},
       {{0, 0, 30, 30, 1}}},
      {"squared min x of -2.6 becomes -2",
       {{0, 0, 9, 9, 0.9}},
       {0.95f},
       {-0.26f, 0, 0, 0},
       {{-2, -1, 9, 10, 0}}},
      {"nothing passes", {{0, 0, 30, 30, 0.9}}, {0.5f}, {0, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    ScriptedNets nets;
    const int n = static_cast<int>(c.candidates.size());
    nets.refine_results.push_back({scores(c.conf), testing::rows_of(n, 4, c.offsets)});
    const Boxes out = refine_stage(nets, black(216, 288), c.candidates, 0.86, cv::INTER_AREA);
    ASSERT_EQ(out.size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << c.label;
    ASSERT_EQ(nets.refine_feeds.size(), 1u);
    // Every case makes one refine run whose batch holds one 24-pixel crop per candidate.
    EXPECT_EQ(nets.refine_feeds[0].size[0], n) << c.label;
    EXPECT_EQ(nets.refine_feeds[0].size[1], 24) << c.label;
  }
}

// Score b belongs to candidate b. The degenerate middle box gets a kZero slot, and its score of
// 0.1 fails, while the other two come out highest first.
TEST(RefineStageTest, ScoreBStaysWithCandidateBPastADegenerateBox) {
  ScriptedNets nets;
  nets.refine_results.push_back(
      {scores({0.9f, 0.1f, 0.95f}), testing::rows_of(3, 4, std::vector<float>(12, 0.0f))});
  const Boxes out =
      refine_stage(nets, black(216, 288),
                   {{10, 10, 40, 40, 0.9}, {50, 50, 40, 60, 0.9}, {100, 100, 130, 130, 0.9}}, 0.86,
                   cv::INTER_AREA);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (Box{100, 100, 130, 130, 0}));
  EXPECT_EQ(out[1], (Box{10, 10, 40, 40, 0}));
  EXPECT_EQ(at4(nets.refine_feeds[0], 1, 3, 3, 0), kZero);
}

TEST(RefineStageTest, NoCandidateRunsNothing) {
  ScriptedNets nets;
  EXPECT_TRUE(refine_stage(nets, black(216, 288), {}, 0.86, cv::INTER_AREA).empty());
  EXPECT_TRUE(nets.refine_feeds.empty());
}

// Packs n confidences with n x 4 box offsets and n x 10 landmark values, one row per refined box.
OutputResult output_result(std::vector<float> conf, std::vector<float> offsets,
                           std::vector<float> landmarks) {
  const int n = static_cast<int>(conf.size());
  return {scores(conf), testing::rows_of(n, 4, offsets), testing::rows_of(n, 10, landmarks)};
}

std::vector<float> repeat(float v, std::size_t n) {
  return std::vector<float>(n, v);
}

// The switch turns on when any refined box has x2 - x1 or y2 - y1 below the limit, so 80 passes
// and 79 switches. The crops are then 48-pixel crops from the large image, whose black pixels give
// kZero in channel 2. From the small image that channel holds normalised 7.
TEST(OutputStageTest, LargeImageSwitch) {
  struct Case {
    const char* label;
    Boxes refined;
    bool large;
  };
  const Case cases[] = {
      {"all at least 80", {{0, 0, 80, 80, 0}, {100, 10, 190, 100, 0}}, false},
      {"one 79 wide", {{0, 0, 80, 80, 0}, {100, 10, 179, 100, 0}}, true},
      {"one 79 high", {{100, 10, 190, 89, 0}}, true},
  };
  const cv::Mat small = coordinate_image(216, 288);
  const cv::Mat large = black(480, 640);
  for (const auto& c : cases) {
    ScriptedNets nets;
    const std::size_t n = c.refined.size();
    nets.output_results.push_back(
        output_result(repeat(0.9f, n), repeat(0, 4 * n), repeat(0.5f, 10 * n)));
    const auto out = output_stage(nets, small, large, c.refined, 0.85, cv::INTER_AREA, 80);
    EXPECT_EQ(out.need_to_use_large_image_for_O_and_M_net, c.large) << c.label;
    // Crops from the black large image are all zero; from the small one they are not.
    const cv::Mat& batch = nets.output_feeds.at(0);
    EXPECT_EQ(batch.size[1], 48);
    EXPECT_EQ(at4(batch, 0, 20, 20, 2) == kZero, c.large) << c.label;
    // The boxes stay in small-image pixels either way.
    ASSERT_EQ(out.boxes.size(), n);
  }
  {
    SCOPED_TRACE("the switch changes the crops' pixels only");
    // The smallest side here is 80, so limit 80 keeps the small image and limit 200 switches.
    // Boxes and landmarks come out equal, showing the large image feeds only the crops' pixels.
    const Boxes refined = {{0, 0, 100, 100, 0}, {120, 10, 200, 90, 0}};
    std::vector<float> landmarks(20);
    for (int i = 0; i < 20; ++i) landmarks[i] = 0.04f * i;
    OutputStageResult results[2];
    for (int limit : {80, 200}) {
      ScriptedNets nets;
      nets.output_results.push_back(
          output_result({0.9f, 0.95f}, {0.1f, 0, -0.1f, 0.05f, 0, 0.1f, 0, -0.2f}, landmarks));
      results[limit == 200] =
          output_stage(nets, small, large, refined, 0.85, cv::INTER_AREA, limit);
    }
    EXPECT_FALSE(results[0].need_to_use_large_image_for_O_and_M_net);
    EXPECT_TRUE(results[1].need_to_use_large_image_for_O_and_M_net);
    EXPECT_EQ(results[0].boxes, results[1].boxes);
    EXPECT_EQ(results[0].landmarks, results[1].landmarks);
  }
  // Coordinates scale by 640 / 288 = 480 / 216 = 20 / 9. So -3 becomes -6.67 and then -7, 10
  // becomes 22.2 and then 22, and 37 becomes 82.2 and then 82.
  EXPECT_EQ(to_large_crop_boxes({{-3, 10, 100, 37, 0}}, {288, 216}, {640, 480}),
            (Boxes{{-7, 22, 222, 82, 0}}));
}

TEST(OutputStageTest, ThresholdLandmarksRegressionAndSuppression) {
  const float t = static_cast<float>(0.85);
  {
    // The box 10..29 is 20 pixels wide inclusive. Landmark x is 10 + 0.5 * 20 - 1 = 19 and y is 20
    // + 10 - 1 = 29, with the five x values first and the five y values after. Regression adds
    // 0.25 * 20 = 5 to each coordinate.
    SCOPED_TRACE("landmarks on the box before regression");
    ScriptedNets nets;
    nets.output_results.push_back(
        output_result({0.9f}, {0.25f, 0.25f, 0.25f, 0.25f}, repeat(0.5f, 10)));
    const auto out = output_stage(nets, black(216, 288), black(480, 640), {{10, 20, 29, 39, 0}},
                                  0.85, cv::INTER_AREA, 10);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0], (Box{15, 25, 34, 44, 0.9f}));
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(out.landmarks[0][p], 19.0f);
      EXPECT_EQ(out.landmarks[0][5 + p], 29.0f);
    }
  }
  {
    SCOPED_TRACE("equal to the threshold is dropped, just above passes");
    ScriptedNets nets;
    nets.output_results.push_back(
        output_result({t, std::nextafter(t, 1.0f)}, repeat(0, 8), repeat(0.5f, 20)));
    const auto out =
        output_stage(nets, black(216, 288), black(480, 640),
                     {{0, 0, 99, 99, 0}, {150, 100, 249, 199, 0}}, 0.85, cv::INTER_AREA, 80);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0].x1, 150);
  }
  {
    // Its IoU with the large box is only 400 / 10000, so only an overlap measured against the
    // smaller box's area, 400 / 400, can remove it.
    SCOPED_TRACE("a small box mostly inside a larger one goes when it scores lower");
    ScriptedNets nets;
    std::vector<float> landmarks(20);
    for (int i = 0; i < 20; ++i) landmarks[i] = 0.05f * i;
    nets.output_results.push_back(output_result({0.9f, 0.95f}, repeat(0, 8), landmarks));
    const auto out =
        output_stage(nets, black(216, 288), black(480, 640),
                     {{10, 10, 29, 29, 0}, {0, 0, 99, 99, 0}}, 0.85, cv::INTER_AREA, 10);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_EQ(out.boxes[0], (Box{0, 0, 99, 99, 0.95f}));
    // Its landmarks come with it: row 1 of the network's output, decoded on (0, 0, 99, 99).
    EXPECT_EQ(out.landmarks[0][0], static_cast<float>(100 * (0.05f * 10) - 1));
  }
  {
    // The 0.99 box at 150 comes first, with landmark x 150 + 0 - 1 = 149. The other box's landmark
    // x is 0 + 0 - 1 = -1.
    SCOPED_TRACE("descending score order with landmarks alongside");
    ScriptedNets nets;
    nets.output_results.push_back(output_result({0.9f, 0.99f}, repeat(0, 8), repeat(0.0f, 20)));
    const auto out =
        output_stage(nets, black(216, 288), black(480, 640),
                     {{0, 0, 99, 99, 0}, {150, 100, 249, 199, 0}}, 0.85, cv::INTER_AREA, 80);
    ASSERT_EQ(out.boxes.size(), 2u);
    EXPECT_EQ(out.boxes[0].x1, 150);
    EXPECT_EQ(out.landmarks[0][0], 149.0f);
    EXPECT_EQ(out.landmarks[1][0], -1.0f);
  }
  {
    SCOPED_TRACE("nothing passes");
    ScriptedNets nets;
    nets.output_results.push_back(output_result({0.5f}, repeat(0, 4), repeat(0, 10)));
    const auto out = output_stage(nets, black(216, 288), black(480, 640), {{0, 0, 99, 99, 0}}, 0.85,
                                  cv::INTER_AREA, 80);
    EXPECT_TRUE(out.boxes.empty());
    EXPECT_TRUE(out.landmarks.empty());
  }
}

// The landmark is decoded as 100 * l + 10 - 1 and stored as a float. The expectation rounds the
// double result once to float, so an exact match rules out a different rounding path.
TEST(OutputStageTest, LandmarksKeepSinglePrecision) {
  ScriptedNets nets;
  const float l = 0.123456789f;
  nets.output_results.push_back(output_result({0.9f}, repeat(0, 4), repeat(l, 10)));
  const auto out = output_stage(nets, black(216, 288), black(480, 640), {{10, 20, 109, 119, 0}},
                                0.85, cv::INTER_AREA, 80);
  ASSERT_EQ(out.landmarks.size(), 1u);
  EXPECT_EQ(out.landmarks[0][0], static_cast<float>(100.0 * l + 10 - 1));
}

}  // namespace
}  // namespace quorvane::detection
