/*
 * Checks run_dimension_tests and passes_box_test against the limits of the default settings. Mono
 * cases pin each window and size bound one pixel either side. Stereo cases build faces whose nose
 * x gives a chosen face angle, then check which faces are paired as left and right, the angle and
 * size differences measured, and each face's result.
 */
#include "identification/dimension_tests.h"

#include <gtest/gtest.h>

#include "analysis/face_angle.h"
#include "identification/frame_packets.h"
#include "quorvane/constants.h"

namespace quorvane::identification {
namespace {

using testing::Face;
using testing::packet_of;

// The nose x at which the face angle of `box` is `degrees`.
double nose_for_angle(const pipeline::BoxRow& box, double degrees) {
  // Bisects between the box's left and right edges, taking the angle to rise with nose x. Two
  // hundred halvings exhaust double precision, and a target beyond the angles at both edges ends
  // at an edge.
  double lo = box[0], hi = box[2];
  for (int step = 0; step < 200; ++step) {
    const double mid = (lo + hi) / 2;
    const double angle = analysis::get_face_angle(box[2] - box[0], mid - box[0], box[2] - mid);
    (angle < degrees ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

class DimensionTests : public ::testing::Test {
 protected:
  DimensionTests() {
    testing::write_defaults(settings);
    // The limits come from the defaults just written, so every case below measures the default
    // window and sizes.
    limits = read_dimension_limits(settings.snapshot(), 640);
  }

  // Runs the tests on the packet and returns each face's result.
  std::vector<bool> run(const pipeline::EmbeddingPacket& p) {
    // Entries and measurements are rebuilt for each packet, so each pass of a loop over cases
    // starts fresh.
    entries = starting_entries(p);
    stereo = {};
    const pipeline::DetectionPacket& d = p.detection;
    run_dimension_tests(d.this_imgType, d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf,
                        d.this_sample_large_abs_landmarks, d.this_large_RBG_img_shape[1], limits,
                        entries, stereo);
    std::vector<bool> results;
    for (const auto& e : entries) results.push_back(e.dimCheckResult);
    return results;
  }

  Face stereo_face(pipeline::BoxRow box, double degrees) {
    Face f{box};
    f.nose_x = nose_for_angle(box, degrees);
    return f;
  }

  runtime::SettingsStore settings;
  DimensionLimits limits;
  std::vector<pipeline::FaceIdentification> entries;
  pipeline::StereoMeasurements stereo;
};

TEST_F(DimensionTests, MonoBoxesAgainstTheDefaultLimits) {
  struct Case {
    pipeline::BoxRow box;
    bool passes;
  };
  // Together these pin the default mono window: x1 at least 4, x2 at most 635, y1 at least 4 and
  // y2 at most 475. The width x2 - x1 must be at least 48, and 481 is too wide.
  const Case cases[] = {
      {{100, 50, 300, 260, 0.9}, true},
      {{3, 50, 203, 260, 0.9}, false},  // the window's left edge is exclusive
      {{4, 50, 204, 260, 0.9}, true},
      {{436, 50, 636, 260, 0.9}, false},  // the right edge is exclusive and one less
      {{435, 50, 635, 260, 0.9}, true},
      {{100, 50, 148, 260, 0.9}, true},  // a width of exactly 48: sizes are inclusive
      {{100, 50, 147, 260, 0.9}, false},
      {{100, 3, 300, 213, 0.9}, false},  // top edge
      {{100, 4, 300, 214, 0.9}, true},
      {{100, 265, 300, 476, 0.9}, false},  // bottom edge
      {{100, 264, 300, 475, 0.9}, true},
      {{100, 50, 581, 260, 0.9}, false},  // 481 wide
      {{100, 4, 300, 476, 0.9}, false},   // bottom edge again, 472 high
  };
  for (const Case& c : cases)
    EXPECT_EQ(passes_box_test(c.box, limits.mono_cam), c.passes)
        << c.box[0] << " " << c.box[1] << " " << c.box[2] << " " << c.box[3];
}

TEST_F(DimensionTests, EachMonoFaceHasItsOwnResult) {
  const auto results =
      run(packet_of(eImageType_MONO, {Face{{100, 50, 300, 260, 0.9}}, Face{{3, 50, 203, 260, 0.9}},
                                      Face{{400, 100, 500, 200, 0.9}}}));
  // The second face fails only the left edge, and a mono run leaves the stereo left index at -1.
  EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(stereo.stereo_cam_left_bbox_index, -1);
}

TEST_F(DimensionTests, AStereoPairPassesTogether) {
  // The left face's centre 100 and the right face's 475 lie on either side of the middle line at
  // 320.
  const auto p = packet_of(
      eImageType_STEREO,
      {stereo_face({50, 50, 150, 170, 0.9}, -10), stereo_face({400, 40, 550, 170, 0.9}, 15)}, 640,
      320);
  EXPECT_EQ(run(p), (std::vector<bool>{true, true}));
  EXPECT_EQ(stereo.stereo_cam_left_bbox_index, 0);
  EXPECT_EQ(stereo.stereo_cam_right_bbox_index, 1);
  EXPECT_NEAR(stereo.stereo_cam_left_bbox_face_angle, -10, 1e-6);
  EXPECT_NEAR(stereo.stereo_cam_right_bbox_face_angle, 15, 1e-6);
  // The angle difference is right minus left, 15 - (-10) = 25. Size differences are taken over the
  // mean of the two: widths 100 and 150 differ by 50 of 125, which is 40 percent, and heights 120
  // and 130 by 10 of 125, which is 8 percent.
  EXPECT_NEAR(stereo.stereo_cam_delta_face_angle, 25, 1e-6);
  EXPECT_DOUBLE_EQ(stereo.stereo_cam_delta_bbox_width_percentage, 40.0);
  EXPECT_DOUBLE_EQ(stereo.stereo_cam_delta_bbox_height_percentage, 8.0);
  EXPECT_TRUE(stereo.stereo_cam_passed_delta_face_angle_test);
  EXPECT_TRUE(stereo.stereo_cam_passed_delta_width_test);
  EXPECT_TRUE(stereo.stereo_cam_passed_delta_height_test);
}

TEST_F(DimensionTests, StereoCases) {
  struct Case {
    const char* what;
    std::vector<Face> faces;
    std::vector<bool> results;
    int left, right;
  };
  // Widths 100 and 186 differ by 86 of their mean 143, just over 60 percent.
  const Case cases[] = {
      {"angles swapped: the signed difference is -25",
       {stereo_face({50, 50, 150, 170, 0.9}, 15), stereo_face({400, 40, 550, 170, 0.9}, -10)},
       {false, false},
       0,
       1},
      {"every face in the left half",
       {stereo_face({50, 50, 150, 170, 0.9}, 0), stereo_face({160, 50, 260, 170, 0.9}, 0)},
       {false, false},
       1,
       -1},
      {"the later of two left faces is paired",
       {stereo_face({50, 50, 150, 170, 0.9}, -10), stereo_face({160, 50, 260, 170, 0.9}, -10),
        stereo_face({400, 40, 500, 160, 0.9}, 15)},
       {false, true, true},
       1,
       2},
      {"a centre on the middle line is the right half's",
       {stereo_face({50, 50, 150, 170, 0.9}, -10), stereo_face({270, 50, 370, 170, 0.9}, 15)},
       {false, false},
       0,
       1},  // the right face fails its window (323 < minX)
      {"widths 60 percent apart",
       {stereo_face({50, 50, 150, 150, 0.9}, -10), stereo_face({400, 50, 586, 150, 0.9}, 15)},
       {false, false},
       0,
       1},
      {"an angle difference of 61 degrees",
       {stereo_face({50, 50, 150, 170, 0.9}, -30), stereo_face({400, 50, 500, 170, 0.9}, 31)},
       {false, false},
       0,
       1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(packet_of(eImageType_STEREO, c.faces, 640, 320)), c.results) << c.what;
    EXPECT_EQ(stereo.stereo_cam_left_bbox_index, c.left) << c.what;
    EXPECT_EQ(stereo.stereo_cam_right_bbox_index, c.right) << c.what;
  }
}

TEST_F(DimensionTests, AnUnpairedStereoFrameKeepsTheStartingMeasurements) {
  run(packet_of(eImageType_STEREO, {stereo_face({400, 40, 550, 170, 0.9}, 15)}, 640, 320));
  // With no left face the index stays -1, and the differences keep -1 as their not-measured value.
  EXPECT_EQ(stereo.stereo_cam_left_bbox_index, -1);
  EXPECT_EQ(stereo.stereo_cam_right_bbox_index, 0);
  EXPECT_EQ(stereo.stereo_cam_delta_face_angle, -1);
  EXPECT_EQ(stereo.stereo_cam_delta_bbox_width_percentage, -1);
  EXPECT_FALSE(stereo.stereo_cam_passed_delta_width_test);
}

TEST_F(DimensionTests, NoTestRunsOnAVerificationImage) {
  // A box that passes the mono window still reports false on a verification image.
  EXPECT_EQ(run(packet_of(eImageType_VER, {Face{{100, 50, 300, 260, 0.9}}})),
            (std::vector<bool>{false}));
}

}  // namespace
}  // namespace quorvane::identification
