/*
 * Tests how per-frame settings are read. It covers the starting entry for each face, the dimension
 * limits derived from settings and the frame width, which frames need those limits at all, and the
 * consistency check on a packet's per-face lists. The fixture fills a store with the built-in
 * defaults. Tests take a snapshot, change or erase keys in it and pass it to the readers, so the
 * store itself stays as written.
 */
#include "identification/frame_settings.h"

#include <gtest/gtest.h>

#include "identification/frame_packets.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"

namespace quorvane::identification {
namespace {

using testing::Face;
using testing::packet_of;

class FrameSettingsTest : public ::testing::Test {
 protected:
  FrameSettingsTest() { testing::write_defaults(settings); }
  runtime::SettingsStore settings;
};

TEST_F(FrameSettingsTest, EntriesStartUnregisteredWithTheFacesOwnFlagsAndLandmarks) {
  pipeline::EmbeddingPacket p = packet_of(
      eImageType_MONO, {Face{{100, 50, 300, 260, 0.9}, 1}, Face{{350, 50, 500, 260, 0.9}, 0}});
  // The flags differ per face so each entry can be shown to copy its own face's flag.
  p.var_current_image_bboxes_is_refreshed_list = {false, true};
  const auto entries = starting_entries(p);
  ASSERT_EQ(entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(entries[i].faceID, "UNREGISTERED");
    EXPECT_EQ(entries[i].confPercent, 0.0);
    EXPECT_FALSE(entries[i].dimCheckResult);
    EXPECT_EQ(entries[i].landmarks, p.detection.this_sample_large_abs_landmarks[i]);
  }
  EXPECT_FALSE(entries[0].isRefreshed);
  EXPECT_TRUE(entries[1].isRefreshed);
  // isEnet follows each face's own mouth: covered (0) gives true.
  EXPECT_FALSE(entries[0].isEnet);
  EXPECT_TRUE(entries[1].isEnet);
}

TEST_F(FrameSettingsTest, DefaultLimitsOfAMonoAndAStereoFrame) {
  // 640 is the frame width, from which the stereo windows are placed.
  const DimensionLimits l = read_dimension_limits(settings.snapshot(), 640);
  EXPECT_EQ(l.mono_cam.min_bbox_width_abs, 48);
  EXPECT_EQ(l.mono_cam.max_bbox_width_abs, 480);
  EXPECT_EQ(l.mono_cam.min_bbox_window_x_abs, 3);
  EXPECT_EQ(l.mono_cam.max_bbox_window_x_abs, 637);
  EXPECT_EQ(l.mono_cam.max_bbox_window_y_abs, 477);
  EXPECT_EQ(l.stereo_left_cam.min_bbox_window_x_abs, 3);
  // The left camera's window ends at 317, keeping the same 3-pixel margin inside its half of the
  // frame.
  EXPECT_EQ(l.stereo_left_cam.max_bbox_window_x_abs, 317);
  // The right camera's x window lies in the right half; nothing else moves.
  EXPECT_EQ(l.stereo_right_cam.min_bbox_window_x_abs, 323);
  EXPECT_EQ(l.stereo_right_cam.max_bbox_window_x_abs, 637);
  EXPECT_EQ(l.stereo_right_cam.min_bbox_window_y_abs, 3);
  EXPECT_EQ(l.stereo_right_cam.max_bbox_width_abs, 320);
  EXPECT_EQ(l.stereo_cam_max_delta_bbox_width_percent, 50.0);
  EXPECT_EQ(l.stereo_cam_min_delta_face_angle, 20.0);
  EXPECT_EQ(l.stereo_cam_max_delta_face_angle, 60.0);
}

TEST_F(FrameSettingsTest, StoredLimitsBecomeWholePixelsTruncatedTowardZero) {
  struct Case {
    const char* key;
    runtime::Value stored;
    int width;
    double expected;
  };
  // Stored values are cut toward zero: 48.7 gives 48 and -0.5 gives 0. The right camera's x limits
  // add half the width before cutting. At width 641, 3 + 320.5 = 323.5 gives 323 and 317 + 320.5 =
  // 637.5 gives 637. At width 640, 3.9 + 320 = 323.9 gives 323.
  const Case cases[] = {
      {pipeline::key::mono_min_bbox_width, 48.7, 640, 48},
      {pipeline::key::mono_min_bbox_width, -0.5, 640, 0},
      {pipeline::key::mono_max_window_x, 636.99, 640, 636},
      {pipeline::key::stereo_right_min_window_x, 3, 641, 323},  // 3 + 320.5
      {pipeline::key::stereo_right_max_window_x, 317, 641, 637},
      {pipeline::key::stereo_right_min_window_x, 3.9, 640, 323},
  };
  for (const Case& c : cases) {
    runtime::Value s = settings.snapshot();
    // Each case changes one key of a fresh snapshot, so earlier cases leave nothing behind.
    s[c.key] = c.stored;
    const DimensionLimits l = read_dimension_limits(s, c.width);
    // Picks the limit field that belongs to the case's key.
    const double got =
        c.key == std::string(pipeline::key::mono_min_bbox_width) ? l.mono_cam.min_bbox_width_abs
        : c.key == std::string(pipeline::key::mono_max_window_x) ? l.mono_cam.max_bbox_window_x_abs
        : c.key == std::string(pipeline::key::stereo_right_min_window_x)
            ? l.stereo_right_cam.min_bbox_window_x_abs
            : l.stereo_right_cam.max_bbox_window_x_abs;
    EXPECT_EQ(got, c.expected) << c.key << " stored as " << c.stored << ", width " << c.width;
  }
}

TEST_F(FrameSettingsTest, AMissingOrNonNumericLimitIsAnErrorNamingItsKey) {
  runtime::Value s = settings.snapshot();
  // A key holding text gives invalid_argument, and the message names that key.
  s["wmigv"] = "fifty";
  try {
    read_dimension_limits(s, 640);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("wmigv"), std::string::npos);
  }
  // An absent key gives out_of_range instead.
  s.erase("hupjh");
  EXPECT_THROW(read_dimension_limits(s, 640), std::out_of_range);
}

TEST_F(FrameSettingsTest, LimitsAreReadOnlyForCameraFramesWithFaces) {
  runtime::Value s = settings.snapshot();
  s.erase("hupjh");  // reading the limits would fail
  s["wnsqw"] = true;
  s["qcviq"] = false;
  const Face face{{100, 50, 300, 260, 0.9}};
  // For both verification image types the limits are not read, so the erased key causes no error
  // and limits stays empty.
  for (const int type : {eImageType_VER, eImageType_VER_W_IMG_REQ}) {
    const FrameSettings f = read_frame_settings(s, packet_of(type, {face}));
    EXPECT_TRUE(f.is_in_verification_mode);
    EXPECT_FALSE(f.video_streaming_enabled);
    EXPECT_FALSE(f.limits);
  }
  // A mono frame without faces skips the limits as well. With a face it reads them and hits the
  // erased key.
  EXPECT_FALSE(read_frame_settings(s, packet_of(eImageType_MONO, {})).limits);
  EXPECT_THROW(read_frame_settings(s, packet_of(eImageType_MONO, {face})), std::out_of_range);
  // A stereo frame with a face gets limits from the full defaults.
  EXPECT_TRUE(
      read_frame_settings(settings.snapshot(), packet_of(eImageType_STEREO, {face})).limits);
}

TEST_F(FrameSettingsTest, APacketWhosePerFaceListsDisagreeIsRefused) {
  pipeline::EmbeddingPacket p = packet_of(eImageType_MONO, {Face{{100, 50, 300, 260, 0.9}}});
  // Each change below either lengthens one per-face list or alters the face count, and every such
  // mismatch is refused.
  EXPECT_NO_THROW(check_packet(p));
  p.detection.mouth_detection_int_list.push_back(1);
  EXPECT_THROW(check_packet(p), std::invalid_argument);
  // The packet is rebuilt before each change so only one list disagrees at a time.
  p = packet_of(eImageType_MONO, {Face{{100, 50, 300, 260, 0.9}}});
  p.var_current_image_embedding_network_list.emplace_back("dhmdv");
  EXPECT_THROW(check_packet(p), std::invalid_argument);
  p = packet_of(eImageType_MONO, {Face{{100, 50, 300, 260, 0.9}}});
  p.detection.num_bbox_right_b4_EF_net_this_sample = 2;
  EXPECT_THROW(check_packet(p), std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::identification
