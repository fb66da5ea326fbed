/*
 * Checks when each face-trigger type fires and how a script's GPIO action writes its pin over
 * time. is_face_trigger is called directly on bare records. The GPIO and intake tests go through
 * the Rig: at moves the fake clock to an absolute second, frame runs one frame step, and timeline
 * reads back every pin write with its time. take checks each script's pin against the LED and
 * button pins in the settings, and posts a line to q_info_msg when it refuses a list.
 */
#include "identification/trigger_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_test_rig.h"

namespace quorvane::identification {
namespace {

using pipeline::FaceIdentification;
using runtime::Value;
using testing::face;
using testing::PinWrite;
using testing::Rig;
using testing::script;
using testing::unregistered;
using testing::with_gpio;

// Only the type and the names are set, and is_face_trigger reads them with no intake in between.
pipeline::ScriptRecord record(std::int64_t type, std::vector<std::string> names) {
  pipeline::ScriptRecord r;
  r.face_trigger_type = type;
  r.face_name_arraylist = std::move(names);
  return r;
}

TEST(FaceTrigger, EachTypeAgainstSeenAndUnseenFaces) {
  const std::vector<std::string> alice{"alice"};
  const std::vector<std::string> none;
  const auto passed_alice = face("alice");
  const auto failed_alice = face("alice", false);
  const auto passed_bob = face("bob");
  const auto failed_bob = face("bob", false);
  struct Case {
    const char* what;
    std::int64_t type;
    std::vector<std::string> names;
    std::vector<FaceIdentification> faces;
    bool fires;
  };
  // Across the table, types 0 to 2 count only faces that passed the dimension tests, while types 3
  // and 4 count every face. An empty name list keeps types 0 and 2 from firing and lets type 1
  // fire even with a face present. The two types outside 0 to 4 tried here fire on nothing.
  const Case cases[] = {
      {"see: named face", 0, alice, {passed_bob, passed_alice}, true},
      {"see: no face", 0, alice, {}, false},
      {"see: other face only", 0, alice, {passed_bob}, false},
      {"see: named face failed the dimension tests", 0, alice, {failed_alice}, false},
      {"see: empty list", 0, none, {passed_alice}, false},
      {"see: unregistered named", 0, {unregistered}, {face(unregistered)}, true},
      {"not see: no face", 1, alice, {}, true},
      {"not see: named face", 1, alice, {passed_alice}, false},
      {"not see: named face failed the dimension tests", 1, alice, {failed_alice}, true},
      {"not see: other face", 1, alice, {passed_bob}, true},
      {"not see: empty list", 1, none, {passed_alice}, true},
      {"see other: other face", 2, alice, {passed_bob}, true},
      {"see other: named face only", 2, alice, {passed_alice}, false},
      {"see other: both", 2, alice, {passed_alice, passed_bob}, true},
      {"see other: other face failed the dimension tests", 2, alice, {failed_bob}, false},
      {"see other: empty list", 2, none, {passed_bob}, false},
      {"see other: no face", 2, alice, {}, false},
      {"see any: no face", 3, none, {}, false},
      {"see any: a face that failed the dimension tests", 3, none, {failed_bob}, true},
      {"see any: unregistered face", 3, none, {face(unregistered)}, true},
      {"not see any: no face", 4, none, {}, true},
      {"not see any: a face that failed the dimension tests", 4, none, {failed_bob}, false},
      {"type 5", 5, alice, {passed_alice}, false},
      {"type -1", -1, alice, {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_face_trigger(record(c.type, c.names), c.faces), c.fires) << c.what;
}

// The pin's levels for one script seen at pin 17 with a duration of 2 s and
// a minimum interval of 5 s, for both polarities.
TEST(GpioAction, FiresHoldsAndReleasesOnTime) {
  for (const bool always_off : {true, false}) {
    SCOPED_TRACE(always_off ? "idle low" : "idle high");
    // always_off true means the pin idles low and goes high when fired; false swaps both levels.
    const bool active = always_off;
    const bool idle = !always_off;
    Rig rig;
    rig.take(Value::array({with_gpio(script(0, {"alice"}), 17, always_off, 2, 5)}));
    EXPECT_EQ(rig.gpio.setups(), std::vector<int>{17});
    const std::vector<FaceIdentification> alice{face("alice")};
    // A frame that sees the face while blocked writes nothing, not even the idle level. A frame
    // without the face writes the idle level only once the hold has passed.
    const struct {
      double at;
      bool seen;
    } frames[] = {{1, true},   {2, false}, {3, false}, {3.5, false}, {4, true},  {6, true},
                  {6.5, true}, {7, false}, {9, false}, {9.5, false}, {20, true}, {20.5, true}};
    for (const auto& f : frames) {
      rig.at(f.at);
      rig.frame(f.seen ? alice : std::vector<FaceIdentification>{});
    }
    const std::vector<PinWrite> expected{
        {0, 17, idle},      // configured at its idle level
        {1, 17, active},    // fires: held until 3, blocked until 6
        {3.5, 17, idle},    // 3 itself is not past the hold
        {6.5, 17, active},  // 4 and 6 are still blocked
        {9, 17, idle},      // past 8.5
        {9.5, 17, idle},    // and again on every frame without the face
        {20, 17, active},   // 20.5 is blocked: no write
    };
    EXPECT_EQ(rig.timeline(), expected);
    EXPECT_EQ(rig.gpio.level(17), active);
  }
}

// Type 3 fires on any face. With a zero interval, the face at 1.1 writes high again although the
// pin is already high, and the first frame without a face, at 1.2, writes it low.
TEST(GpioAction, ZeroIntervalFiresEveryFrameAndZeroDurationReleasesAtOnce) {
  Rig rig;
  rig.take(Value::array({with_gpio(script(3), 8, true, 0, 0)}));
  rig.at(1);
  rig.frame({face("x")});
  rig.at(1.1);
  rig.frame({face("x")});
  rig.at(1.2);
  rig.frame({});
  EXPECT_EQ(rig.timeline(),
            (std::vector<PinWrite>{{0, 8, false}, {1, 8, true}, {1.1, 8, true}, {1.2, 8, false}}));
}

TEST(GpioAction, OnlyCameraFramesRunScripts) {
  Rig rig;
  rig.take(Value::array({with_gpio(script(4), 8, true, 1, 1)}));
  const auto configured = rig.timeline().size();
  // Type 4 fires on a frame with no faces, so an empty list would fire here. The two verification
  // types add no write, and a stereo frame adds exactly one high write.
  for (const int type : {eImageType_VER, eImageType_VER_W_IMG_REQ}) rig.frame({}, type);
  EXPECT_EQ(rig.timeline().size(), configured);
  rig.frame({}, eImageType_STEREO);
  EXPECT_EQ(rig.timeline().size(), configured + 1);
  EXPECT_TRUE(rig.gpio.level(8));
}

TEST(ScriptListIntake, ANewListReleasesThePinsItNoLongerUses) {
  Rig rig;
  // Pin 5 is active high and pin 6 active low, each held for 60 s, so both still stand fired when
  // the next list comes at 2.
  rig.take(Value::array(
      {with_gpio(script(3), 5, true, 60, 60), with_gpio(script(3), 6, false, 60, 60)}));
  rig.at(1);
  rig.frame({face("x")});
  ASSERT_TRUE(rig.gpio.level(5));   // active high
  ASSERT_FALSE(rig.gpio.level(6));  // active low

  // forget clears what the GPIO has recorded, so the checks below see only this intake.
  rig.gpio.forget();
  rig.at(2);
  rig.take(Value::array(
      {with_gpio(script(3), 6, true, 60, 60), with_gpio(script(3), 7, false, 60, 60)}));
  EXPECT_EQ(rig.gpio.setups(), (std::vector<int>{6, 7}));
  // Pin 5, no longer used, goes to its idle low, pin 6 takes the new list's idle low, and pin 7
  // takes its idle high.
  EXPECT_EQ(rig.timeline(), (std::vector<PinWrite>{{2, 5, false}, {2, 6, false}, {2, 7, true}}));
  EXPECT_TRUE(rig.q_info_msg.empty());

  // The LED moves to pin 7: the same list can no longer be taken, and both of
  // its pins go idle.
  rig.gpio.forget();
  // Pin 7 is now the LED pin, so the list's second script breaks the pin rule.
  rig.settings.set("jaksz", 7);
  rig.at(3);
  rig.take(Value::array(
      {with_gpio(script(3), 6, true, 60, 60), with_gpio(script(3), 7, false, 60, 60)}));
  EXPECT_EQ(rig.timeline(), (std::vector<PinWrite>{{3, 6, false}, {3, 7, true}}));
  ASSERT_EQ(rig.q_info_msg.size(), 1u);
  EXPECT_EQ(*rig.q_info_msg.try_take(),
            "Error: Trigger scripts not taken (script 2: \"GPIO_num\" must be a pin from 2 to 27 "
            "other than the status and shutdown pins); no script runs until a valid list arrives.");
  EXPECT_TRUE(rig.scripts.my_script_list.empty());
  rig.frame({face("x")});
  EXPECT_EQ(rig.timeline().size(), 2u);
}

TEST(ScriptListIntake, StateStartsFreshWithEveryList) {
  Rig rig;
  // Pin 9 is held 1 s and then blocked for 100 s after a fire; the second script, type 4, uses no
  // GPIO.
  const Value list = Value::array({with_gpio(script(3), 9, true, 1, 100), script(4)});
  rig.take(list);
  rig.at(1);
  rig.frame({face("x")});
  rig.at(2);
  rig.frame({face("x")});  // blocked until 101
  rig.at(3);
  rig.take(list);  // the same list again unblocks it
  ASSERT_EQ(rig.scripts.my_script_list.size(), 2u);
  // The intake stamps every script's period start with the rig's time at intake, 3 here.
  for (const ScriptInForce& in_force : rig.scripts.my_script_list)
    EXPECT_EQ(in_force.JSON_period_start_time, 3);
  rig.at(4);
  rig.frame({face("x")});
  // The write at 3 is pin 9 set back to idle by the new intake, which also ends the block, so the
  // face at 4 fires.
  EXPECT_EQ(rig.timeline(),
            (std::vector<PinWrite>{{0, 9, false}, {1, 9, true}, {3, 9, false}, {4, 9, true}}));

  // An empty list configures nothing and leaves no script in force.
  rig.take(Value::array());
  EXPECT_TRUE(rig.scripts.my_script_list.empty());
  EXPECT_FALSE(rig.gpio.level(9));

  // A value that is not an array is refused with a line instead of being taken as an empty list.
  rig.take(Value("not a list"));
  EXPECT_EQ(*rig.q_info_msg.try_take(),
            "Error: Trigger scripts not taken (the script list is not a list); no script runs "
            "until a valid list arrives.");
}

}  // namespace
}  // namespace quorvane::identification
