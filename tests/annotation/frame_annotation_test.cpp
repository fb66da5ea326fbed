/*
 * Checks get_custom_drawn_on_image_np pixel for pixel: each test draws boxes, labels, gauges,
 * guides and corner labels on a blank frame, then rebuilds the expected frame by hand with OpenCV
 * and the frame_test_support helpers and compares the two with same_pixels. The fixture writes the
 * default settings once in its constructor, and tests override single keys before drawing. Many
 * tests first assert measured text sizes, so that the hard-coded coordinates in the expected
 * frames are tied to the font metrics they were worked out from. Failure cases check that nothing
 * is drawn, that the failure text names the cause on one line, and that the frame is unchanged.
 */
#include "annotation/frame_annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "annotation/frame_test_support.h"
#include "pipeline/settings_defaults.h"
#include "quorvane/constants.h"

namespace quorvane::annotation {
namespace {

using namespace testing;
using pipeline::FaceIdentification;

// Marks the face refreshed and leaves its landmarks at their default, so tests that need other
// values change the returned copy.
FaceIdentification face(std::string id, double conf, bool passed, bool enet = false) {
  FaceIdentification f;
  f.faceID = std::move(id);
  f.isRefreshed = true;
  f.confPercent = conf;
  f.dimCheckResult = passed;
  f.isEnet = enet;
  return f;
}

// Uses SPECIAL_KEY_FOR_UNREGISTERED as the id with confidence 0; BoxColours shows such a face gets
// a white box when it passed.
FaceIdentification unregistered(bool passed = true) {
  return face(std::string(SPECIAL_KEY_FOR_UNREGISTERED), 0.0, passed);
}

class FrameAnnotation : public ::testing::Test {
 protected:
  // Runs before any test body, so every later settings.set or set_all overrides a default rather
  // than adding to an empty store.
  FrameAnnotation() {
    pipeline::write_settings_defaults(settings, video_requests, "10000000abcdef12",
                                      std::vector<std::uint8_t>(32, 7));
  }

  // Announces exactly as many faces as there are boxes; only the malformed-input case calls the
  // drawer directly to announce more. The fps 12.34 appears as "12.3fps" in the expected frames.
  DrawOutcome draw(int image_type, cv::Mat& frame, const std::vector<BoxRow>& boxes,
                   const std::vector<FaceIdentification>& faces, double fps = 12.34) {
    return get_custom_drawn_on_image_np(settings, image_type, static_cast<int>(boxes.size()), frame,
                                        boxes, faces, fps, g, stereo);
  }

  // The same value goes to every key in turn; nothing is validated here, so a wrong key simply
  // adds a new entry.
  void set_all(std::initializer_list<const char*> keys, runtime::Value value) {
    for (const char* key : keys) settings.set(key, value);
  }

  runtime::SettingsStore settings;
  runtime::SettingsStore video_requests;
  DrawingSettings g;  // as the service ships them
  // Read only on stereo frames: the last test sets a left index on a frame of another type and
  // expects no gauge.
  pipeline::StereoMeasurements stereo;
};

// If the font metrics change, these asserts stop the test before the pixel comparison, since every
// coordinate below was derived from them.
TEST_F(FrameAnnotation, MonoFrameWithIdentifiedUnidentifiedAndFailedFaces) {
  ASSERT_EQ(measured("Marianne", 0.4), cv::Size(57, 9));
  ASSERT_EQ(measured("Bernhard", 0.4), cv::Size(57, 9));
  ASSERT_EQ(measured("97.5000000000%", 0.3), cv::Size(83, 7));
  ASSERT_EQ(measured("97.5000000000", 0.3), cv::Size(76, 7));
  ASSERT_EQ(measured("88.1234567890", 0.3), cv::Size(76, 7));
  ASSERT_EQ(measured("HTD555(STD)", 0.6), cv::Size(123, 14));
  ASSERT_EQ(measured("12.3fps", 0.6), cv::Size(72, 14));
  ASSERT_EQ(measured("MONO_PICAM", 0.6), cv::Size(121, 14));

  cv::Mat frame = blank_frame(640, 480);
  // Fractional coordinates are truncated when drawn: 100.9, 120.2, 180.99, 220.5 become the 100,
  // 120, 180, 220 of the expected rectangle.
  const std::vector<BoxRow> boxes = {
      {100.9, 120.2, 180.99, 220.5, 0.99}, {300, 150, 380, 260, 0.9}, {450, 200, 530, 300, 0.9}};
  // One face of each kind: passed (green box with labels), unregistered (white box, no labels) and
  // failed (red box, still labelled).
  const std::vector<FaceIdentification> faces = {face("Marianne", 97.5, true), unregistered(),
                                                 face("Bernhard", 88.123456789012, false)};
  const DrawOutcome outcome = draw(eImageType_MONO, frame, boxes, faces);
  ASSERT_TRUE(outcome.drawn) << outcome.failure;

  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {100, 120}, {180, 220}, kGreen, 2);
  // The name is centred under the box: width 80 minus text width 57 is 23, halved to 11, so x 111;
  // its baseline is the box bottom 220 plus height 9, on a strip from 220 to 231.
  text_on_strip(expected, "Marianne", {111, 229}, {100, 220}, {180, 231}, 0.4, kDark, kWhite);
  // Confidence uses ten decimals and no percent sign: baseline 2 above the box top at y 118,
  // starting 2 in at x 102, on a strip reaching up from 120 to 111.
  text_on_strip(expected, "97.5000000000", {102, 118}, {100, 120}, {180, 111}, 0.3, kDark, kWhite);
  cv::rectangle(expected, {300, 150}, {380, 260}, kWhite, 2);
  cv::rectangle(expected, {450, 200}, {530, 300}, kRed, 2);
  text_on_strip(expected, "Bernhard", {461, 309}, {450, 300}, {530, 311}, 0.4, kDark, kWhite);
  // 88.123456789012 keeps ten decimals, 88.1234567890.
  text_on_strip(expected, "88.1234567890", {452, 198}, {450, 200}, {530, 191}, 0.3, kDark, kWhite);
  text_on_strip(expected, "HTD555(STD)", {0, 477}, {0, 461}, {123, 480}, 0.6, kBlack, kWhite);
  // The fps label is right-aligned: 640 minus its width 72 gives x 568.
  text_on_strip(expected, "12.3fps", {568, 477}, {568, 463}, {640, 479}, 0.6, kBlack, kWhite);
  text_on_strip(expected, "MONO_PICAM", {0, 14}, {0, 0}, {119, 16}, 0.6, kBlack, kWhite);
  EXPECT_TRUE(same_pixels(frame, expected));
}

// Boxes 0 and 2 are the left and right camera's faces; box 1 belongs to neither and is expected
// without labels or gauge.
TEST_F(FrameAnnotation, StereoFrameWithGaugesAndMeasurements) {
  ASSERT_EQ(measured("23", 0.4), cv::Size(17, 9));
  ASSERT_EQ(measured("-35", 0.4), cv::Size(27, 9));
  ASSERT_EQ(measured("D_<:-59", 0.6), cv::Size(84, 14));
  ASSERT_EQ(measured("D_W:12%", 0.6), cv::Size(83, 14));
  ASSERT_EQ(measured("D_H:49%", 0.6), cv::Size(82, 14));
  ASSERT_EQ(measured("USB", 0.6), cv::Size(39, 14));
  ASSERT_EQ(measured("PICAM", 0.6), cv::Size(56, 14));

  stereo.stereo_cam_left_bbox_index = 0;
  stereo.stereo_cam_right_bbox_index = 2;
  // Values are cut towards zero in the labels: 23.7 shows as 23, -35.9 as -35, -59.6 as -59, 12.5
  // as 12% and 49.9 as 49%.
  stereo.stereo_cam_left_bbox_face_angle = 23.7;
  stereo.stereo_cam_right_bbox_face_angle = -35.9;
  stereo.stereo_cam_delta_face_angle = -59.6;
  stereo.stereo_cam_delta_bbox_width_percentage = 12.5;
  stereo.stereo_cam_delta_bbox_height_percentage = 49.9;
  // The failed face-angle test draws its row red; the two passed rows are blue.
  stereo.stereo_cam_passed_delta_face_angle_test = false;
  stereo.stereo_cam_passed_delta_width_test = true;
  stereo.stereo_cam_passed_delta_height_test = true;

  cv::Mat frame = blank_frame(640, 320);
  const std::vector<BoxRow> boxes = {
      {100, 80, 180, 160, 0.9}, {30, 200, 70, 240, 0.9}, {420, 90, 500, 170, 0.9}};
  const std::vector<FaceIdentification> faces = {face("Marianne", 97.5, true), unregistered(),
                                                 unregistered()};
  const DrawOutcome outcome = draw(eImageType_STEREO, frame, boxes, faces);
  ASSERT_TRUE(outcome.drawn) << outcome.failure;

  cv::Mat expected = blank_frame(640, 320);
  // The left camera's face: box, gauge right of it, labels.
  cv::rectangle(expected, {100, 80}, {180, 160}, kGreen, 2);
  // The left gauge sits 22 pixels right of the box (180 + 22 = 202) and a radius below its top (80
  // + 20 = 100); the white sector starts at 270 degrees and runs the angle, 270 + 23 = 293.
  cv::circle(expected, {202, 100}, 20, kGrey, -1);
  cv::ellipse(expected, {202, 100}, {20, 20}, 0, 270, 293, kWhite, -1);
  // Text centred on the gauge: 202 minus half of width 17 is 194, and y is centre 100 plus 5 plus
  // height 9, 114.
  cv::putText(expected, "23", {194, 114}, kSimplex, 0.4, kWhite, 1);
  text_on_strip(expected, "Marianne", {111, 169}, {100, 160}, {180, 171}, 0.4, kDark, kWhite);
  text_on_strip(expected, "97.5000000000", {102, 78}, {100, 80}, {180, 71}, 0.3, kDark, kWhite);
  // The unpaired face gets nothing; the right camera's face its box and a gauge left of it.
  cv::rectangle(expected, {420, 90}, {500, 170}, kWhite, 2);
  // The right gauge is 22 pixels left of its box (420 - 22 = 398) and its sector runs backwards
  // for the negative angle, 270 - 35 = 235.
  cv::circle(expected, {398, 110}, 20, kGrey, -1);
  cv::ellipse(expected, {398, 110}, {20, 20}, 0, 270, 235, kWhite, -1);
  cv::putText(expected, "-35", {385, 124}, kSimplex, 0.4, kWhite, 1);
  camid_label(expected, "HTD555(STD)");
  fps_label(expected, "12.3fps");
  // The measurement column: placed by the face-angle text, 84 wide and 14 high.
  for (auto [top, bottom] : {std::pair{266, 285}, {283, 302}, {300, 319}})
    cv::rectangle(expected, {278, top}, {360, bottom}, kWhite, cv::FILLED);
  cv::putText(expected, "D_<:-59", {278, 280}, kSimplex, 0.6, kRed, 1);
  cv::putText(expected, "D_W:12%", {278, 297}, kSimplex, 0.6, kBlue, 1);
  cv::putText(expected, "D_H:49%", {278, 314}, kSimplex, 0.6, kBlue, 1);
  // Each camera half of the stereo frame gets its own type label, at x 0 and x 320.
  text_on_strip(expected, "USB", {0, 14}, {0, 0}, {37, 16}, 0.6, kBlack, kWhite);
  text_on_strip(expected, "PICAM", {320, 14}, {320, 0}, {374, 16}, 0.6, kBlack, kWhite);
  EXPECT_TRUE(same_pixels(frame, expected));
}

// With ehegh on and ooajy, hxdwp and iecuo off, the expected frame holds only the box, two yellow
// guide rectangles and a white border 3 pixels inside the frame.
TEST_F(FrameAnnotation, MonoGuidesAndWindow) {
  set_all({"ehegh"}, true);
  set_all({"ooajy", "hxdwp", "iecuo"}, false);
  cv::Mat frame = blank_frame(640, 480);
  const DrawOutcome outcome =
      draw(eImageType_MONO, frame, {{100, 120, 181, 220, 0.9}}, {unregistered()});
  ASSERT_TRUE(outcome.drawn) << outcome.failure;

  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {100, 120}, {181, 220}, kWhite, 2);
  cv::rectangle(expected, {116, 146}, {165, 194}, kYellow, 1);
  cv::rectangle(expected, {0, 0}, {380, 410}, kYellow, 1);
  cv::rectangle(expected, {3, 3}, {637, 477}, kWhite, 1);
  EXPECT_TRUE(same_pixels(frame, expected));
}

TEST_F(FrameAnnotation, StereoGuidesUseEachCamerasLimitsAndWindows) {
  set_all({"ehegh"}, true);
  set_all({"ooajy", "hxdwp", "iecuo"}, false);
  // The right camera's limits differ from the left one's.
  set_all({"ojsox", "ialai"}, 60);
  // Both yellow squares of the right face are centred on its box centre (460, 130): side 60 gives
  // 430..490 by 100..160, side 200 gives 360..560 by 30..230.
  set_all({"dxhrv", "whvmd"}, 200);
  stereo.stereo_cam_left_bbox_index = 0;
  stereo.stereo_cam_right_bbox_index = 1;
  cv::Mat frame = blank_frame(640, 320);
  const DrawOutcome outcome =
      draw(eImageType_STEREO, frame, {{100, 80, 180, 160, 0.9}, {420, 90, 500, 170, 0.9}},
           {unregistered(), unregistered()});
  ASSERT_TRUE(outcome.drawn) << outcome.failure;

  cv::Mat expected = blank_frame(640, 320);
  cv::rectangle(expected, {100, 80}, {180, 160}, kWhite, 2);
  // The left face's squares are centred on (140, 120); the larger one would reach past the frame's
  // corner and stops at 0.
  cv::rectangle(expected, {116, 96}, {164, 144}, kYellow, 1);
  cv::rectangle(expected, {0, 0}, {300, 280}, kYellow, 1);
  cv::rectangle(expected, {420, 90}, {500, 170}, kWhite, 2);
  cv::rectangle(expected, {430, 100}, {490, 160}, kYellow, 1);
  cv::rectangle(expected, {360, 30}, {560, 230}, kYellow, 1);
  // On a stereo frame the white border is drawn 3 pixels inside each 320-wide half rather than
  // around the whole frame.
  cv::rectangle(expected, {3, 3}, {317, 317}, kWhite, 1);
  cv::rectangle(expected, {323, 3}, {637, 317}, kWhite, 1);
  EXPECT_TRUE(same_pixels(frame, expected));
}

// The first frame is drawn with the shipped values; the second must match it exactly after the
// three keys are rewritten as 48.9, "48" and " 480 ".
TEST_F(FrameAnnotation, LimitsGivenAsFractionOrTextActAsWholePixels) {
  set_all({"ehegh"}, true);
  cv::Mat shipped = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, shipped, {{100, 120, 181, 220, 0.9}}, {unregistered()}).drawn);
  settings.set("hupjh", 48.9);
  settings.set("apxcn", "48");
  settings.set("zauze", " 480 ");
  cv::Mat converted = blank_frame(640, 480);
  const DrawOutcome outcome =
      draw(eImageType_MONO, converted, {{100, 120, 181, 220, 0.9}}, {unregistered()});
  ASSERT_TRUE(outcome.drawn) << outcome.failure;
  EXPECT_TRUE(same_pixels(converted, shipped));
}

// Turning these five keys off leaves only the coloured boxes.
TEST_F(FrameAnnotation, LabelsOffLeaveOnlyTheBoxes) {
  set_all({"yjaet", "zuvmo", "ooajy", "hxdwp", "iecuo"}, false);
  const std::vector<BoxRow> boxes = {
      {100, 120, 180, 220, 0.9}, {300, 150, 380, 260, 0.9}, {450, 200, 530, 300, 0.9}};
  const std::vector<FaceIdentification> faces = {face("Marianne", 97.5, true), unregistered(),
                                                 face("Bernhard", 88.1, false)};
  cv::Mat frame = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, frame, boxes, faces).drawn);
  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {100, 120}, {180, 220}, kGreen, 2);
  cv::rectangle(expected, {300, 150}, {380, 260}, kWhite, 2);
  cv::rectangle(expected, {450, 200}, {530, 300}, kRed, 2);
  EXPECT_TRUE(same_pixels(frame, expected));

  // With ionlb off as well, not even the boxes are drawn.
  settings.set("ionlb", false);
  cv::Mat untouched = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, untouched, boxes, faces).drawn);
  EXPECT_TRUE(same_pixels(untouched, blank_frame(640, 480)));
}

TEST_F(FrameAnnotation, MultiByteLabelLongerThanItsBoxLosesWholeCharacters) {
  // Three Greek letters fit a box 51 pixels wide, four do not; three and the
  // first byte of the fourth would fit too.
  ASSERT_EQ(measured("Ελέ", 0.4), cv::Size(44, 9));
  ASSERT_EQ(measured("Ελέν", 0.4), cv::Size(59, 9));
  ASSERT_EQ(measured("Ελέ\xce", 0.4), cv::Size(51, 9));
  set_all({"zuvmo", "ooajy", "hxdwp", "iecuo"}, false);
  cv::Mat frame = blank_frame(640, 480);
  // Box width 51 holds "Ελέ" (44) but not "Ελέν" (59), so the long name is cut to three letters,
  // centred at 100 + (51 - 44) / 2 = 103 with baseline 160 + 9.
  const DrawOutcome outcome = draw(eImageType_MONO, frame, {{100, 100, 151, 160, 0.9}},
                                   {face("Ελένη Παπαδοπούλου", 90.0, true)});
  ASSERT_TRUE(outcome.drawn) << outcome.failure;
  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {100, 100}, {151, 160}, kGreen, 2);
  text_on_strip(expected, "Ελέ", {103, 169}, {100, 160}, {151, 171}, 0.4, kDark, kWhite);
  EXPECT_TRUE(same_pixels(frame, expected));
}

TEST_F(FrameAnnotation, LabelOnABoxWithoutWidthEndsAtTheEmptyText) {
  set_all({"zuvmo", "ooajy", "hxdwp", "iecuo", "ionlb"}, false);
  const cv::Size empty = measured("", 0.4);
  ASSERT_GT(empty.width, 0);  // so shortening alone would never get below a width of 0
  cv::Mat frame = blank_frame(640, 480);
  // One box is 0 wide and one runs from x 150 back to x 100; shortening stops at the empty text,
  // which is drawn anyway.
  const DrawOutcome outcome =
      draw(eImageType_MONO, frame, {{100, 100, 100, 150, 0.9}, {150, 100, 100, 150, 0.9}},
           {face("Marianne", 90.0, true), face("Bernhard", 90.0, true)});
  ASSERT_TRUE(outcome.drawn) << outcome.failure;

  cv::Mat expected = blank_frame(640, 480);
  text_on_strip(expected, "", {100 - empty.width / 2, 150 + empty.height}, {100, 150},
                {100, 150 + empty.height + 2}, 0.4, kDark, kWhite);
  // Width -50: the empty text is centred on the reversed box.
  text_on_strip(expected, "", {150 - (empty.width + 50) / 2, 150 + empty.height}, {150, 150},
                {100, 150 + empty.height + 2}, 0.4, kDark, kWhite);
  EXPECT_TRUE(same_pixels(frame, expected));
}

// Right index and the remaining values keep their defaults; only the NaN and infinite values go
// through the -1 rule.
TEST_F(FrameAnnotation, StereoValuesThatAreNotFiniteAreDrawnAsMinusOne) {
  set_all({"ooajy", "hxdwp"}, false);
  stereo.stereo_cam_left_bbox_index = 0;
  stereo.stereo_cam_left_bbox_face_angle = kNaN;
  stereo.stereo_cam_delta_face_angle = kInf;
  stereo.stereo_cam_delta_bbox_width_percentage = -kInf;
  stereo.stereo_cam_delta_bbox_height_percentage = kNaN;
  cv::Mat frame = blank_frame(640, 320);
  const DrawOutcome outcome =
      draw(eImageType_STEREO, frame, {{100, 80, 180, 160, 0.9}}, {unregistered()});
  ASSERT_TRUE(outcome.drawn) << outcome.failure;

  cv::Mat expected = blank_frame(640, 320);
  cv::rectangle(expected, {100, 80}, {180, 160}, kWhite, 2);
  cv::circle(expected, {202, 100}, 20, kGrey, -1);
  // The sector runs from 270 to 269 degrees, the -1 angle.
  cv::ellipse(expected, {202, 100}, {20, 20}, 0, 270, 269, kWhite, -1);
  const cv::Size angle = measured("-1", 0.4);
  // Same centring rule that put "23" at (194, 114): half the text width left of the centre, 5 plus
  // the text height below it.
  cv::putText(expected, "-1", {202 - angle.width / 2, 105 + angle.height}, kSimplex, 0.4, kWhite,
              1);
  const std::string rows[3] = {"D_<:-1", "D_W:-1%", "D_H:-1%"};
  int widest = 0;
  for (const auto& row : rows) widest = std::max(widest, measured(row, 0.6).width);
  const cv::Size first = measured(rows[0], 0.6);
  // The column is centred by the first row's width, while every strip is as wide as the widest row
  // minus 2.
  const int left = (640 - first.width) / 2;
  for (int i = 0; i < 3; ++i) {
    const int top = 320 - (3 - i) * (first.height + 3) - 3;
    cv::rectangle(expected, {left, top},
                  {left + widest - 2, top + measured(rows[i], 0.6).height + 5}, kWhite, cv::FILLED);
  }
  for (int i = 0; i < 3; ++i) {
    const int top = 320 - (3 - i) * (first.height + 3) - 3;
    cv::putText(expected, rows[i], {left, top + measured(rows[i], 0.6).height}, kSimplex, 0.6, kRed,
                1);
  }
  camera_type_label(expected, "USB", 0);
  camera_type_label(expected, "PICAM", 320);
  EXPECT_TRUE(same_pixels(frame, expected));
}

TEST_F(FrameAnnotation, MalformedInputIsReportedAndLeavesTheFrameUntouched) {
  struct Case {
    const char* name;
    BoxRow box;
    double landmark;
    const char* key_to_drop;       // nullptr: none
    const char* key_to_spoil;      // set to "abc"
    int extra_announced;           // faces announced beyond those given
    const char* failure_mentions;  // nullptr: anything
  };
  const Case cases[] = {
      {"box not a number", {kNaN, 120, 180, 220, 0.9}, 1, nullptr, nullptr, 0, "finite"},
      {"box beyond a pixel", {1e12, 120, 180, 220, 0.9}, 1, nullptr, nullptr, 0, "range"},
      {"landmark infinite", {100, 120, 180, 220, 0.9}, kInf, nullptr, nullptr, 0, "finite"},
      {"switch missing", {100, 120, 180, 220, 0.9}, 1, "ionlb", nullptr, 0, "ionlb"},
      {"device id missing", {100, 120, 180, 220, 0.9}, 1, "yfpoj", nullptr, 0, "yfpoj"},
      {"limit not a number", {100, 120, 180, 220, 0.9}, 1, nullptr, "zauze", 0, "zauze"},
      {"device id not a text", {100, 120, 180, 220, 0.9}, 1, nullptr, nullptr, 0, "yfpoj"},
      {"fewer boxes than announced",
       {100, 120, 180, 220, 0.9},
       1,
       nullptr,
       nullptr,
       1,
       "announced"},
  };
  // Each case starts from a fresh copy of the settings snapshot, so a key dropped or spoiled in
  // one case never reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::Value all = settings.snapshot();
    if (c.key_to_drop) all.erase(c.key_to_drop);
    if (c.key_to_spoil) all[c.key_to_spoil] = "abc";
    // This case is selected by its name and puts a number where the device id text belongs.
    if (std::string(c.name) == "device id not a text") all["yfpoj"] = 555;
    runtime::SettingsStore local;
    local.update(all);
    FaceIdentification entry = face("Marianne", 97.5, true);
    // Landmark value 1 is valid; only the infinite case makes this landmark the cause.
    entry.landmarks[7] = c.landmark;
    const std::vector<BoxRow> boxes = {c.box};
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome =
        get_custom_drawn_on_image_np(local, eImageType_MONO, 1 + c.extra_announced, frame, boxes,
                                     std::vector{entry}, 12.0, g, stereo);
    EXPECT_FALSE(outcome.drawn);
    EXPECT_NE(outcome.failure.find(c.failure_mentions), std::string::npos) << outcome.failure;
    // The failure text must fit on a single line.
    EXPECT_EQ(outcome.failure.find('\n'), std::string::npos);
    // A failed call leaves no partial drawing behind.
    EXPECT_TRUE(same_pixels(frame, blank_frame(640, 480)));
  }
}

TEST_F(FrameAnnotation, KeysTheFrameDoesNotReadNeedNotExist) {
  runtime::Value all = settings.snapshot();
  // Windows while guides are off; verification mode while boxes and face ids
  // are off; limits and per-face switches on a frame without faces.
  for (const char* key : {"uhfmu", "fkwpf", "koccr", "imiqk", "wnsqw", "hupjh", "zauze", "yfpoj"})
    all.erase(key);
  // These three switches off are what leave the removed keys unread on a frame without faces.
  all["ooajy"] = false;
  all["ionlb"] = false;
  all["yjaet"] = false;
  runtime::SettingsStore sparse;
  sparse.update(all);
  cv::Mat frame = blank_frame(640, 480);
  EXPECT_TRUE(
      get_custom_drawn_on_image_np(sparse, eImageType_MONO, 0, frame, {}, {}, 12.0, g, stereo)
          .drawn);
  // Unlike the "switch missing" case, which has a face, a frame with no faces draws even with
  // ionlb absent.
  all.erase("ionlb");
  runtime::SettingsStore without_switch;
  without_switch.update(all);
  EXPECT_TRUE(get_custom_drawn_on_image_np(without_switch, eImageType_MONO, 0, frame, {}, {}, 12.0,
                                           g, stereo)
                  .drawn);
}

// In verification mode a passed face is white even with a registered id, a failed one stays red,
// and only the confidence label is drawn.
TEST_F(FrameAnnotation, VerificationModeBoxesIgnoreTheFaceIdAndShowNoFaceIdLabel) {
  settings.set("wnsqw", true);
  set_all({"ooajy", "hxdwp", "iecuo"}, false);
  cv::Mat frame = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, frame, {{100, 120, 180, 220, 0.9}, {300, 120, 380, 220, 0.9}},
                   {face("Marianne", 97.5, true), face("Bernhard", 97.5, false)})
                  .drawn);
  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {100, 120}, {180, 220}, kWhite, 2);
  text_on_strip(expected, "97.5000000000", {102, 118}, {100, 120}, {180, 111}, 0.3, kDark, kWhite);
  cv::rectangle(expected, {300, 120}, {380, 220}, kRed, 2);
  text_on_strip(expected, "97.5000000000", {302, 118}, {300, 120}, {380, 111}, 0.3, kDark, kWhite);
  EXPECT_TRUE(same_pixels(frame, expected));
}

TEST_F(FrameAnnotation, BoxColours) {
  struct Case {
    bool verification, different_unrefreshed, refreshed, passed;
    const char* id;
    cv::Scalar colour;
  };
  // From the rows: failed is red first; otherwise an unrefreshed face is blue when the switch is
  // on, even when unregistered or in verification mode; otherwise an unregistered id or
  // verification mode gives white, and anything else green.
  const Case cases[] = {
      {false, false, true, true, "Marianne", kGreen},
      {false, false, true, true, "UNREGISTERED", kWhite},
      {false, false, true, true, "unregistered", kGreen},  // letter case counts
      {false, false, true, false, "Marianne", kRed},
      {false, false, false, true, "Marianne", kGreen},  // refreshed flag unused
      {false, true, false, true, "Marianne", kBlue},
      {false, true, false, true, "UNREGISTERED", kBlue},
      {false, true, false, false, "Marianne", kRed},
      {false, true, true, true, "Marianne", kGreen},
      {true, false, true, true, "Marianne", kWhite},
      {true, false, true, false, "Marianne", kRed},
      {true, true, false, true, "Marianne", kBlue},
  };
  set_all({"yjaet", "zuvmo", "ooajy", "hxdwp", "iecuo"}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.id << " verification " << c.verification << " different "
                                      << c.different_unrefreshed << " refreshed " << c.refreshed
                                      << " passed " << c.passed);
    // Both the setting and g are rewritten on every pass, so no case inherits the previous one's
    // colour switches.
    settings.set("wnsqw", c.verification);
    g.g_use_different_color_for_unrefreshed_face = c.different_unrefreshed;
    FaceIdentification entry = face(c.id, 90, c.passed);
    entry.isRefreshed = c.refreshed;
    cv::Mat frame = blank_frame(320, 240);
    ASSERT_TRUE(draw(eImageType_MONO, frame, {{10, 20, 60, 90, 0.9}}, {entry}).drawn);
    cv::Mat expected = blank_frame(320, 240);
    cv::rectangle(expected, {10, 20}, {60, 90}, c.colour, 2);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

TEST_F(FrameAnnotation, EyeSymbolsAndLandmarks) {
  settings.set("zabop", true);
  set_all({"ionlb", "ooajy", "hxdwp", "iecuo"}, false);
  g.g_need_to_show_landmarks = true;
  FaceIdentification eyes = unregistered();
  eyes.isEnet = true;
  // The first five values are x coordinates and the last five y: 30.6 with 40.4 gives the point
  // (30, 40), truncated.
  eyes.landmarks = {30.6, 60.2, 45.0, 33.9, 58.1, 40.4, 41.0, 55.5, 70.8, 71.2};
  FaceIdentification full_face = unregistered();
  full_face.landmarks = {330, 360, 345, 333, 358, 140, 141, 155, 170, 171};
  cv::Mat frame = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, frame, {{100, 120, 180, 220, 0.9}, {300, 120, 380, 220, 0.9}},
                   {eyes, full_face})
                  .drawn);
  cv::Mat expected = blank_frame(640, 480);
  for (cv::Point p : {cv::Point{30, 40}, {60, 41}, {45, 55}, {33, 70}, {58, 71}})
    cv::circle(expected, p, 2, kYellow, -1);
  // The face with isEnet set gets a flat eye ellipse (8 by 4); the other face gets a circle (8 by
  // 8) at a different offset from its box.
  cv::ellipse(expected, {111, 127}, {8, 4}, 0, 0, 360, kLightGrey, 1);
  for (cv::Point p : {cv::Point{330, 140}, {360, 141}, {345, 155}, {333, 170}, {358, 171}})
    cv::circle(expected, p, 2, kYellow, -1);
  cv::ellipse(expected, {311, 131}, {8, 8}, 0, 0, 360, kLightGrey, 1);
  EXPECT_TRUE(same_pixels(frame, expected));
}

TEST_F(FrameAnnotation, CameraIdShowsThePrecisionModeWhenAsked) {
  set_all({"hxdwp", "iecuo"}, false);
  struct Case {
    bool show_precision_mode, fast_mode;
    const char* text;
  };
  // The suffix appears only while igplx is on, and then reads STD when mekcn is on and HP when it
  // is off.
  for (const Case c : {Case{true, true, "HTD555(STD)"}, Case{true, false, "HTD555(HP)"},
                       Case{false, false, "HTD555"}}) {
    SCOPED_TRACE(c.text);
    settings.set("igplx", c.show_precision_mode);
    settings.set("mekcn", c.fast_mode);
    cv::Mat frame = blank_frame(640, 480);
    ASSERT_TRUE(draw(eImageType_MONO, frame, {}, {}).drawn);
    cv::Mat expected = blank_frame(640, 480);
    camid_label(expected, c.text);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

// Even with ehegh on and a stereo left index set, this type is expected to show no box, guide or
// gauge; the labels and the bottom corner texts remain.
TEST_F(FrameAnnotation, OtherImageTypesGetNeitherBoxesNorGuidesNorCameraLabels) {
  settings.set("ehegh", true);
  stereo.stereo_cam_left_bbox_index = 0;
  cv::Mat frame = blank_frame(640, 480);
  ASSERT_TRUE(
      draw(eImageType_VER, frame, {{100, 120, 180, 220, 0.9}}, {face("Marianne", 97.5, true)})
          .drawn);
  cv::Mat expected = blank_frame(640, 480);
  text_on_strip(expected, "Marianne", {111, 229}, {100, 220}, {180, 231}, 0.4, kDark, kWhite);
  text_on_strip(expected, "97.5000000000", {102, 118}, {100, 120}, {180, 111}, 0.3, kDark, kWhite);
  camid_label(expected, "HTD555(STD)");
  fps_label(expected, "12.3fps");
  EXPECT_TRUE(same_pixels(frame, expected));
}

}  // namespace
}  // namespace quorvane::annotation
