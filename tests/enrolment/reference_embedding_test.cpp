// The pyramid cascade and the most-central-face embedding of a reference
// image: the pyramid and its feeds, the reading of every kind of file, the
// choice of the face, and whole runs over the stand-in combined graph through
// OpenCV.

#include "enrolment/reference_embedding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/network_runners.h"
#include "detection/cascade_stages.h"
#include "enrolment/reference_cascades.h"
#include "enrolment/reference_image.h"
#include "enrolment/reference_support.h"
#include "imaging/box_crops.h"
#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

using testing::combined_settings;
using testing::squares;

// The face of cell (6, 4) of the second pyramid level of a 200 x 150 image
// searched from 40-pixel faces: its box is (61, 42, 112, 94).
cv::Rect one_face() {
  return testing::face_square(detection::pnet_scales(40, 200, 150, 0.709).at(1), 6, 4);
}

// Formats each box as (x1, y1, x2, y2, score), so a failing count shows what was found.
std::string text(const analysis::Boxes& boxes) {
  std::string out;
  for (const auto& b : boxes)
    out += "(" + std::to_string(b.x1) + ", " + std::to_string(b.y1) + ", " + std::to_string(b.x2) +
           ", " + std::to_string(b.y2) + ", " + std::to_string(b.score) + ") ";
  return out;
}

TEST(PyramidTest, WorkedExampleOf640x480) {
  // The first scale maps the 40-pixel minimum face to 12 pixels, 12 / 40 = 0.3, and each following
  // level multiplies by 0.7.
  const auto scales = detection::pnet_scales(40, 640, 480, 0.7);
  const std::vector<double> want_scales = {0.3, 0.21, 0.147, 0.1029, 0.07203, 0.050421, 0.0352947};
  // Sizes are truncated, not rounded: 640 × 0.21 = 134.4 gives 134 and 480 × 0.21 = 100.8 gives
  // 100; the pyramid stops after 22 x 16 because the next short side, 16.94 × 0.7 ≈ 11.86, is
  // under 12.
  const std::vector<cv::Size> want_sizes = {{192, 144}, {134, 100}, {94, 70}, {65, 49},
                                            {46, 34},   {32, 24},   {22, 16}};
  ASSERT_EQ(scales.size(), want_scales.size());
  for (std::size_t i = 0; i < scales.size(); ++i) {
    // The 1e-9 tolerance allows for rounding in the repeated multiplication.
    EXPECT_NEAR(scales[i], want_scales[i], 1e-9) << i;
    EXPECT_EQ(level_size({640, 480}, scales[i]), want_sizes[i]) << i;
  }
}

TEST(PyramidTest, ShortSideAgainstTheMinimumFace) {
  struct Case {
    int min_face, width, height;
    std::size_t levels;
  };
  // Short side 39 gives 39 × 0.3 = 11.7, under 12, so there is no level; 40 gives exactly 12 and
  // one level, the next being 8.4; which side is short does not matter.
  for (const Case& c : {Case{40, 100, 39, 0}, Case{40, 100, 40, 1}, Case{40, 40, 100, 1}}) {
    const auto scales = detection::pnet_scales(c.min_face, c.width, c.height, 0.7);
    EXPECT_EQ(scales.size(), c.levels) << c.width << " x " << c.height;
    // Only single-level cases have a level whose size can be checked.
    if (c.levels != 1) continue;
    const cv::Size level = level_size({c.width, c.height}, scales[0]);
    EXPECT_EQ(std::min(level.width, level.height), 12) << c.width << " x " << c.height;
  }
}

TEST(PyramidTest, RefusesASizeOrFactorThatWouldNotEnd) {
  // A minimum face of zero or less is refused.
  for (int min_face : {0, -5}) EXPECT_THROW(check_pyramid(min_face, 0.7), std::invalid_argument);
  // Factors outside the open range 0 to 1, NaN included, are refused.
  for (double factor : {0.0, 1.0, 1.5, -0.2, std::nan("")})
    EXPECT_THROW(check_pyramid(40, factor), std::invalid_argument) << factor;
  // The smallest positive minimum face with a halving factor is accepted.
  EXPECT_NO_THROW(check_pyramid(1, 0.5));
}

TEST(PyramidTest, LevelFeedIsNormalisedAndTransposed) {
  // One pixel of each value at a known place of a 20 x 12 R, G, B image.
  cv::Mat image(12, 20, CV_8UC3, cv::Scalar(0, 255, 128));
  // This pixel, at row 3 and column 7, carries 127, 0 and 255 in channels 0, 1 and 2.
  image.at<cv::Vec3b>(3, 7) = {127, 0, 255};
  // Scale 1.0 keeps the 20 x 12 size, so each pixel can be found in the feed.
  const cv::Mat feed = level_feed(image, 1.0);
  ASSERT_EQ(feed.dims, 4);
  EXPECT_EQ(feed.size[0], 1);
  EXPECT_EQ(feed.size[1], 20);  // width before height
  EXPECT_EQ(feed.size[2], 12);
  EXPECT_EQ(feed.size[3], 3);
  const auto at = [&](int x, int y, int c) { return feed.at<double>(cv::Vec4i(0, x, y, c)); };
  // The values fit (v − 127.5) / 128: 0 gives −0.99609375, 255 gives 0.99609375, 128 gives
  // 0.00390625 and 127 gives −0.00390625.
  EXPECT_DOUBLE_EQ(at(0, 0, 0), -0.99609375);
  EXPECT_DOUBLE_EQ(at(0, 0, 1), 0.99609375);
  EXPECT_DOUBLE_EQ(at(0, 0, 2), 0.00390625);
  EXPECT_DOUBLE_EQ(at(7, 3, 0), -0.00390625);  // row 3, column 7
  EXPECT_DOUBLE_EQ(at(7, 3, 2), 0.99609375);
}

class FlexibleCascadeTest : public ::testing::Test {
 protected:
  // Runs the flexible-size cascade on the shared combined session with the tensors and thresholds
  // every test here uses; the last threshold is the output network's pass threshold.
  static ReferenceFaces find(const cv::Mat& bgr, int min_face = 40) {
    return flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
        testing::combined_session(), bgr, min_face, 0.709, testing::combined_cascade_tensors(), 0.6,
        0.7, 0.7);
  }
};

TEST_F(FlexibleCascadeTest, FindsTheBrightSquareThroughEveryLevel) {
  const ReferenceFaces faces = find(squares({200, 150}, {one_face()}));
  ASSERT_EQ(faces.boxes.size(), 1u) << text(faces.boxes);
  ASSERT_EQ(faces.keypoints.size(), 1u);
  const analysis::Box& b = faces.boxes[0];
  EXPECT_NEAR(b.x1, 61, 2);
  EXPECT_NEAR(b.y1, 42, 2);
  EXPECT_NEAR(b.x2, 112, 2);
  EXPECT_NEAR(b.y2, 94, 2);
  // The output network's score for the found face exceeds 0.9.
  EXPECT_GT(b.score, 0.9);
  // Landmarks are fixed fractions of the box the output network saw.
  const auto& k = faces.keypoints[0];
  EXPECT_LT(k[0], k[1]);  // left eye left of the right eye
  EXPECT_LT(k[3], k[4]);
  // The first five landmark values are x coordinates, each within 4 pixels of the box's horizontal
  // span.
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(k[i], b.x1 - 4);
    EXPECT_LT(k[i], b.x2 + 4);
  }
}

TEST_F(FlexibleCascadeTest, NoLevelNoCandidateOrNoPassIsNoFace) {
  // A minimum face of 151 exceeds the 150-pixel short side, so the pyramid has no level.
  EXPECT_TRUE(find(squares({200, 150}, {one_face()}), 151).boxes.empty());  // no level
  EXPECT_TRUE(find(squares({200, 150}, {})).boxes.empty());                 // all dark
  // A pass threshold above every score: the output network passes nothing.
  const auto none = flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
      testing::combined_session(), squares({200, 150}, {one_face()}), 40, 0.709,
      testing::combined_cascade_tensors(), 0.6, 0.7, 1.0);
  EXPECT_TRUE(none.boxes.empty());
  EXPECT_TRUE(none.keypoints.empty());
}

TEST_F(FlexibleCascadeTest, RefusesBadArgumentsBeforeAnyRun) {
  // Records the name of every tensor run, so the test can show that each refusal comes before any
  // network run.
  testing::RecordingSession recording(testing::combined_session());
  const cv::Mat image = squares({200, 150}, {one_face()});
  const auto tensors = testing::combined_cascade_tensors();
  auto without_rnet = tensors;
  // Clearing the refine network's second tensor name leaves the tensor set incomplete.
  without_rnet.brain_bbox_conf_coor_from_rNet[1].clear();
  // A one-channel image is refused; the cascade takes three channels.
  const cv::Mat grey(150, 200, CV_8UC1, cv::Scalar(0));
  EXPECT_THROW(flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
                   recording, image, 0, 0.709, tensors, 0.6, 0.7, 0.7),
               std::invalid_argument);
  EXPECT_THROW(flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
                   recording, image, 40, 1.0, tensors, 0.6, 0.7, 0.7),
               std::invalid_argument);
  EXPECT_THROW(flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
                   recording, image, 40, 0.709, without_rnet, 0.6, 0.7, 0.7),
               std::invalid_argument);
  EXPECT_THROW(flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
                   recording, grey, 40, 0.709, tensors, 0.6, 0.7, 0.7),
               std::invalid_argument);
  EXPECT_TRUE(recording.runs.empty());
}

TEST(FaceChoiceTest, CentredSmallFaceBeatsALargeOneAside) {
  struct Case {
    const char* label;
    analysis::Boxes boxes;
    cv::Size image;
    std::size_t chosen;
  };
  // The centred box has its centre at (48, 24), the centre of the 96 x 48 image; the aside box is
  // larger and scores higher, but its centre lies 20 pixels to the right.
  const analysis::Box centred{41, 17, 55, 31, 0.9}, aside{54, 10, 82, 38, 0.99};
  // The labelled values fit box area less twice the squared distance from box centre to image
  // centre: 14 × 14 − 0 = 196 and 28 × 28 − 2 × 20² = −16; in 100 x 100, A gives 1600 − 2 × 800 =
  // 0 and B 400 − 0 = 400; scores do not decide.
  const Case cases[] = {
      {"centred first (196 against -16)", {centred, aside}, {96, 48}, 0},
      {"centred second", {aside, centred}, {96, 48}, 1},
      {"equal values: the first", {{10, 10, 20, 20, 0.5}, {76, 28, 86, 38, 0.9}}, {96, 48}, 0},
      {"100 x 100: B (400) over A (0)", {{10, 10, 50, 50, 1}, {40, 40, 60, 60, 1}}, {100, 100}, 1},
  };
  // The result is the chosen box's index in the list.
  for (const Case& c : cases) EXPECT_EQ(most_centered_face(c.boxes, c.image), c.chosen) << c.label;
}

// Files of each kind the reader meets, written in the test.
class ReadImageTest : public ::testing::Test {
 protected:
  // OpenCV picks the format from the file's extension; a failed write fails the test.
  std::string write(const std::string& name, const cv::Mat& image) {
    const auto path = (dir_ / name).string();
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }
  // Lines go into lines_, so each test can check exactly what the reader reported.
  std::optional<cv::Mat> read(const std::string& path, bool include_BW_images) {
    return read_reference_image(path, include_BW_images,
                                [&](std::string line) { lines_.push_back(std::move(line)); });
  }
  testing::TempDir dir_;
  std::vector<std::string> lines_;
};

TEST_F(ReadImageTest, UsableFilesComeAsThreeChannelsOfEightBits) {
  // The square covers columns and rows 5 to 14, so pixel (0, 0) is background and reads 0, 0, 0.
  const cv::Mat colour = squares({40, 30}, {{5, 5, 10, 10}}, {10, 20, 30});
  const cv::Mat grey(30, 40, CV_8UC1, cv::Scalar(77));
  // Alpha 200 over channel values 1, 2 and 3: reading drops the alpha and keeps the three colour
  // values.
  cv::Mat rgba(30, 40, CV_8UC4, cv::Scalar(1, 2, 3, 200));
  struct Case {
    std::string file;
    bool include_BW;
    cv::Vec3b pixel;  // B, G, R at (0, 0)
  };
  // The grey file is read only with include_BW set, and comes back with equal B, G and R; the
  // alpha files read with or without it.
  const Case cases[] = {{write("colour.png", colour), false, {0, 0, 0}},
                        {write("grey.png", grey), true, {77, 77, 77}},
                        {write("alpha.png", rgba), false, {1, 2, 3}},
                        {write("alpha2.png", rgba), true, {1, 2, 3}}};
  for (const Case& c : cases) {
    const auto image = read(c.file, c.include_BW);
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(image->type(), CV_8UC3) << c.file;
    EXPECT_EQ(image->size(), cv::Size(40, 30)) << c.file;
    EXPECT_EQ(image->at<cv::Vec3b>(0, 0), c.pixel) << c.file;
  }
  // None of these reads reports a line.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ReadImageTest, RefusedFilesGetTheirLine) {
  const std::string grey = write("grey.png", cv::Mat(30, 40, CV_8UC1, cv::Scalar(7)));
  // Three channels of 16 bits are refused like one channel of 8: the reader takes 24 bits per
  // pixel only.
  const std::string deep = write("deep.png", cv::Mat(30, 40, CV_16UC3, cv::Scalar(60000)));
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", squares({64, 48}, {{5, 5, 30, 30}}), jpeg);
  const std::string cut = (dir_ / "cut.jpg").string();
  // The temporary stream closes at the end of the statement, so the half-length file is complete
  // on disk before it is read.
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()),
             static_cast<std::streamsize>(jpeg.size() / 2));
  const std::string text = (dir_ / "text.png").string();
  // Plain text under an image's extension.
  std::ofstream(text) << "not an image";
  const std::string missing = (dir_ / "missing.png").string();

  struct Case {
    std::string file;
    std::string line;
  };
  const Case cases[] = {
      {grey, "Error during reading image " + grey + " as it is not 24bits:"},
      {deep, "Error during reading image " + deep + " as it is not 24bits:"},
      {cut, "Error during reading image " + cut + ".:the JPEG data ends early"},
      {text,
       "Error during reading image " + text + ".:the file is not an image that can be decoded"},
      {missing, "Error during reading image " + missing + ".:No such file or directory"},
  };
  // lines_ is cleared for each case, so each refusal is shown to report exactly one line.
  for (const Case& c : cases) {
    lines_.clear();
    EXPECT_FALSE(read(c.file, false)) << c.file;
    EXPECT_EQ(lines_, std::vector<std::string>{c.line});
  }
  // The whole JPEG reads.
  const std::string whole = (dir_ / "whole.jpg").string();
  // Writing the full bytes shows the cut file fails only because it is short.
  std::ofstream(whole, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  lines_.clear();
  EXPECT_TRUE(read(whole, false));
  EXPECT_TRUE(lines_.empty());
}

// Whole runs of the most-central-face embedding over the stand-in graph.
class ReferenceEmbeddingTest : public ::testing::Test {
 protected:
  // A file with one face: a square of (blue, green, red) `colour`.
  std::string face_file(cv::Scalar colour = cv::Scalar::all(255)) {
    // Every call writes the same path, so a later call replaces the earlier file.
    const auto path = (dir_ / "face.png").string();
    EXPECT_TRUE(cv::imwrite(path, squares({200, 150}, {one_face()}, colour)));
    return path;
  }
  ReferenceFaceData embed(const std::string& file, const ReferenceEmbeddingSettings& s,
                          analysis::GraphSession* sess = nullptr) {
    // Uses the given session, or the shared combined one when none is given; lines go to info_.
    return generate_embedding_of_most_centered_face_image_flexibleInputPSize(
        file, sess ? *sess : testing::combined_session(), s, info_, EMBBEDING_DECODE_KEY);
  }
  // A failed run leaves all four embeddings absent and the sample empty.
  static bool failed(const ReferenceFaceData& d) {
    return !d.heavy_enet_embedding && !d.heavy_fnet_embedding && !d.lite_enet_embedding &&
           !d.lite_fnet_embedding && d.sample_image_RBG_YXC_uint8.empty();
  }
  testing::TempDir dir_;
  runtime::Queue<std::string> info_;
};

TEST_F(ReferenceEmbeddingTest, EmbedsTheFaceWithFourNetworksInTheirOrder) {
  testing::RecordingSession recording(testing::combined_session());
  const auto s = combined_settings();
  const ReferenceFaceData d = embed(face_file({200, 230, 255}), s, &recording);
  ASSERT_TRUE(d.found());
  for (const auto* e : {&d.heavy_enet_embedding, &d.heavy_fnet_embedding, &d.lite_enet_embedding,
                        &d.lite_fnet_embedding}) {
    ASSERT_TRUE(e->has_value());
    EXPECT_EQ((*e)->size(), 128u);
  }
  // Different networks, different values.
  EXPECT_NE(*d.heavy_fnet_embedding, *d.lite_fnet_embedding);
  EXPECT_NE(*d.heavy_enet_embedding, *d.heavy_fnet_embedding);
  // The sample is square and in R, G, B order: the middle is the square's colour.
  ASSERT_EQ(d.sample_image_RBG_YXC_uint8.type(), CV_8UC3);
  EXPECT_EQ(d.sample_image_RBG_YXC_uint8.size(), cv::Size(112, 112));
  // The centre pixel (56, 56) lies inside the square, so it reads 255, 230, 200, the file's blue,
  // green, red reversed.
  EXPECT_EQ(d.sample_image_RBG_YXC_uint8.at<cv::Vec3b>(56, 56), cv::Vec3b(255, 230, 200));
  // The cascade's levels, refine, output, then mouth, heavy E, lite E, heavy F, lite F.
  ASSERT_GE(recording.runs.size(), 7u);
  // The last seven runs are the refine and output networks then the five face networks; every run
  // before them must be the level network, however many levels there are.
  const std::vector<std::string> tail(recording.runs.end() - 7, recording.runs.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"tjme:0", "tin:0", "olker:0", "miw:0", "vyue:0",
                                            "fgg:0", "gtrh:0"}));
  for (auto it = recording.runs.begin(); it != recording.runs.end() - 7; ++it)
    EXPECT_EQ(*it, "mumyw:0");
  // A successful run posts no line.
  EXPECT_TRUE(info_.take_all().empty());
}

TEST_F(ReferenceEmbeddingTest, EmbeddingsAreTheNetworksOnTheCropsUnscrambled) {
  auto s = combined_settings();
  s.g_rotate_eyes_only_images = false;  // the margined rectangle, so the crop is known
  const std::string file = face_file();
  const ReferenceFaceData d = embed(file, s);
  ASSERT_TRUE(d.found());
  // Recompute the heavy full-face embedding from the found face's crop.
  const cv::Mat bgr = cv::imread(file);
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  // Rerunning the cascade with the same settings must find the same single face.
  const ReferenceFaces faces = flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
      testing::combined_session(), bgr, s.min_face_size, s.scale_factor_for_pnet, s.cascade, 0.6,
      0.7, 0.7);
  ASSERT_EQ(faces.boxes.size(), 1u);
  const auto& b = faces.boxes[0];
  const std::array<double, 4> box{b.x1, b.y1, b.x2, b.y2};
  // The heavy full-face network's crop: the box expanded or reduced by the settings' margins, then
  // resized to that network's input size.
  const cv::Mat crop = imaging::get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
      rgb, box, s.top_margin_ratio_for_input_to_fnet, s.btm_margin_ratio_for_input_to_fnet,
      s.leftRight_margin_ratio_for_input_to_fnet, s.fnet_in_img_width, s.fnet_in_img_height, 3);
  // fghr:0 and fgg:0 are the heavy full-face network's input and output, run with the same decode
  // key as the call under test.
  const cv::Mat want = analysis::E_F_net_with_decryption({crop}, testing::combined_session(),
                                                         "fghr:0", "fgg:0", EMBBEDING_DECODE_KEY);
  ASSERT_EQ(want.cols, 128);
  // Compared exactly rather than within a tolerance, so any difference in crop or decoding shows.
  for (int i = 0; i < 128; ++i)
    EXPECT_DOUBLE_EQ((*d.heavy_fnet_embedding)[i], want.at<double>(0, i));
  // With eye rotation off, the heavy E embedding is still produced.
  EXPECT_TRUE(d.heavy_enet_embedding.has_value());
}

TEST_F(ReferenceEmbeddingTest, MouthChecksAndNoFaceFailWithoutALine) {
  struct Case {
    const char* label;
    int minimum_mouth_dim;
    double mouth_threshold;
    bool found;
  };
  // The stand-in's mouth score is the crop's mean brightness: 1 on white.
  const Case cases[] = {
      {"mouth wide enough, visible", 18, 0.85, true},
      {"mouth narrower than the minimum", 200, 0.85, false},
      {"mouth score below the threshold", 18, 1.01, false},
  };
  // One file serves all cases; only the mouth settings change.
  const std::string file = face_file();
  for (const Case& c : cases) {
    // A fresh recording per case, so its runs show whether the mouth network ran in that case.
    testing::RecordingSession recording(testing::combined_session());
    auto s = combined_settings();
    s.minimum_mouth_dim_for_mouth_detection = c.minimum_mouth_dim;
    s.threshold_for_mouth_detection = c.mouth_threshold;
    const ReferenceFaceData d = embed(file, s, &recording);
    EXPECT_EQ(d.found(), c.found) << c.label;
    if (!c.found) {
      EXPECT_TRUE(failed(d)) << c.label;
    }
    // olker:0 is the mouth network's output: it runs when the mouth is at least the minimum width
    // and is skipped at 200, so the 1.01 case fails on its score after running.
    const bool mouth_ran = std::count(recording.runs.begin(), recording.runs.end(), "olker:0") > 0;
    EXPECT_EQ(mouth_ran, c.minimum_mouth_dim < 200) << c.label;
  }
  // A scene with no squares gives no face.
  const auto dark = (dir_ / "dark.png").string();
  cv::imwrite(dark, squares({200, 150}, {}));
  EXPECT_TRUE(failed(embed(dark, combined_settings())));
  // Neither a mouth refusal nor a missing face posts a line.
  EXPECT_TRUE(info_.take_all().empty());
}

TEST_F(ReferenceEmbeddingTest, LandmarksAreCutTowardZeroBeforeUse) {
  // A white image and a face box over it, landmarks placed by hand.
  const cv::Mat rgb(150, 200, CV_8UC3, cv::Scalar::all(255));
  // A 72 x 72 box inside the white image, so every crop is white.
  const analysis::Box box{50, 30, 122, 102, 0.99};
  const auto s = combined_settings();  // minimum mouth width 18
  struct Case {
    const char* label;
    // Ten values, the x values first and then the y; indices 0 and 1 are the eyes and 3 and 4 the
    // mouth corners.
    detection::SmallLandmarks keypoints;
    bool found, eye_region;
  };
  const Case cases[] = {
      // Mouth corners 70.9 and 88.8: cut to 70 and 88, 18 wide (17.9 uncut).
      {"mouth 17.9 wide uncut, 18 once cut",
       {75, 95, 86, 70.9f, 88.8f, 55, 55, 70, 85, 85},
       true,
       true},
      {"mouth 17 wide", {75, 95, 86, 71, 88, 55, 55, 70, 85, 85}, false, false},
      // Eyes at 80.2 and 80.9 share the x 80: no levelled eye crop.
      {"eyes on one whole x", {80.2f, 80.9f, 86, 60, 100, 55, 65, 70, 85, 85}, true, false},
  };
  for (const Case& c : cases) {
    // Calls the embedding step directly with the given box and landmarks, without the cascade.
    const ReferenceFaceData d = embed_reference_face(
        rgb, box, c.keypoints, testing::combined_session(), s, EMBBEDING_DECODE_KEY);
    // found follows the mouth width, and the eye embeddings also need the eyes on different whole
    // x values; the lite F embedding and the sample follow found.
    EXPECT_EQ(d.found(), c.found) << c.label;
    EXPECT_EQ(d.heavy_enet_embedding.has_value(), c.eye_region) << c.label;
    EXPECT_EQ(d.lite_enet_embedding.has_value(), c.eye_region) << c.label;
    EXPECT_EQ(d.lite_fnet_embedding.has_value(), c.found) << c.label;
    EXPECT_EQ(!d.sample_image_RBG_YXC_uint8.empty(), c.found) << c.label;
  }
}

TEST_F(ReferenceEmbeddingTest, UnusableFilesGiveALineAndTheFailureResult) {
  const std::string grey = (dir_ / "grey.png").string();
  cv::Mat grey_face;
  // Converting the face scene to grey gives a one-channel file.
  cv::cvtColor(squares({200, 150}, {one_face()}), grey_face, cv::COLOR_BGR2GRAY);
  cv::imwrite(grey, grey_face);
  const std::string missing = (dir_ / "none.png").string();

  auto s = combined_settings();
  // With include_BW_images off, both files fail, and each posts one line, in call order.
  EXPECT_TRUE(failed(embed(grey, s)));
  EXPECT_TRUE(failed(embed(missing, s)));
  const auto lines = info_.take_all();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Error during reading image " + grey + " as it is not 24bits:");
  EXPECT_EQ(lines[1], "Error during reading image " + missing + ".:No such file or directory");
  // Read as colour, the grey file's face is found.
  s.include_BW_images = true;
  EXPECT_TRUE(embed(grey, s).found());
  // Settings the cascade refuses are refused before the file is read.
  s.scale_factor_for_pnet = 1.0;
  EXPECT_THROW(embed(missing, s), std::invalid_argument);
  EXPECT_TRUE(info_.take_all().empty());
}

}  // namespace
}  // namespace quorvane::enrolment
