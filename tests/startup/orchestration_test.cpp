#include "startup/orchestration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/constants.h"
#include "support/shown_lines.h"

namespace quorvane::startup {
using namespace pipeline;  // the shared state and queues under test
namespace {

using namespace std::chrono_literals;

constexpr int shutdown_pin = 26;

const std::vector<std::string> full_order = {"p_setting_and_remote_instruction_handler",
                                             "p_info_logging",
                                             "p_LED_and_shutdown_control",
                                             "p_loading_image_from_picamera",
                                             "p_loading_image_from_usb_camera",
                                             "p_callback_function_handler",
                                             "p_embedding_processor",
                                             "p_EF",
                                             "p_PROM",
                                             "p_http_video_streaming_for_general",
                                             "p_verification_server"};

// Stand-ins for the workers, each doing just what the frame relies on: the
// barrier workers set their cell a moment after they start, the logger drains
// the information queue, the LED controller ends the service on the button.
class FakeService {
 public:
  SharedState shared;
  runtime::Queue<std::string> info;
  platform::SimulatedGpio gpio;
  std::ostringstream console;
  std::atomic<int> ended{0};

  bool shutting_down() const { return shared.m_mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT; }

  // A worker that notes the cells it starts with, runs `at_start`, then loops
  // until shutdown. The frame itself reports the order of the starts.
  std::function<void()> looping(std::string name, std::function<void()> at_start = {}) {
    return [this, name, at_start] {
      note_start(name);
      if (at_start) at_start();
      while (!shutting_down()) std::this_thread::sleep_for(1ms);
      ++ended;
    };
  }

  std::function<void()> setting_later(std::string name, runtime::FlagCell& cell) {
    return looping(name, [&cell] {
      std::this_thread::sleep_for(30ms);  // a frame that does not wait would start the next one now
      cell.store(true);
    });
  }

  std::function<void()> logger() {
    return [this] {
      note_start("p_info_logging");
      while (true) {
        if (auto line = info.try_take()) {
          std::lock_guard lock(mutex_);
          logged_.push_back(*line);
          continue;
        }
        if (shutting_down()) break;
        std::this_thread::sleep_for(1ms);
      }
      ++ended;
    };
  }

  std::function<void()> led_controller() {
    return [this] {
      note_start("p_LED_and_shutdown_control");
      gpio.setup_input_pulldown(shutdown_pin);
      while (true) {
        if (gpio.read(shutdown_pin)) {
          shared.m_mode_value.store(SYS_MODE_SHUTTING_DOWN_INT);
          break;
        }
        if (shutting_down()) break;
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(20ms);  // its wait after the shutdown
      ++ended;
    };
  }

  // The whole service with every worker present.
  std::vector<WorkerEntry> table(bool with_callback) {
    auto t = start_order_table(shared, with_callback);
    for (auto& entry : t) entry.body = looping(entry.name);
    worker_entry(t, "p_setting_and_remote_instruction_handler").body = setting_later(
        "p_setting_and_remote_instruction_handler", shared.m_remoteInstReceive_ready_value);
    worker_entry(t, "p_info_logging").body = logger();
    worker_entry(t, "p_LED_and_shutdown_control").body = led_controller();
    worker_entry(t, "p_loading_image_from_picamera").body =
        setting_later("p_loading_image_from_picamera", shared.m_picam_test_completed_value);
    worker_entry(t, "p_loading_image_from_usb_camera").body =
        setting_later("p_loading_image_from_usb_camera", shared.m_usb_cam_test_completed_value);
    return t;
  }

  FrameEnvironment environment() {
    return {shared.m_mode_value,
            info,
            gpio,
            console,
            std::chrono::milliseconds(5),
            [this](const std::string& name) {
              std::lock_guard lock(mutex_);
              started_.push_back(name);
            }};
  }

  // Presses the button once `count` workers have started, `lines_logged` lines
  // are logged and the button's pin is set up (bounded wait).
  std::thread press_when_started(std::size_t count, std::size_t lines_logged = 0) {
    return std::thread([this, count, lines_logged] {
      for (int i = 0; i < 2000; ++i) {
        if (started().size() >= count && logged().size() >= lines_logged &&
            gpio.mode(shutdown_pin) == platform::SimulatedGpio::Mode::Input)
          break;
        std::this_thread::sleep_for(5ms);
      }
      gpio.press_inputs();
    });
  }

  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<std::string> logged() const {
    std::lock_guard lock(mutex_);
    return logged_;
  }
  // The barrier cells as the named worker found them when it started.
  std::map<std::string, bool> cells_at_start(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return cells_at_start_.at(name);
  }

 private:
  void note_start(const std::string& name) {
    std::lock_guard lock(mutex_);
    cells_at_start_[name] = {{"ready", shared.m_remoteInstReceive_ready_value.load()},
                             {"picam", shared.m_picam_test_completed_value.load()},
                             {"usb", shared.m_usb_cam_test_completed_value.load()}};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> started_;
  std::vector<std::string> logged_;
  std::map<std::string, std::map<std::string, bool>> cells_at_start_;
};

std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
  std::erase(names, name);
  return names;
}

TEST(Orchestration, StartsInOrderHoldsAtBarriersAndEndsOnTheButton) {
  for (bool with_callback : {false, true}) {
    SCOPED_TRACE(with_callback ? "with a callback" : "without a callback");
    FakeService s;
    auto table = s.table(with_callback);
    const auto expected =
        with_callback ? full_order : without(full_order, "p_callback_function_handler");

    std::thread press = s.press_when_started(expected.size());
    run_workers(table, s.environment());
    press.join();

    EXPECT_EQ(s.started(), expected);
    // Each start after a barrier found the barrier's cell set.
    EXPECT_TRUE(s.cells_at_start("p_info_logging").at("ready"));
    EXPECT_FALSE(s.cells_at_start("p_LED_and_shutdown_control").at("picam"));
    EXPECT_TRUE(s.cells_at_start("p_loading_image_from_usb_camera").at("picam"));
    EXPECT_FALSE(s.cells_at_start("p_loading_image_from_usb_camera").at("usb"));
    EXPECT_TRUE(s.cells_at_start("p_embedding_processor").at("usb"));
    // Every started worker has ended before run_workers returned.
    EXPECT_EQ(s.ended.load(), static_cast<int>(expected.size()));
    EXPECT_EQ(s.shared.m_mode_value.load(), SYS_MODE_SHUTTING_DOWN_INT);
    EXPECT_EQ(s.gpio.release_count(), 1);
    EXPECT_EQ(s.gpio.mode(shutdown_pin), platform::SimulatedGpio::Mode::Unset);
    EXPECT_EQ(s.console.str(), "");
  }
}

// A worker that needs a while to finish its unit of work after the shutdown
// has ended too when run_workers returns: the frame joins, it does not just
// wait a moment.
TEST(Orchestration, ReturnsOnlyAfterASlowWorkerHasEnded) {
  FakeService s;
  auto table = s.table(false);
  std::atomic<bool> slow_ended{false};
  worker_entry(table, "p_embedding_processor").body = [&s, &slow_ended] {
    while (!s.shutting_down()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    slow_ended.store(true);
  };
  std::thread press =
      s.press_when_started(without(full_order, "p_callback_function_handler").size());
  run_workers(table, s.environment());
  EXPECT_TRUE(slow_ended.load());
  press.join();
}

TEST(Orchestration, AWorkerNotBuiltIsNeitherStartedNorWaitedFor) {
  FakeService s;
  auto table = s.table(true);
  // No camera workers: their barriers would never be set.
  worker_entry(table, "p_loading_image_from_picamera").body = nullptr;
  worker_entry(table, "p_loading_image_from_usb_camera").body = nullptr;
  worker_entry(table, "p_callback_function_handler").body = nullptr;

  const auto expected = without(without(without(full_order, "p_loading_image_from_picamera"),
                                        "p_loading_image_from_usb_camera"),
                                "p_callback_function_handler");
  std::thread press = s.press_when_started(expected.size());
  run_workers(table, s.environment());
  press.join();
  EXPECT_EQ(s.started(), expected);
  EXPECT_EQ(s.ended.load(), static_cast<int>(expected.size()));
}

TEST(Orchestration, WithoutAnLedControllerNothingKeepsTheServiceRunning) {
  FakeService s;
  std::vector<WorkerEntry> table = start_order_table(s.shared, false);
  worker_entry(table, "p_EF").body = s.looping("p_EF");
  run_workers(table, s.environment());
  EXPECT_EQ(s.started(), std::vector<std::string>{"p_EF"});
  EXPECT_EQ(s.ended.load(), 1);
  EXPECT_EQ(s.gpio.release_count(), 1);
}

// Runs the frame and returns the text of the error it ends with ("" if none).
std::string failure_of(std::vector<WorkerEntry>& table, const FrameEnvironment& env) {
  try {
    run_workers(table, env);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

std::string failure_of(FakeService& s, std::vector<WorkerEntry>& table) {
  return failure_of(table, s.environment());
}

TEST(Orchestration, ASettingsHandlerThatEndsBeforeReadyStopsTheStart) {
  FakeService s;
  auto table = s.table(false);
  worker_entry(table, "p_setting_and_remote_instruction_handler").body = [] {
    throw std::runtime_error("port 7070 is in use");
  };

  const std::string line =
      "Error: p_setting_and_remote_instruction_handler ended before it was ready: "
      "port 7070 is in use";
  EXPECT_EQ(failure_of(s, table), line);
  // No logger runs yet, so the line goes to the console.
  EXPECT_EQ(s.console.str(), line + "\n");
  EXPECT_EQ(s.started(), std::vector<std::string>{"p_setting_and_remote_instruction_handler"});
  EXPECT_EQ(s.shared.m_mode_value.load(), SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(s.gpio.release_count(), 1);
}

TEST(Orchestration, ACameraWorkerThatDiesBeforeItsTestStopsEverythingStarted) {
  FakeService s;
  auto table = s.table(false);
  worker_entry(table, "p_loading_image_from_picamera").body = [] {
    throw std::runtime_error("camera module vanished");
  };

  const std::string line =
      "Error: p_loading_image_from_picamera ended before it was ready: camera module vanished";
  EXPECT_EQ(failure_of(s, table), line);
  EXPECT_EQ(s.started(), (std::vector<std::string>{"p_setting_and_remote_instruction_handler",
                                                   "p_info_logging", "p_LED_and_shutdown_control",
                                                   "p_loading_image_from_picamera"}));
  EXPECT_EQ(s.ended.load(), 3);
  // The logger ran, so it logged the line before it ended.
  EXPECT_EQ(s.logged(), std::vector<std::string>{line});
  EXPECT_EQ(s.console.str(), "");
  EXPECT_EQ(s.gpio.release_count(), 1);
}

TEST(Orchestration, AnLedControllerThatFailsEndsTheServiceAsAFailure) {
  FakeService s;
  auto table = s.table(false);
  worker_entry(table, "p_LED_and_shutdown_control").body = [&s] {
    std::this_thread::sleep_for(50ms);
    if (!s.shutting_down()) throw std::runtime_error("GPIO pin 40 does not exist");
  };

  const std::string line =
      "Error: p_LED_and_shutdown_control ended by an error: GPIO pin 40 does not exist";
  EXPECT_EQ(failure_of(s, table), line);
  EXPECT_EQ(s.logged(), std::vector<std::string>{line});
  EXPECT_EQ(s.ended.load(), static_cast<int>(s.started().size()) - 1);  // all but the controller
  EXPECT_EQ(s.shared.m_mode_value.load(), SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(s.gpio.release_count(), 1);
}

TEST(Orchestration, AnLedControllerThatReturnsBeforeTheShutdownIsAFailure) {
  FakeService s;
  auto table = s.table(false);
  worker_entry(table, "p_LED_and_shutdown_control").body = [] {};

  EXPECT_EQ(failure_of(s, table), "Error: p_LED_and_shutdown_control ended before the shutdown");
  EXPECT_EQ(s.ended.load(), static_cast<int>(s.started().size()) - 1);
}

TEST(Orchestration, AWorkerEndedByAnErrorMakesTheEndAFailure) {
  FakeService s;
  auto table = s.table(false);
  worker_entry(table, "p_PROM").body = [] { throw std::runtime_error("graph mpm.dat is missing"); };

  // The error is logged while the service runs, before the button is pressed.
  std::thread press = s.press_when_started(full_order.size() - 1, 1);  // no callback handler
  const std::string error = failure_of(s, table);
  press.join();
  const std::string line = "Error: p_PROM ended by an error: graph mpm.dat is missing";
  EXPECT_EQ(error, line);
  EXPECT_EQ(s.logged(), std::vector<std::string>{line});
  EXPECT_EQ(s.gpio.release_count(), 1);
}

// Every line that carries a worker's error text shows it on one line.
TEST(Orchestration, ErrorTextsAreShownOnOneLine) {
  using quorvane::testing::error_text;
  struct Case {
    const char* name;
    const char* worker;  // throws a moment after its start; none: the start callback throws
    const char* line_start;
  };
  const Case cases[] = {
      {"ended before ready", "p_setting_and_remote_instruction_handler",
       "Error: p_setting_and_remote_instruction_handler ended before it was ready: "},
      {"ended by an error", "p_LED_and_shutdown_control",
       "Error: p_LED_and_shutdown_control ended by an error: "},
      {"start failed", nullptr, "Error: starting the workers failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService s;
    auto table = s.table(false);
    FrameEnvironment env = s.environment();
    if (c.worker)
      worker_entry(table, c.worker).body = [&s] {
        std::this_thread::sleep_for(50ms);
        if (!s.shutting_down()) throw std::runtime_error(error_text);
      };
    else
      env.on_started = [](const std::string&) { throw std::runtime_error(error_text); };
    const std::string line = failure_of(table, env);
    EXPECT_EQ(line.rfind(c.line_start, 0), 0u) << line;
    EXPECT_TRUE(quorvane::testing::shows_error_text(line));
  }
}

}  // namespace
}  // namespace quorvane::startup
