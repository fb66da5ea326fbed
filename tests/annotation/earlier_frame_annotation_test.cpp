/*
 * Checks get_custom_drawn_on_image_np_backup. It draws onto an 8-bit three-channel frame from
 * explicit switches, per-camera size limits, screen windows, camera texts, a frame rate, drawing
 * settings, per-face mono results and stereo pair parameters, and reports a DrawOutcome with a
 * drawn flag and a failure message. Each test sets the fixture's fields, draws onto a blank frame,
 * and compares every pixel with a frame built from the same OpenCV primitives and shared label
 * helpers, sometimes over only the rows a feature touches. The groups take the features one at a
 * time, then compare the routine with get_custom_drawn_on_image_np fed from default settings. The
 * last group holds inputs that must be refused before any pixel changes.
 */
#include "annotation/earlier_frame_annotation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "annotation/frame_annotation.h"
#include "annotation/frame_test_support.h"
#include "pipeline/setting_keys.h"
#include "pipeline/settings_defaults.h"
#include "quorvane/constants.h"

namespace quorvane::annotation {
namespace {

using namespace testing;
using pipeline::FaceIdentification;

// An image type that is neither mono nor stereo; the guides, windows, outlines and camera-type
// labels tested here stay off for it.
constexpr int kVerification = eImageType_VER;

// A refreshed entry, so nothing switches to the unrefreshed colour; its confidence defaults to 90.
FaceIdentification entry(std::string id, double conf = 90.0) {
  FaceIdentification f;
  f.faceID = std::move(id);
  f.isRefreshed = true;
  f.confPercent = conf;
  return f;
}

// Labels skip this id, which makes it the choice wherever a test wants only shapes.
FaceIdentification unregistered_entry() {
  return entry(std::string(SPECIAL_KEY_FOR_UNREGISTERED), 0.0);
}

// Windows wholly outside the frame, for scenes about something else.
constexpr Window kOffFrame{-20, -20, -10, -10};

class EarlierFrameAnnotation : public ::testing::Test {
 public:  // the fault table's cases spoil them
  // Every camera gets limits of 48 to 480 and every window lies off the frame. The texts are, in
  // order, the device id, the camera setup, and the left and right stereo camera types.
  EarlierFrameAnnotation() {
    limits.mono_cam = {48, 480, 48, 480};
    limits.stereo_left_cam = {48, 480, 48, 480};
    limits.stereo_right_cam = {48, 480, 48, 480};
    windows = {kOffFrame, kOffFrame, kOffFrame};
    texts = {"CAM001", "MONO_USB", "USB", "PICAM"};
  }

  // The face count defaults to the number of box rows; passing another count tests rows and
  // entries that do not match it.
  DrawOutcome draw(int image_type, cv::Mat& frame, const std::vector<BoxRow>& boxes,
                   const std::vector<FaceIdentification>& faces,
                   std::optional<int> no_bboxes = std::nullopt) {
    return get_custom_drawn_on_image_np_backup(
        on, image_type, no_bboxes.value_or(static_cast<int>(boxes.size())), frame, boxes, faces,
        limits, windows, texts, fps, g, mono_results, pair);
  }

  DisplaySwitches on;  // everything off until a test turns it on
  FaceSizeLimitParameters limits;
  WindowParameters windows;
  CameraTexts texts;
  double fps = 25;
  DrawingSettings g;  // as the service ships them
  // Per-face bounding results, read by face index for mono frames.
  std::vector<bool> mono_results;
  // Pair indices, measurements and each side's bounding flag, for stereo frames.
  StereoPairParameters pair;
};

// ---- Positioning guides -------------------------------------------------

enum class Camera { mono, left, right };

// Each guide is the box grown or shrunk on both sides by (limit - size) / 2, with the limit first
// cut to a whole number and the half taken toward zero. It is then clipped so that a right edge
// past the frame becomes width - 1 and a negative top becomes 0. Example: box 200..301 with a
// minimum width of 48 gives (48 - 101) / 2 = -26, so the guide runs 226..275.
struct GuideCase {
  const char* name;
  int image_type;
  int width, height;
  BoxRow box;
  int left_index, right_index;  // the stereo pair
  Camera camera;                // whose limits the face must get
  CameraSizeLimits used;
  cv::Rect2i min_guide, max_guide;  // corners as (left, top, right, bottom)
};

// clang-format off
const GuideCase kGuideCases[] = {
    // name, type, frame, box, pair, camera, limits (min w, max w, min h, max h), min guide, max guide
    {"mono, both deltas even; the maximum guide cut at the top", eImageType_MONO, 640, 480,
     {200, 150, 301, 270, 0.9}, -1, -1, Camera::mono, {48, 480, 48, 480}, {226, 186, 275, 234}, {11, 0, 490, 450}},
    {"odd positive delta: 19 halves to 9", eImageType_MONO, 640, 480,
     {100, 100, 201, 200, 0.9}, -1, -1, Camera::mono, {120, 101, 100, 100}, {91, 100, 210, 200}, {100, 100, 201, 200}},
    {"a limit of 120.9 acts as 120", eImageType_MONO, 640, 480,
     {100, 100, 201, 200, 0.9}, -1, -1, Camera::mono, {120.9, 101, 100.5, 100}, {91, 100, 210, 200}, {100, 100, 201, 200}},
    {"odd negative delta: -21 halves to -10, inside the face", eImageType_MONO, 640, 480,
     {100, 100, 221, 200, 0.9}, -1, -1, Camera::mono, {100, 121, 100, 100}, {110, 100, 211, 200}, {100, 100, 221, 200}},
    {"right x of exactly 640 and of 650 drawn at 639", eImageType_MONO, 640, 480,
     {600, 100, 630, 200, 0.9}, -1, -1, Camera::mono, {50, 70, 100, 100}, {590, 100, 639, 200}, {580, 100, 639, 200}},
    {"left x of exactly 0 stays 0", eImageType_MONO, 640, 480,
     {20, 100, 60, 200, 0.9}, -1, -1, Camera::mono, {80, 40, 100, 100}, {0, 100, 80, 200}, {20, 100, 60, 200}},
    {"stereo left face reaches into the right half", eImageType_STEREO, 640, 320,
     {250, 100, 310, 180, 0.9}, 0, 1, Camera::left, {48, 480, 48, 320}, {256, 116, 304, 164}, {40, 0, 520, 300}},
    {"stereo face at the right index gets the right camera's limits", eImageType_STEREO, 640, 320,
     {420, 100, 480, 180, 0.9}, 3, 0, Camera::right, {48, 480, 48, 320}, {426, 116, 474, 164}, {210, 0, 639, 300}},
    {"both pair indexes on one face: the left camera's limits", eImageType_STEREO, 640, 320,
     {250, 100, 310, 180, 0.9}, 0, 0, Camera::left, {48, 480, 48, 320}, {256, 116, 304, 164}, {40, 0, 520, 300}},
};
// clang-format on

TEST_F(EarlierFrameAnnotation, GuidesFollowTheFaceSizeLimitsOfTheFacesCamera) {
  // Limits for the cameras not under test, far enough from the real ones that any guide drawn from
  // them would show.
  const CameraSizeLimits decoy = {10, 900, 10, 900};
  g.g_min_bbox_color = {255, 0, 255};
  g.g_max_bbox_color = {255, 255, 0};
  on.need_show_positioning_guides = true;
  for (const GuideCase& c : kGuideCases) {
    SCOPED_TRACE(c.name);
    // Every camera starts from the decoy, then the camera under test gets its own limits.
    limits = {decoy, decoy, decoy};
    (c.camera == Camera::mono   ? limits.mono_cam
     : c.camera == Camera::left ? limits.stereo_left_cam
                                : limits.stereo_right_cam) = c.used;
    // A stereo face takes the left camera's limits at the left index and the right camera's at the
    // right one; when both indexes name it, the left camera's limits apply.
    pair.measurements.stereo_cam_left_bbox_index = c.left_index;
    pair.measurements.stereo_cam_right_bbox_index = c.right_index;
    cv::Mat frame = blank_frame(c.width, c.height);
    const DrawOutcome outcome = draw(c.image_type, frame, {c.box}, {unregistered_entry()});
    ASSERT_TRUE(outcome.drawn) << outcome.failure;

    cv::Mat expected = blank_frame(c.width, c.height);
    // The Rect2i fields carry corners rather than a size, so they are read back as two points.
    const auto corners = [](const cv::Rect2i& r) {
      return std::pair{cv::Point(r.x, r.y), cv::Point(r.width, r.height)};
    };
    cv::rectangle(expected, corners(c.min_guide).first, corners(c.min_guide).second, kMagenta, 1);
    cv::rectangle(expected, corners(c.max_guide).first, corners(c.max_guide).second, kCyan, 1);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

TEST_F(EarlierFrameAnnotation, NoGuidesForAnUnpairedStereoFaceOrAnotherImageType) {
  on.need_show_positioning_guides = true;
  // The only face is at index 0, which is neither pair index, so the stereo frame draws no guide
  // for it.
  pair.measurements.stereo_cam_left_bbox_index = 1;
  pair.measurements.stereo_cam_right_bbox_index = 2;
  for (int image_type : {eImageType_STEREO, kVerification}) {
    cv::Mat frame = blank_frame(640, 320);
    const DrawOutcome outcome =
        draw(image_type, frame, {{250, 100, 310, 180, 0.9}}, {unregistered_entry()});
    ASSERT_TRUE(outcome.drawn) << outcome.failure;
    EXPECT_TRUE(same_pixels(frame, blank_frame(640, 320))) << image_type;
  }
}

// ---- Screen windows -----------------------------------------------------

TEST_F(EarlierFrameAnnotation, WindowsAreDrawnWhereGivenInWholeFramePixels) {
  // Only the guides switch is on, and the windows are drawn under it.
  on.need_show_positioning_guides = true;
  windows.mono_cam = {10, 20, 300, 200};
  windows.stereo_left_cam = {5, 6, 200, 150};
  // Whole-frame pixels: a right window equal to the left one lies over it.
  windows.stereo_right_cam = {5, 6, 200, 150};

  cv::Mat mono = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, mono, {}, {}).drawn);
  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {10, 20}, {300, 200}, kWhite, 1);
  EXPECT_TRUE(same_pixels(mono, expected));

  cv::Mat stereo = blank_frame(640, 320);
  ASSERT_TRUE(draw(eImageType_STEREO, stereo, {}, {}).drawn);
  expected = blank_frame(640, 320);
  cv::rectangle(expected, {5, 6}, {200, 150}, kWhite, 1);
  EXPECT_TRUE(same_pixels(stereo, expected));

  cv::Mat other = blank_frame(640, 320);
  ASSERT_TRUE(draw(kVerification, other, {}, {}).drawn);
  EXPECT_TRUE(same_pixels(other, blank_frame(640, 320)));
}

// ---- Stereo face-angle gauge --------------------------------------------

struct GaugeCase {
  const char* name;
  int left_index, right_index;
  double left_angle, right_angle;
  int diameter;
  int top_y;
  cv::Point centre;
  int radius;
  int end_angle;
  const char* text;
  cv::Point text_origin;
};

// Box (100, top)-(180, top + 80), padding 2.
const GaugeCase kGaugeCases[] = {
    {"left face: right of its box", 0, 5, 30.6, 0, 40, 50, {202, 70}, 20, 300, "30", {194, 84}},
    {"right face: left of its box", 5, 0, 0, -12.7, 40, 50, {78, 70}, 20, 258, "-12", {65, 84}},
    {"one face at both: left rule", 0, 0, 30.6, -12.7, 40, 50, {202, 70}, 20, 300, "30", {194, 84}},
    {"diameter 41: 5.125 below", 0, 5, 0.4, 0, 41, 51, {202, 71}, 20, 270, "0", {198, 85}},
};

// The left face's gauge sits right of its box, radius plus padding away (180 + 2 + 20 = 202), and
// the right face's gauge sits left of it (100 - 2 - 20 = 78). A face at both indexes follows the
// left rule. The sector runs from 270 to 270 plus the angle cut toward zero, so 30.6 ends at 300
// and -12.7 at 258. The text is centred on the circle, 202 - 17 / 2 = 194, and a diameter of 41
// still gives radius 20.
TEST_F(EarlierFrameAnnotation, GaugeCentresSectorsAndTexts) {
  ASSERT_EQ(measured("30", 0.4), cv::Size(17, 9));
  ASSERT_EQ(measured("-12", 0.4), cv::Size(27, 9));
  ASSERT_EQ(measured("0", 0.4), cv::Size(9, 9));
  on.need_show_measurements = true;
  g.g_angle_color = {0, 200, 0};
  g.g_angle_font_color = {0, 0, 200};
  pair.measurements.stereo_cam_delta_face_angle = 1;
  pair.measurements.stereo_cam_delta_bbox_width_percentage = 1;
  pair.measurements.stereo_cam_delta_bbox_height_percentage = 1;
  for (const GaugeCase& c : kGaugeCases) {
    SCOPED_TRACE(c.name);
    g.g_angle_diameter = c.diameter;
    auto& m = pair.measurements;
    m.stereo_cam_left_bbox_index = c.left_index;
    m.stereo_cam_right_bbox_index = c.right_index;
    m.stereo_cam_left_bbox_face_angle = c.left_angle;
    m.stereo_cam_right_bbox_face_angle = c.right_angle;
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome = draw(
        eImageType_STEREO, frame, {{100, double(c.top_y), 180, c.top_y + 80.0, 0.9}}, {entry("A")});
    ASSERT_TRUE(outcome.drawn) << outcome.failure;

    cv::Mat expected = blank_frame(640, 480);
    // A grey disc first, then the coloured sector over it.
    cv::circle(expected, c.centre, c.radius, kGrey, -1);
    cv::ellipse(expected, c.centre, {c.radius, c.radius}, 0, 270, c.end_angle,
                cv::Scalar(0, 200, 0), -1);
    cv::putText(expected, c.text, c.text_origin, kSimplex, 0.4, cv::Scalar(0, 0, 200), 1);
    // Between the camera-type labels at the top and the measurement panel.
    const cv::Range rows(20, 420);
    EXPECT_TRUE(same_pixels(frame.rowRange(rows).clone(), expected.rowRange(rows).clone()));
  }
}

// ---- Face-ID and confidence labels --------------------------------------

struct LabelCase {
  const char* name;
  const char* id;
  double scale;  // makes `id` measure `size`
  cv::Size size;
  int left, right;    // the box's x extent
  const char* drawn;  // what is left of the id
  cv::Point origin;
  cv::Point strip_from, strip_to;
};

// Box bottom 200, padding 2, frame 640 wide.
// clang-format off
const LabelCase kFaceIdCases[] = {
    {"centred, odd spare pixel on the right", "Ingrid", 0.506, {45, 12}, 100, 160, "Ingrid", {107, 212}, {100, 200}, {160, 214}},
    {"pushed right to start at column 0", "Ingrid", 0.506, {45, 12}, -20, 40, "Ingrid", {0, 212}, {-20, 200}, {40, 214}},
    {"pushed left to end at the right edge", "Ingrid", 0.506, {45, 12}, 600, 660, "Ingrid", {594, 212}, {600, 200}, {660, 214}},
    {"both edges crossed: the right one wins", "Maximilian_Johannes", 2.434, {790, 52}, -100, 700, "Maximilian_Johannes", {-150, 252}, {-100, 200}, {700, 254}},
    {"height 10: baseline at 210, strip to 212", "Annemarie", 0.405, {67, 10}, 100, 180, "Annemarie", {106, 210}, {100, 200}, {180, 212}},
    {"exactly as wide as the box: whole", "Ingrid", 0.506, {45, 12}, 100, 145, "Ingrid", {100, 212}, {100, 200}, {145, 214}},
    {"one pixel too wide: cut at the end", "Ingrid", 0.506, {45, 12}, 100, 144, "Ingri", {104, 212}, {100, 200}, {144, 214}},
};
// clang-format on

TEST_F(EarlierFrameAnnotation, FaceIdLabelsFitAndPlaceLikeTheWorkedExamples) {
  // The face-id label is centred below the box. With box 100..160 and a text 45 wide there are 15
  // spare columns, 7 of them on the left, so the text starts at 107 with baseline 200 + 12 = 212.
  // Its strip spans the box's width down to 212 + 2. A label crossing column 0 moves to start
  // there, and one crossing the right edge moves left (to 594 for 45 wide). When both apply, the
  // right-edge move wins. A label wider than the box loses characters from its end.
  on.need_show_faceid = true;
  for (const LabelCase& c : kFaceIdCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(measured(c.id, c.scale), c.size);
    g.g_faceid_font_scale = c.scale;
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome = draw(
        eImageType_MONO, frame, {{double(c.left), 100, double(c.right), 200, 0.9}}, {entry(c.id)});
    ASSERT_TRUE(outcome.drawn) << outcome.failure;
    cv::Mat expected = blank_frame(640, 480);
    text_on_strip(expected, c.drawn, c.origin, c.strip_from, c.strip_to, c.scale, kDark, kWhite);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

// Box top 50, padding 2, two decimals, frame 640 wide.
// clang-format off
const LabelCase kConfidenceCases[] = {
    {"above the box, centred", "87.34%", 0.277, {33, 7}, 100, 160, "87.34%", {113, 48}, {100, 50}, {160, 41}},
    {"pushed right to start at column 0", "87.34%", 0.277, {33, 7}, -20, 40, "87.34%", {0, 48}, {-20, 50}, {40, 41}},
    {"pushed left to end at column 639", "87.34%", 0.277, {33, 7}, 600, 660, "87.34%", {606, 48}, {600, 50}, {660, 41}},
    {"the percent sign goes first", "87.34%", 0.277, {33, 7}, 100, 132, "87.34", {103, 48}, {100, 50}, {132, 41}},
};
// clang-format on

TEST_F(EarlierFrameAnnotation, ConfidenceLabelsFitAndPlaceLikeTheWorkedExamples) {
  // The confidence label sits above the box, with baseline 50 - 2 = 48 and a strip from the box's
  // top up to 50 - 7 - 2 = 41. It is centred at 100 + (60 - 33) / 2 = 113. When the 33-wide text
  // overflows a 32-wide box, the percent sign is dropped first, leaving 26 wide at 100 + (32 - 26)
  // / 2 = 103.
  ASSERT_EQ(measured("87.34", 0.277).width, 26);
  on.need_show_conf_percentage = true;
  on.is_in_verification_mode = true;  // no effect on the confidence label
  g.g_num_of_decimal_for_conf_percentage_int = 2;
  for (const LabelCase& c : kConfidenceCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(measured(c.id, c.scale), c.size);
    g.g_conf_percentage_font_scale = c.scale;
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome =
        draw(eImageType_MONO, frame, {{double(c.left), 50, double(c.right), 150, 0.9}},
             {entry("A", 87.34)});
    ASSERT_TRUE(outcome.drawn) << outcome.failure;
    cv::Mat expected = blank_frame(640, 480);
    text_on_strip(expected, c.drawn, c.origin, c.strip_from, c.strip_to, c.scale, kDark, kWhite);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

TEST_F(EarlierFrameAnnotation, ConfidenceTextsFollowTheNumberOfDecimals) {
  struct Case {
    int decimals;
    double confidence;
    const char* text;
  };
  on.need_show_conf_percentage = true;
  // With no decimals 99.5 rounds up to 100; with two, 12.3456 gives 12.35.
  for (const Case& c :
       {Case{1, 87.34, "87.3%"}, Case{2, 12.3456, "12.35%"}, Case{0, 99.5, "100%"}}) {
    SCOPED_TRACE(c.text);
    g.g_num_of_decimal_for_conf_percentage_int = c.decimals;
    cv::Mat frame = blank_frame(640, 480);
    ASSERT_TRUE(
        draw(eImageType_MONO, frame, {{100, 50, 300, 150, 0.9}}, {entry("A", c.confidence)}).drawn);
    // A box 200 wide: the text centred on it, its odd spare pixel on the right.
    const cv::Size size = measured(c.text, 0.3);
    cv::Mat expected = blank_frame(640, 480);
    text_on_strip(expected, c.text, {100 + (200 - size.width) / 2, 48}, {100, 50},
                  {300, 50 - size.height - 2}, 0.3, kDark, kWhite);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

TEST_F(EarlierFrameAnnotation, LabelsSkipUnregisteredFacesAndTheIdLabelVerificationMode) {
  on.need_show_faceid = true;
  on.need_show_conf_percentage = true;
  on.need_show_eyesymbol = true;
  cv::Mat frame = blank_frame(640, 480);
  // The unregistered face gets neither the id label nor the confidence label, though both switches
  // are on.
  ASSERT_TRUE(
      draw(eImageType_MONO, frame, {{100, 50, 160, 150, 0.9}}, {unregistered_entry()}).drawn);
  cv::Mat expected = blank_frame(640, 480);
  cv::ellipse(expected, {111, 61}, {8, 8}, 0, 0, 360, kLightGrey, 1);
  EXPECT_TRUE(same_pixels(frame, expected)) << "only the eye symbol";

  on.need_show_conf_percentage = false;
  on.need_show_eyesymbol = false;
  // Verification mode drops the face-id label even for a registered face.
  on.is_in_verification_mode = true;
  frame = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, frame, {{100, 50, 160, 150, 0.9}}, {entry("Ingrid")}).drawn);
  EXPECT_TRUE(same_pixels(frame, blank_frame(640, 480))) << "no face-id label";
}

// ---- Eye symbol ----------------------------------------------------------

TEST_F(EarlierFrameAnnotation, EyeSymbolCentres) {
  struct Case {
    bool is_enet;
    cv::Point centre;
    cv::Size axes;
  };
  on.need_show_eyesymbol = true;
  // An isEnet face gets an ellipse half as tall, 8 x 4, centred four rows higher than the circle
  // of radius 8 used otherwise.
  for (const Case& c : {Case{true, {111, 57}, {8, 4}}, Case{false, {111, 61}, {8, 8}}}) {
    FaceIdentification face = unregistered_entry();
    face.isEnet = c.is_enet;
    cv::Mat frame = blank_frame(640, 480);
    ASSERT_TRUE(draw(kVerification, frame, {{100, 50, 160, 150, 0.9}}, {face}).drawn);
    cv::Mat expected = blank_frame(640, 480);
    cv::ellipse(expected, c.centre, c.axes, 0, 0, 360, kLightGrey, 1);
    EXPECT_TRUE(same_pixels(frame, expected)) << c.is_enet;
  }
}

// ---- Camera-id and frame-rate labels -------------------------------------

TEST_F(EarlierFrameAnnotation, CameraIdAndFrameRateTexts) {
  struct Case {
    bool precision, fast;
    const char* camid;
    double fps;
    const char* fps_text;
  };
  // Precision mode appends "(STD)" in fast mode and "(HP)" otherwise; the frame rate prints with
  // one decimal, so 29.97 shows as 30.0.
  const Case cases[] = {{false, true, "CAM001", 29.97, "30.0fps"},
                        {true, true, "CAM001(STD)", 25, "25.0fps"},
                        {true, false, "CAM001(HP)", 0, "0.0fps"},
                        {false, false, "CAM001", 12.25, "12.2fps"}};
  on.need_show_camid = true;
  on.need_show_fps = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camid);
    on.need_show_precision_mode = c.precision;
    on.is_in_fast_mode = c.fast;
    fps = c.fps;
    cv::Mat frame = blank_frame(640, 480);
    ASSERT_TRUE(draw(kVerification, frame, {}, {}).drawn);
    cv::Mat expected = blank_frame(640, 480);
    // These helpers place the texts at the corners the example after the loop spells out.
    camid_label(expected, c.camid);
    fps_label(expected, c.fps_text);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
  // The worked example's corners, for the one measured 126 x 14 and 72 x 14.
  ASSERT_EQ(measured("CAM001(STD)", 0.6), cv::Size(126, 14));
  ASSERT_EQ(measured("25.0fps", 0.6), cv::Size(72, 14));
  on.need_show_precision_mode = true;
  on.is_in_fast_mode = true;
  fps = 25;
  cv::Mat frame = blank_frame(640, 480);
  ASSERT_TRUE(draw(eImageType_MONO, frame, {}, {}).drawn);
  cv::Mat expected = blank_frame(640, 480);
  // The camera id starts at column 0, and the frame rate ends at the right edge: 640 - 72 = 568.
  text_on_strip(expected, "CAM001(STD)", {0, 477}, {0, 461}, {126, 480}, 0.6, kBlack, kWhite);
  text_on_strip(expected, "25.0fps", {568, 477}, {568, 463}, {640, 479}, 0.6, kBlack, kWhite);
  EXPECT_TRUE(same_pixels(frame, expected));
}

// ---- Stereo measurement panel --------------------------------------------

TEST_F(EarlierFrameAnnotation, MeasurementPanelTextsColoursAndPositions) {
  ASSERT_EQ(measured("D_<:12", 0.6), cv::Size(69, 14));
  ASSERT_EQ(measured("D_W:7%", 0.6), cv::Size(71, 14));
  ASSERT_EQ(measured("D_H:-3%", 0.6), cv::Size(86, 14));
  ASSERT_EQ(measured("D_<:0", 0.6), cv::Size(57, 14));
  struct Case {
    double angle, width, height;
    bool passed[3];
    const char* texts[3];
    int left_x, right_x;  // of the backgrounds, centred on the first line
  };
  // 1280 x 480: tops 426, 443, 460; the last background ends on row 479.
  const Case cases[] = {
      {12.9, 7.0, -3.6, {true, false, true}, {"D_<:12", "D_W:7%", "D_H:-3%"}, 605, 689},
      {-0.4, 7.9, -3.1, {false, false, false}, {"D_<:0", "D_W:7%", "D_H:-3%"}, 611, 695},
  };
  // The numbers are cut toward zero: 12.9 gives 12, -0.4 gives 0, 7.9 gives 7 and -3.6 gives -3. A
  // line is blue when its test passed and red otherwise. The backgrounds start at (1280 -
  // first-line width) / 2, so (1280 - 69) / 2 = 605 and (1280 - 57) / 2 = 611, and span 84
  // columns.
  on.need_show_measurements = true;
  // Empty camera-type texts still leave their strips at columns 0 and 640, which the expected
  // frame draws too.
  texts.stereo_left_cam_type = texts.stereo_right_cam_type = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    auto& m = pair.measurements;
    m.stereo_cam_delta_face_angle = c.angle;
    m.stereo_cam_delta_bbox_width_percentage = c.width;
    m.stereo_cam_delta_bbox_height_percentage = c.height;
    m.stereo_cam_passed_delta_face_angle_test = c.passed[0];
    m.stereo_cam_passed_delta_width_test = c.passed[1];
    m.stereo_cam_passed_delta_height_test = c.passed[2];
    cv::Mat frame = blank_frame(1280, 480);
    ASSERT_TRUE(draw(eImageType_STEREO, frame, {}, {}).drawn);

    cv::Mat expected = blank_frame(1280, 480);
    camera_type_label(expected, "", 0);
    camera_type_label(expected, "", 640);
    const int tops[3] = {426, 443, 460};
    for (int top : tops)
      cv::rectangle(expected, {c.left_x, top}, {c.right_x, top + 19}, kWhite, cv::FILLED);
    for (int i = 0; i < 3; ++i)
      cv::putText(expected, c.texts[i], {c.left_x, tops[i] + 14}, kSimplex, 0.6,
                  c.passed[i] ? kBlue : kRed, 1);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

// ---- Camera-type labels --------------------------------------------------

TEST_F(EarlierFrameAnnotation, CameraTypeLabelBoxes) {
  ASSERT_EQ(measured("USB", 0.6), cv::Size(39, 14));
  ASSERT_EQ(measured("PICAM", 0.6), cv::Size(56, 14));
  ASSERT_EQ(measured("MONO_USB", 0.6), cv::Size(104, 14));
  on.need_show_measurements = true;
  struct Label {
    const char* text;
    cv::Point strip_to;
    cv::Point origin;
  };
  struct Case {
    int image_type;
    int width;
    std::vector<std::pair<int, Label>> labels;  // by left edge
  };
  // Mono frames label the camera setup at column 0. Stereo frames label the left type at 0 and the
  // right type at half the width, and 1281 / 2 = 640 just like 1280. Each strip ends two columns
  // short of the text width (104 gives 102) and at row 16, below baseline 14.
  const Case cases[] = {
      {eImageType_MONO, 640, {{0, {"MONO_USB", {102, 16}, {0, 14}}}}},
      {eImageType_STEREO,
       1280,
       {{0, {"USB", {37, 16}, {0, 14}}}, {640, {"PICAM", {694, 16}, {640, 14}}}}},
      {eImageType_STEREO,
       1281,
       {{0, {"USB", {37, 16}, {0, 14}}}, {640, {"PICAM", {694, 16}, {640, 14}}}}},
      {kVerification, 640, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    cv::Mat frame = blank_frame(c.width, 480);
    ASSERT_TRUE(draw(c.image_type, frame, {}, {}).drawn);
    const cv::Range top(0, 40);
    cv::Mat expected = blank_frame(c.width, 480);
    for (const auto& [x0, label] : c.labels)
      text_on_strip(expected, label.text, label.origin, {x0, 0}, label.strip_to, 0.6, kBlack,
                    kWhite);
    EXPECT_TRUE(same_pixels(frame.rowRange(top).clone(), expected.rowRange(top).clone()));
  }
}

// ---- Where a face's dimension-test result comes from ---------------------

struct DimensionCase {
  const char* name;
  int image_type;
  std::vector<bool> mono_results;
  int left_index, right_index;
  bool flags[5];                       // left bounding, right bounding, angle, width, height
  std::optional<cv::Scalar> boxes[3];  // the outline of each face, if any
};

constexpr auto kNone = std::nullopt;

// clang-format off
const DimensionCase kDimensionCases[] = {
    // name, image type, mono list, pair, flags (left, right, angle, width, height), outlines
    {"mono: the list at the face's index", eImageType_MONO, {true, false, true}, -1, -1, {false, false, false, false, false}, {kGreen, kRed, kGreen}},
    {"stereo pair, all five flags", eImageType_STEREO, {}, 0, 2, {true, true, true, true, true}, {kGreen, kNone, kGreen}},
    {"stereo pair, width difference failed", eImageType_STEREO, {}, 0, 2, {true, true, true, false, true}, {kRed, kNone, kRed}},
    {"stereo pair, left face failed its bounding test", eImageType_STEREO, {}, 0, 2, {false, true, true, true, true}, {kRed, kNone, kRed}},
    {"stereo, both indexes on one face", eImageType_STEREO, {}, 1, 1, {true, true, true, true, true}, {kNone, kGreen, kNone}},
    {"stereo, no pair found", eImageType_STEREO, {}, -1, -1, {true, true, true, true, true}, {kNone, kNone, kNone}},
    {"verification image: no outline", kVerification, {}, 0, 2, {true, true, true, true, true}, {kNone, kNone, kNone}},
};
// clang-format on

TEST_F(EarlierFrameAnnotation, DimensionFlagComesFromTheBoundingParameters) {
  // For mono frames the outline colour comes from mono_results at the face's index. For stereo
  // frames only the pair's faces get an outline, green only when both bounding flags and all three
  // difference flags pass, and red for both otherwise. A face at both indexes gets one outline; an
  // unpaired stereo face, and any face on the verification type, gets none.
  on.need_show_bbox = true;
  const std::vector<BoxRow> boxes = {
      {50, 50, 150, 150, 0.9}, {250, 50, 350, 150, 0.9}, {450, 50, 550, 150, 0.9}};
  for (const DimensionCase& c : kDimensionCases) {
    SCOPED_TRACE(c.name);
    mono_results = c.mono_results;
    auto& m = pair.measurements;
    m.stereo_cam_left_bbox_index = c.left_index;
    m.stereo_cam_right_bbox_index = c.right_index;
    pair.stereo_cam_left_bbox_face_passed_bounding_test = c.flags[0];
    pair.stereo_cam_right_bbox_face_passed_bounding_test = c.flags[1];
    m.stereo_cam_passed_delta_face_angle_test = c.flags[2];
    m.stereo_cam_passed_delta_width_test = c.flags[3];
    m.stereo_cam_passed_delta_height_test = c.flags[4];
    // The entries' own results say the opposite, and are not read.
    std::vector<FaceIdentification> faces(3, entry("Ingrid"));
    for (int i = 0; i < 3; ++i) faces[i].dimCheckResult = !(c.boxes[i] == kGreen);
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome = draw(c.image_type, frame, boxes, faces);
    ASSERT_TRUE(outcome.drawn) << outcome.failure;
    cv::Mat expected = blank_frame(640, 480);
    for (int i = 0; i < 3; ++i)
      if (c.boxes[i])
        cv::rectangle(expected, {int(boxes[i][0]), int(boxes[i][1])},
                      {int(boxes[i][2]), int(boxes[i][3])}, *c.boxes[i], 2);
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

// ---- Against the current routine -----------------------------------------

class EarlierAgainstCurrent : public EarlierFrameAnnotation {
 protected:
  // Fills the settings with their defaults and switches every display key on. It then copies the
  // same values into the earlier routine's fields, so both routines work from one configuration.
  EarlierAgainstCurrent() {
    pipeline::write_settings_defaults(settings, video_requests, "10000000abcdef12",
                                      std::vector<std::uint8_t>(32, 7));
    for (const char* key :
         {pipeline::key::show_bbox, pipeline::key::show_faceid, pipeline::key::show_camid,
          pipeline::key::show_fps, pipeline::key::show_measurements,
          pipeline::key::show_positioning_guides, pipeline::key::show_conf_percentage,
          pipeline::key::show_eye_symbol, pipeline::key::show_precision_mode})
      settings.set(key, true);
    g.g_need_to_show_landmarks = true;
    g.g_use_different_color_for_unrefreshed_face = true;
    // Every converted value is read from this one snapshot.
    const runtime::Value s = settings.snapshot();
    namespace key = pipeline::key;
    const auto number = [&](const char* name) { return s.at(name).get<double>(); };
    const auto whole = [&](const char* name) { return s.at(name).get<int>(); };
    // Verification mode comes from the settings, then nine switches are on, and fast mode from the
    // settings comes last.
    on = {runtime::truthy(s.at(key::verification_server_mode)),
          true,
          true,
          true,
          true,
          true,
          true,
          true,
          true,
          true,
          runtime::truthy(s.at(key::fast_mode))};
    limits.mono_cam = {number(key::mono_min_bbox_width), number(key::mono_max_bbox_width),
                       number(key::mono_min_bbox_height), number(key::mono_max_bbox_height)};
    limits.stereo_left_cam = {
        number(key::stereo_left_min_bbox_width), number(key::stereo_left_max_bbox_width),
        number(key::stereo_left_min_bbox_height), number(key::stereo_left_max_bbox_height)};
    limits.stereo_right_cam = {
        number(key::stereo_right_min_bbox_width), number(key::stereo_right_max_bbox_width),
        number(key::stereo_right_min_bbox_height), number(key::stereo_right_max_bbox_height)};
    windows.mono_cam = {whole(key::mono_min_window_x), whole(key::mono_min_window_y),
                        whole(key::mono_max_window_x), whole(key::mono_max_window_y)};
    windows.stereo_left_cam = {
        whole(key::stereo_left_min_window_x), whole(key::stereo_left_min_window_y),
        whole(key::stereo_left_max_window_x), whole(key::stereo_left_max_window_y)};
    windows.stereo_right_cam = {
        whole(key::stereo_right_min_window_x), whole(key::stereo_right_min_window_y),
        whole(key::stereo_right_max_window_x), whole(key::stereo_right_max_window_y)};
    // Device id, camera setup and the two stereo camera types, in the order the fixture's texts
    // take.
    texts = {s.at(key::device_id).get<std::string>(), s.at(key::cam_setup).get<std::string>(),
             s.at(key::stereo_left_cam_type).get<std::string>(),
             s.at(key::stereo_right_cam_type).get<std::string>()};
    // A rate that needs rounding at one decimal.
    fps = 14.56;
  }

  // The current routine gets the settings store and the measurements in place of the explicit
  // limits, windows, texts and per-face results.
  DrawOutcome draw_current(int image_type, cv::Mat& frame, const std::vector<BoxRow>& boxes,
                           const std::vector<FaceIdentification>& faces) {
    return get_custom_drawn_on_image_np(settings, image_type, static_cast<int>(boxes.size()), frame,
                                        boxes, faces, fps, g, pair.measurements);
  }

  runtime::SettingsStore settings;
  runtime::SettingsStore video_requests;
};

// Four faces: a refreshed registered one, an unregistered one, an unrefreshed one and an isEnet
// one. The landmark values are fractional, so any difference in how the routines turn them into
// pixels would show.
std::vector<FaceIdentification> scene_faces() {
  std::vector<FaceIdentification> faces = {entry("Marianne", 97.5), unregistered_entry(),
                                           entry("Bernhard", 88.1234), entry("Chiara", 61.0)};
  faces[0].dimCheckResult = true;
  faces[1].dimCheckResult = true;
  faces[2].isRefreshed = false;
  faces[2].dimCheckResult = true;
  faces[3].isEnet = true;
  for (std::size_t i = 0; i < faces.size(); ++i)
    for (int p = 0; p < 5; ++p) {
      faces[i].landmarks[p] = 120.0 * i + 30 + 10 * p + 0.7;
      faces[i].landmarks[p + 5] = 160 + 4 * p - 0.3;
    }
  return faces;
}

TEST_F(EarlierAgainstCurrent, MonoSceneIsPixelIdentical) {
  // The last box runs past the right edge, to 660.
  const std::vector<BoxRow> boxes = {{20.7, 120.2, 110.9, 230.5, 0.99},
                                     {140, 130, 230, 250, 0.9},
                                     {260, 100, 380, 260, 0.9},
                                     {560, 140, 660, 240, 0.9}};
  const std::vector<FaceIdentification> faces = scene_faces();
  // The earlier routine reads per-face results from mono_results, so they copy the entries' own.
  for (const FaceIdentification& f : faces) mono_results.push_back(f.dimCheckResult);

  cv::Mat current = blank_frame(640, 480);
  const DrawOutcome current_outcome = draw_current(eImageType_MONO, current, boxes, faces);
  ASSERT_TRUE(current_outcome.drawn) << current_outcome.failure;
  cv::Mat earlier = blank_frame(640, 480);
  const DrawOutcome outcome = draw(eImageType_MONO, earlier, boxes, faces);
  ASSERT_TRUE(outcome.drawn) << outcome.failure;
  EXPECT_TRUE(same_pixels(earlier, current));
  // Guards against a match between two frames that were both left blank.
  EXPECT_FALSE(same_pixels(earlier, blank_frame(640, 480)));
}

// The current routine moves the right camera's window into the right half
// and takes each face's result from its entry; the earlier one does neither.
TEST_F(EarlierAgainstCurrent, StereoSceneDiffersOnlyByWindowAndDimensionSource) {
  const std::vector<BoxRow> boxes = {
      {100, 80, 180, 160, 0.9}, {30, 200, 70, 240, 0.9}, {420, 90, 500, 170, 0.9}};
  std::vector<FaceIdentification> faces = scene_faces();
  faces.resize(3);
  auto& m = pair.measurements;
  m = {0, 2, 23.7, -35.9, -59.6, 12.5, 49.9, true, true, true};
  pair.stereo_cam_left_bbox_face_passed_bounding_test = true;
  pair.stereo_cam_right_bbox_face_passed_bounding_test = true;
  faces[0].dimCheckResult = faces[2].dimCheckResult = true;

  cv::Mat current = blank_frame(640, 320);
  ASSERT_TRUE(draw_current(eImageType_STEREO, current, boxes, faces).drawn);

  cv::Mat earlier = blank_frame(640, 320);
  ASSERT_TRUE(draw(eImageType_STEREO, earlier, boxes, faces).drawn);
  EXPECT_FALSE(same_pixels(earlier, current)) << "the right window stays in the left half";

  // Moving the right window by half the frame width, 320, gives what the current routine draws.
  windows.stereo_right_cam.min_x += 320;
  windows.stereo_right_cam.max_x += 320;
  earlier = blank_frame(640, 320);
  ASSERT_TRUE(draw(eImageType_STEREO, earlier, boxes, faces).drawn);
  EXPECT_TRUE(same_pixels(earlier, current));

  // One failed flag fails both faces of the pair, whatever their entries say.
  pair.stereo_cam_right_bbox_face_passed_bounding_test = false;
  earlier = blank_frame(640, 320);
  ASSERT_TRUE(draw(eImageType_STEREO, earlier, boxes, faces).drawn);
  // The current routine takes each face's result from its entry, so the entries are failed by hand
  // to match.
  faces[0].dimCheckResult = faces[2].dimCheckResult = false;
  current = blank_frame(640, 320);
  ASSERT_TRUE(draw_current(eImageType_STEREO, current, boxes, faces).drawn);
  EXPECT_TRUE(same_pixels(earlier, current));
}

// ---- Faults --------------------------------------------------------------

TEST_F(EarlierFrameAnnotation, LabelOfABoxNoWiderThanNothingEndsAtTheEmptyText) {
  ASSERT_EQ(measured("", 0.4), cv::Size(1, 9));  // even the empty text is one pixel wide
  on.need_show_faceid = true;
  // Right edges of 100 and 90 give a zero-wide box and a reversed box; the label must shrink to
  // the empty text and stop.
  for (double right : {100.0, 90.0}) {
    cv::Mat frame = blank_frame(640, 480);
    // Run apart, so that a loop that never ends fails the test instead of hanging it.
    auto drawing = std::async(std::launch::async, [&] {
      return draw(eImageType_MONO, frame, {{100, 100, right, 200, 0.9}}, {entry("Ingrid")});
    });
    ASSERT_EQ(drawing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const DrawOutcome outcome = drawing.get();
    ASSERT_TRUE(outcome.drawn) << outcome.failure;
    cv::Mat expected = blank_frame(640, 480);
    // Only the empty label's white strip is left, from the box's bottom down to 200 + 9 + 2.
    cv::rectangle(expected, {100, 200}, {int(right), 211}, kWhite, cv::FILLED);
    EXPECT_TRUE(same_pixels(frame, expected)) << right;
  }
}

TEST_F(EarlierFrameAnnotation, ValuesThatAreNoWholePixelsAreRefusedBeforeDrawing) {
  struct Case {
    const char* name;
    std::function<void(EarlierFrameAnnotation&, std::vector<BoxRow>&,
                       std::vector<FaceIdentification>&)>
        spoil;
    const char* failure;  // part of the message
  };
  // Each case spoils one value that must become a whole pixel, making it NaN, infinite or beyond
  // int. The outcome is refused, the message names the value, and the frame stays blank. The right
  // camera's limit is refused even though no face sits at the right index, so every limit is
  // checked before drawing.
  const Case cases[] = {
      {"limit NaN", [](auto& t, auto&, auto&) { t.limits.mono_cam.max_bbox_width_abs = kNaN; },
       "mono_cam_max_bbox_width_abs"},
      {"other camera's limit beyond int",
       [](auto& t, auto&, auto&) { t.limits.stereo_right_cam.min_bbox_height_abs = 1e12; },
       "stereo_right_cam_min_bbox_height_abs"},
      {"box coordinate infinite", [](auto&, auto& b, auto&) { b[0][2] = kInf; },
       "face 0's box right x"},
      {"landmark NaN", [](auto&, auto&, auto& f) { f[0].landmarks[7] = kNaN; },
       "face 0's landmark value 7"},
      {"landmark beyond int", [](auto&, auto&, auto& f) { f[0].landmarks[0] = -3e9; },
       "face 0's landmark value 0"},
      {"face angle NaN",
       [](auto& t, auto&, auto&) { t.pair.measurements.stereo_cam_left_bbox_face_angle = kNaN; },
       "stereo_cam_left_bbox_face_angle"},
      {"difference infinite",
       [](auto& t, auto&, auto&) {
         t.pair.measurements.stereo_cam_delta_bbox_height_percentage = -kInf;
       },
       "stereo_cam_delta_bbox_height_percentage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases change the fixture, so each one starts again from the same state.
    on = {};
    on.need_show_bbox = on.need_show_measurements = on.need_show_camid = true;
    limits = {{48, 480, 48, 480}, {48, 480, 48, 480}, {48, 480, 48, 480}};
    pair = {};
    pair.measurements = {0, 5, 10, 10, 1, 1, 1, true, true, true};
    std::vector<BoxRow> boxes = {{100, 100, 200, 200, 0.9}};
    std::vector<FaceIdentification> faces = {entry("A")};
    c.spoil(*this, boxes, faces);
    cv::Mat frame = blank_frame(640, 320);
    const DrawOutcome outcome = draw(eImageType_STEREO, frame, boxes, faces);
    EXPECT_FALSE(outcome.drawn);
    EXPECT_NE(outcome.failure.find(c.failure), std::string::npos) << outcome.failure;
    EXPECT_TRUE(same_pixels(frame, blank_frame(640, 320)));
  }
}

TEST_F(EarlierFrameAnnotation, WithoutFacesNoLimitIsRead) {
  on.need_show_camid = true;
  limits.mono_cam.min_bbox_width_abs = kNaN;
  // With a count of 0 or below, no face is drawn and the NaN limit is never read, so the camera id
  // still appears; the one box row is ignored.
  for (int no_bboxes : {0, -3}) {
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome = draw(eImageType_MONO, frame, {{1, 2, 3, 4, 0.9}}, {}, no_bboxes);
    ASSERT_TRUE(outcome.drawn) << outcome.failure;
    cv::Mat expected = blank_frame(640, 480);
    camid_label(expected, "CAM001");
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

TEST_F(EarlierFrameAnnotation, AMissingFaceStopsTheDrawingThere) {
  struct Case {
    const char* name;
    std::size_t rows, entries, mono_results;
    int no_bboxes;
    int drawn_faces;
    const char* failure;
  };
  // Faces are drawn in order until one lacks its box row, entry or mono result. The earlier faces
  // stay drawn, the frame steps after the faces are skipped, and the message names the face. Rows,
  // entries and results beyond the count are ignored.
  const Case cases[] = {
      {"fewer rows and entries than faces: surplus ignored", 3, 3, 3, 2, 2, nullptr},
      {"no box row for face 2", 2, 3, 3, 3, 2, "face 2 has no box row"},
      {"no entry for face 1", 3, 1, 3, 3, 1, "face 1 has no identification entry"},
      {"no entry at all", 1, 0, 1, 1, 0, "face 0 has no identification entry"},
      {"no bounding-test result for face 1", 3, 3, 1, 3, 1, "face 1 has no bounding-test result"},
  };
  on.need_show_bbox = true;
  on.need_show_camid = true;  // a frame step: drawn only after every face
  const std::vector<BoxRow> all_boxes = {
      {50, 50, 150, 150, 0.9}, {250, 50, 350, 150, 0.9}, {450, 50, 550, 150, 0.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BoxRow> boxes(all_boxes.begin(), all_boxes.begin() + c.rows);
    const std::vector<FaceIdentification> faces(c.entries, entry("Ingrid"));
    mono_results.assign(c.mono_results, true);
    cv::Mat frame = blank_frame(640, 480);
    const DrawOutcome outcome = draw(eImageType_MONO, frame, boxes, faces, c.no_bboxes);
    EXPECT_EQ(outcome.drawn, c.failure == nullptr);
    if (c.failure) {
      EXPECT_EQ(outcome.failure, c.failure);
    }
    cv::Mat expected = blank_frame(640, 480);
    for (int i = 0; i < c.drawn_faces; ++i)
      cv::rectangle(expected, {int(all_boxes[i][0]), 50}, {int(all_boxes[i][2]), 150}, kGreen, 2);
    if (!c.failure) camid_label(expected, "CAM001");
    EXPECT_TRUE(same_pixels(frame, expected));
  }
}

TEST_F(EarlierFrameAnnotation, AFrameOfAnotherShapeIsRefused) {
  on.need_show_camid = true;
  // A single channel is refused with a message, and its pixels stay untouched.
  cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(7));
  const DrawOutcome outcome = draw(eImageType_MONO, grey, {}, {});
  EXPECT_FALSE(outcome.drawn);
  EXPECT_FALSE(outcome.failure.empty());
  EXPECT_EQ(cv::countNonZero(grey != 7), 0);
}

TEST_F(EarlierFrameAnnotation, EverySwitchOffLeavesTheFrameButStillChecksTheFaces) {
  cv::Mat frame = blank_frame(640, 480);
  // With every switch off nothing is drawn, even for fractional and negative coordinates, yet a
  // NaN coordinate is still refused.
  ASSERT_TRUE(draw(eImageType_MONO, frame, {{10.9, -0.5, 50, 60, 0.9}}, {entry("A")}).drawn);
  EXPECT_TRUE(same_pixels(frame, blank_frame(640, 480)));
  const DrawOutcome outcome = draw(eImageType_MONO, frame, {{kNaN, 0, 50, 60, 0.9}}, {entry("A")});
  EXPECT_FALSE(outcome.drawn);
}

}  // namespace
}  // namespace quorvane::annotation
