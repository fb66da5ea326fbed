/*
 * Checks get_supported_picamera_resolutions against the scripted board camera. A table of scripts
 * and resolution lists gives, for each case, the list indexes expected to pass and the number of
 * opens. Every case also expects as many closes as opens, with never more than one camera open at
 * once. Single tests cover sleep times the probe refuses, a close failure that propagates as
 * CameraError, and a mode that is already shutting down.
 */
#include "camera/picamera_resolutions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scripted_cameras.h"

namespace quorvane::camera {
namespace {

using testing::PiScript;
using testing::ScriptedBoardCamera;

struct ProbeCase {
  const char* name;
  PiScript script;
  std::vector<Resolution> list;
  std::vector<int> supported;
  int opens;
};

class ResolutionProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ResolutionProbe, ListsThePositionsThatPassed) {
  const ProbeCase& c = GetParam();
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  ScriptedBoardCamera camera(c.script, mode, nullptr, nullptr);
  EXPECT_EQ(get_supported_picamera_resolutions(camera, 0.0, c.list), c.supported);
  EXPECT_EQ(camera.record.opens, c.opens);
  EXPECT_EQ(camera.record.closes, c.opens);
  EXPECT_LE(camera.record.max_open_at_once, 1);
}

const std::vector<Resolution> service_list{PICAM_RES_LIST.begin(), PICAM_RES_LIST.end()};

// In StillFails only the still at 384x288 throws, so index 2 drops out while all six entries are
// still opened. ResolutionRejected keeps indexes 0 and 5, the two accepted sizes. NoCamera expects
// zero opens because the scripted open throws before it counts anything.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolutionProbe,
    ::testing::Values(
        ProbeCase{"EmptyList", {}, {}, {}, 0},
        ProbeCase{"AllAccepted", {}, service_list, {0, 1, 2, 3, 4, 5}, 6},
        ProbeCase{"NoCamera", {.attached = false}, service_list, {}, 0},
        ProbeCase{"SameResolutionTwice", {}, {{640, 480}, {640, 480}}, {0, 1}, 2},
        ProbeCase{"StillFails", {.still_fails = {{384, 288}}}, service_list, {0, 1, 3, 4, 5}, 6},
        ProbeCase{
            "ResolutionRejected", {.accepted = {{224, 240}, {640, 480}}}, service_list, {0, 5}, 6},
        ProbeCase{"ImpossibleResolution", {.accepted = {{-4, 3}}}, {{-4, 3}}, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolutionProbe, RefusedSleepTimeLeavesTheEntryOut) {
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  ScriptedBoardCamera camera({}, mode, nullptr, nullptr);
  // Each refused value still opens and closes the camera once for each of the six entries, so
  // three runs give 18 closes.
  for (double refused : {-1.0, std::nan(""), 1e300}) {
    EXPECT_TRUE(get_supported_picamera_resolutions(camera, refused, service_list).empty());
  }
  EXPECT_EQ(camera.record.closes, 18);
}

TEST(ResolutionProbe, CloseFailureEndsTheProbe) {
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  ScriptedBoardCamera camera({.close_throws = true}, mode, nullptr, nullptr);
  EXPECT_THROW(get_supported_picamera_resolutions(camera, 0.0, service_list),
               platform::CameraError);
  EXPECT_EQ(camera.record.opens, 1);
}

TEST(ResolutionProbe, StopsAtAShutdown) {
  runtime::ModeCell mode{SYS_MODE_SHUTTING_DOWN_INT};
  ScriptedBoardCamera camera({}, mode, nullptr, nullptr);
  // The mode cell is passed in already shutting down, so the 3600-second pause is never waited
  // out, and only one open and one close are expected.
  EXPECT_TRUE(get_supported_picamera_resolutions(camera, 3600.0, service_list, &mode).empty());
  EXPECT_EQ(camera.record.opens, 1);
  EXPECT_EQ(camera.record.closes, 1);
}

}  // namespace
}  // namespace quorvane::camera
