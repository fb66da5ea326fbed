// The controller runs on the test's own thread against a fake clock: every
// sleep of the controller moves the clock, and the actions scheduled on it
// (counters raised, button pressed, settings changed) happen at exact times,
// so the LED timeline can be compared step by step.

#include "device/led_and_shutdown_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quorvane/constants.h"
#include "support/recording_gpio.h"

namespace quorvane::device {
namespace {

using runtime::Clock;
using Mode = platform::SimulatedGpio::Mode;

Clock::time_point at_ms(long ms) {
  return Clock::time_point{} + std::chrono::milliseconds(ms);
}
long ms_of(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::time_point{}).count());
}

struct Step {
  long ms;
  int pin;
  bool high;
  friend bool operator==(const Step&, const Step&) = default;
};

// One controller with everything it is handed; the defaults are a healthy
// mono Pi-camera set-up with the LED on 19 and the button on 26.
struct Rig {
  explicit Rig(bool with_camera_setting = true, long ends_by_ms = 120'000) {
    settings.set("jaksz", 19);
    settings.set("oxncd", 26);
    if (with_camera_setting) settings.set("cam_setup", "MONO_PICAM");
    // Ends a run that would otherwise never end, so a fault fails the test
    // instead of hanging it.
    at(ends_by_ms, [this] { mode = SYS_MODE_SHUTTING_DOWN_INT; });
  }

  void at(long ms, std::function<void()> action) { clock.at(at_ms(ms), std::move(action)); }

  // Raises the three counters every 100 ms before `until_ms`; `halted`, if
  // given, stops growing at `halt_ms`.
  void keep_alive(long until_ms, runtime::CounterCell* halted = nullptr, long halt_ms = 0) {
    for (long t = 0; t < until_ms; t += 100)
      at(t, [=, this] {
        for (runtime::CounterCell* counter : {&pro, &ef, &non_socket})
          if (counter != halted || t < halt_ms) counter->raise();
      });
  }

  void press_at(long ms, int pin) {
    at(ms, [this, pin] { gpio.set_input(pin, true); });
  }

  // Runs the controller to its end; the fake time at which it returned.
  long run() {
    p_LED_and_shutdown_control(args);
    return ms_of(clock.now());
  }

  std::vector<std::string> info_lines() {
    std::vector<std::string> lines;
    while (auto line = queue.try_take()) lines.push_back(*line);
    return lines;
  }

  // The writes so far, each at its millisecond on the fake clock.
  std::vector<Step> timeline() const {
    std::vector<Step> steps;
    for (const auto& w : gpio.writes()) steps.push_back({ms_of(w.at), w.pin, w.high});
    return steps;
  }

  // True when `pin` was driven low at some time in [from_ms, to_ms).
  bool went_low(long from_ms, long to_ms, int pin = 19) const {
    const auto steps = timeline();
    return std::any_of(steps.begin(), steps.end(), [&](const Step& s) {
      return s.pin == pin && !s.high && s.ms >= from_ms && s.ms < to_ms;
    });
  }
  bool written(long from_ms, long to_ms, int pin) const {
    const auto steps = timeline();
    return std::any_of(steps.begin(), steps.end(), [&](const Step& s) {
      return s.pin == pin && s.ms >= from_ms && s.ms < to_ms;
    });
  }

  runtime::FakeClock clock;
  testing::RecordingGpio gpio{clock};
  runtime::SettingsStore settings;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::FlagCell video_ready{false}, remote_ready{false};
  runtime::FlagCell picam{true}, usb{false};
  runtime::CounterCell pro, ef, non_socket;
  runtime::Queue<std::string> queue;
  LedAndShutdownControlArgs args{.mode_value = mode,
                                 .DEC_m_settings_dict = settings,
                                 .m_videoStream_ready_value = video_ready,
                                 .m_remoteInstReceive_ready_value = remote_ready,
                                 .m_nonSocketInst_count_value = non_socket,
                                 .m_PRO_count_value = pro,
                                 .m_EF_count_value = ef,
                                 .m_picam_available_value = picam,
                                 .m_usb_cam_available_value = usb,
                                 .q_info_msg = queue,
                                 .gpio = gpio,
                                 .clock = clock};
};

TEST(LedControl, HealthyServiceBlinksAtStartThenStaysLitUntilTheButton) {
  Rig rig;
  rig.keep_alive(10'000);
  rig.press_at(5'500, 26);
  const long returned = rig.run();
  const auto timeline = rig.timeline();

  // Both tests start false and the first check comes only after more than
  // 1 s: blinks of 0.2 s low and 0.2 s high, 1 ms pause between passes.
  const std::vector<Step> start_blinks = {{1, 19, false},  {201, 19, true},  {402, 19, false},
                                          {602, 19, true}, {803, 19, false}, {1003, 19, true}};
  ASSERT_EQ(timeline.size(), start_blinks.size() + 1);
  EXPECT_EQ(std::vector(timeline.begin(), timeline.begin() + 6), start_blinks);
  // The check at 1204 ms finds everything alive: the LED stays lit, and a
  // level it already has is not written again.
  EXPECT_FALSE(rig.written(1'100, 5'500, 19));

  // The press: LED off, the line, the mode, then five seconds of linger.
  const Step last = timeline.back();
  EXPECT_EQ(last.pin, 19);
  EXPECT_FALSE(last.high);
  EXPECT_GE(last.ms, 5'500);
  EXPECT_LE(last.ms, 5'502);
  EXPECT_EQ(returned, last.ms + 5'000);
  EXPECT_EQ(rig.mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(rig.info_lines(), std::vector<std::string>{"Local shutting down."});
  EXPECT_EQ(rig.gpio.mode(26), Mode::Input);
  EXPECT_TRUE(rig.gpio.pulled_down(26));
}

// The host turns SIGTERM into a press; one that came while the service was
// still starting, before the button pin was set up, was lost.
TEST(LedControl, APressBeforeTheControllerStartsShutsTheServiceDown) {
  Rig rig;
  rig.gpio.press_inputs();
  const long returned = rig.run();
  EXPECT_LT(returned, 1'000 + 5'000);  // seen within the first passes, then the linger
  EXPECT_EQ(rig.mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(rig.info_lines(), std::vector<std::string>{"Local shutting down."});
}

TEST(LedControl, LedDependsOnTheCamerasOfTheSetUp) {
  struct Case {
    const char* cam_setup;
    bool picam, usb, lit;
  };
  const Case cases[] = {
      {"MONO_PICAM", true, false, true},        {"MONO_PICAM", false, true, false},
      {"MONO_USB", false, true, true},          {"MONO_USB", true, false, false},
      {"STEREO_USB+PICAM", true, true, true},   {"STEREO_USB+PICAM", true, false, false},
      {"STEREO_USB+PICAM", false, true, false}, {"NOCAM", false, false, true},
      {"mono_picam", false, false, true},  // any other text: the counters alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cam_setup) + " picam=" + std::to_string(c.picam) +
                 " usb=" + std::to_string(c.usb));
    Rig rig;
    rig.settings.set("cam_setup", c.cam_setup);
    rig.picam = c.picam;
    rig.usb = c.usb;
    rig.keep_alive(4'000);
    rig.press_at(4'000, 26);
    rig.run();
    EXPECT_EQ(!rig.went_low(1'300, 4'000), c.lit);
  }
}

TEST(LedControl, ACounterThatStopsGrowingMakesTheLedBlink) {
  for (const char* name : {"detection", "embedding", "identification"}) {
    SCOPED_TRACE(name);
    Rig rig;
    runtime::CounterCell* halted = name[0] == 'd'   ? &rig.pro
                                   : name[0] == 'e' ? &rig.ef
                                                    : &rig.non_socket;
    rig.keep_alive(8'000, halted, 2'500);
    rig.press_at(8'000, 26);
    rig.run();
    EXPECT_FALSE(rig.went_low(1'300, 3'000));  // alive while all three grow
    EXPECT_TRUE(rig.went_low(4'300, 8'000));   // blinking from the first check that sees the stall
  }
}

TEST(LedControl, ACounterThatWentDownMakesTheLedBlinkUntilAllGrowAgain) {
  Rig rig;
  rig.keep_alive(6'000);
  rig.at(2'550, [&] { rig.ef.store(1); });
  rig.press_at(6'000, 26);
  rig.run();
  EXPECT_FALSE(rig.went_low(1'300, 2'200));
  EXPECT_TRUE(rig.went_low(2'300, 4'000));
  EXPECT_FALSE(rig.went_low(4'600, 6'000));
}

TEST(LedControl, CountersAboveTheCeilingAreResetAtTheCheck) {
  const std::int64_t max = MAX_INTEGER;
  struct Case {
    std::int64_t value, after;
  };
  const Case cases[] = {
      {max - 1000, max - 1000},  // not above the ceiling: kept
      {max - 999, 0},
      {max + 5, 0},  // past the 32-bit range: no wrap, still reset
      {std::int64_t{1} << 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Rig rig;
    for (runtime::CounterCell* counter : {&rig.pro, &rig.ef, &rig.non_socket})
      counter->store(c.value);
    rig.press_at(1'500, 26);  // after the first check at 1204 ms
    rig.run();
    EXPECT_EQ(rig.pro.value(), c.after);
    EXPECT_EQ(rig.ef.value(), c.after);
    EXPECT_EQ(rig.non_socket.value(), c.after);
  }
}

TEST(LedControl, AResetCounterHasToGrowFromZeroByTheNextCheck) {
  Rig rig;
  rig.keep_alive(6'000);
  rig.at(2'000, [&] { rig.pro.store(MAX_INTEGER); });
  rig.press_at(6'000, 26);
  rig.run();
  EXPECT_LT(rig.pro.value(), 100);  // reset, then raised again from 0
  EXPECT_FALSE(rig.went_low(1'300, 6'000));
}

TEST(LedControl, ChangedPinsMoveTheLedAndTheButton) {
  Rig rig;
  rig.keep_alive(8'000);
  rig.at(2'000, [&] {
    rig.settings.set("jaksz", 5);
    rig.settings.set("oxncd", 6);
  });
  rig.press_at(4'000, 26);  // the old button no longer counts
  rig.press_at(5'000, 6);
  const long returned = rig.run();

  EXPECT_EQ(rig.gpio.mode(19), Mode::Input);
  EXPECT_FALSE(rig.gpio.pulled_down(19));
  EXPECT_EQ(rig.gpio.mode(5), Mode::Output);
  EXPECT_TRUE(rig.gpio.pulled_down(26));
  EXPECT_TRUE(rig.gpio.pulled_down(6));
  EXPECT_FALSE(rig.written(3'300, 20'000, 19));
  EXPECT_TRUE(rig.written(2'000, 3'300, 5));  // lit on the new pin at the check that moved it
  EXPECT_GE(returned, 10'000);
  EXPECT_LE(returned, 10'002);
  EXPECT_EQ(rig.timeline().back(), (Step{returned - 5'000, 5, false}));
}

// A service that runs for weeks: an hour on the fake clock, lit or blinking,
// leaves the GPIO stand-in holding what it held after the first minute, and a
// lit LED is written once, not on every pass.
TEST(LedControl, AnHourOfPassesLeavesTheGpioStateTheSameSize) {
  constexpr long hour_ms = 3'600'000;
  for (const bool healthy : {true, false}) {
    SCOPED_TRACE(healthy ? "lit" : "blinking");
    Rig rig(/*with_camera_setting=*/true, /*ends_by_ms=*/hour_ms + 60'000);
    if (healthy) rig.keep_alive(hour_ms + 1'000);
    std::size_t after_a_minute = 0;
    std::size_t writes_after_a_minute = 0;
    rig.at(60'000, [&] {
      after_a_minute = rig.gpio.state_size();
      writes_after_a_minute = rig.gpio.writes().size();
    });
    std::size_t after_an_hour = 0;
    rig.at(hour_ms, [&] { after_an_hour = rig.gpio.state_size(); });
    rig.press_at(hour_ms, 26);
    rig.run();

    EXPECT_GT(after_a_minute, 0u);
    EXPECT_EQ(after_an_hour, after_a_minute);
    if (healthy) {
      EXPECT_EQ(rig.gpio.writes().size(), writes_after_a_minute + 1);  // the press's off
    } else {
      EXPECT_TRUE(rig.went_low(hour_ms - 1'000, hour_ms));  // still blinking at the end
    }
  }
}

TEST(LedControl, EqualPinsAtStartAreRefusedWithoutShuttingDown) {
  Rig rig;
  rig.settings.set("oxncd", 19);
  rig.keep_alive(8'000);
  rig.press_at(5'000, 19);
  const long returned = rig.run();

  const auto lines = rig.info_lines();
  ASSERT_EQ(lines.size(), 2u);  // one refusal for all the checks, then the press
  EXPECT_EQ(lines[0],
            "Error: Status LED pin and shutdown button pin cannot both be 19; the pin serves as "
            "the shutdown button and the status LED is not driven.");
  EXPECT_EQ(lines[1], "Local shutting down.");
  EXPECT_TRUE(rig.gpio.writes().empty());
  EXPECT_GE(returned, 10'000);
  EXPECT_LE(returned, 10'400);
}

TEST(LedControl, EqualPinsFromTheSettingsAreRefusedAndThePinsKept) {
  Rig rig;
  rig.keep_alive(8'000);
  rig.at(2'000, [&] { rig.settings.set("oxncd", 19); });
  rig.at(4'000, [&] { rig.settings.set("oxncd", 7); });
  rig.press_at(6'000, 7);
  rig.run();

  EXPECT_EQ(rig.info_lines(),
            (std::vector<std::string>{"Error: Status LED pin and shutdown button pin cannot both "
                                      "be 19; the pins in use stay 19 and 26.",
                                      "Local shutting down."}));
  EXPECT_FALSE(rig.went_low(1'300, 6'000));  // lit on 19 through the refused change
  EXPECT_EQ(rig.gpio.mode(19), Mode::Output);
}

TEST(LedControl, ModeSetElsewhereTakesTheRemoteShutdown) {
  Rig rig;
  rig.keep_alive(8'000);
  rig.at(2'000, [&] { rig.mode = SYS_MODE_SHUTTING_DOWN_INT; });
  const long returned = rig.run();
  EXPECT_EQ(rig.info_lines(), std::vector<std::string>{"Remote shutting down."});
  const Step last = rig.timeline().back();
  EXPECT_FALSE(last.high);
  EXPECT_GE(last.ms, 2'000);
  EXPECT_LE(last.ms, 2'002);
  EXPECT_EQ(returned, last.ms + 5'000);
  EXPECT_EQ(rig.mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
}

TEST(LedControl, AnErrorShutsTheServiceDownInsteadOfLeavingItHalfAlive) {
  struct Case {
    const char* name;
    std::function<void(runtime::SettingsStore&)> change;
    long fails_by_ms;
  };
  const Case cases[] = {
      {"cam_setup missing", [](auto&) {}, 1'300},
      {"cam_setup not a text", [](auto& s) { s.set("cam_setup", 3); }, 1'300},
      {"LED pin the GPIO refuses", [](auto& s) { s.set("jaksz", 99); }, 0},
      {"pin too large for an int", [](auto& s) { s.set("oxncd", std::int64_t{1} << 33); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(/*with_camera_setting=*/false);
    c.change(rig.settings);
    const long returned = rig.run();

    EXPECT_EQ(rig.mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
    const auto lines = rig.info_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error: LED and shutdown control failed (", 0), 0u) << lines[0];
    if (!rig.gpio.writes().empty()) {
      EXPECT_FALSE(rig.gpio.writes().back().high);
    }
    EXPECT_GE(returned, 5'000);
    EXPECT_LE(returned, c.fails_by_ms + 5'000);
  }
}

}  // namespace
}  // namespace quorvane::device
