#include "device/led_and_shutdown_control.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "device/log_line.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/worker.h"

namespace quorvane::device {

namespace {

using namespace std::chrono_literals;
using Clock = runtime::Clock;

constexpr Clock::duration time_interval_for_check_setting_and_process_status = 1s;
constexpr Clock::duration pass_sleep = 1ms;
constexpr Clock::duration blink_step = 200ms;
constexpr Clock::duration shutdown_linger = 5s;
// Counters are 64-bit, so this ceiling keeps its meaning and raising past it
// can never wrap to a value that looks like a stall.
constexpr std::int64_t counter_reset_above = std::int64_t{MAX_INTEGER} - 1000;

class Controller {
 public:
  explicit Controller(const LedAndShutdownControlArgs& args) : a_(args) {}

  void run() {
    try {
      start();
      for (;;) {
        a_.clock.sleep_for(pass_sleep);
        const Clock::time_point now_time = a_.clock.now();
        if (now_time - last_time_for_check_setting_and_process_status >
            time_interval_for_check_setting_and_process_status)
          check(now_time);
        drive_led();
        if (a_.gpio.read(shutdown_pin)) {
          led(false);
          say("Local shutting down.");
          a_.mode_value.store(SYS_MODE_SHUTTING_DOWN_INT);
          a_.clock.sleep_for(shutdown_linger);
          return;
        }
        if (runtime::shutting_down(a_.mode_value)) {
          led(false);
          say("Remote shutting down.");
          a_.clock.sleep_for(shutdown_linger);
          return;
        }
      }
    } catch (...) {
      fail(runtime::current_exception_text());
    }
  }

 private:
  void start() {
    last_time_for_check_setting_and_process_status = a_.clock.now();
    const int led_pin = pin_setting(pipeline::key::status_led_pin);
    shutdown_pin = pin_setting(pipeline::key::shutdown_button_pin);
    if (led_pin == shutdown_pin)
      refuse_equal_pins(led_pin);
    else
      out_status_pin = led_pin;
    a_.gpio.setup_input_pulldown(shutdown_pin);
    if (out_status_pin) a_.gpio.setup_output(*out_status_pin);
  }

  void check(Clock::time_point now_time) {
    last_time_for_check_setting_and_process_status = now_time;
    const int temp_out_status_pin = pin_setting(pipeline::key::status_led_pin);
    const int temp_shutdown_pin = pin_setting(pipeline::key::shutdown_button_pin);
    const std::string current_cam_setup = a_.DEC_m_settings_dict.get_text(pipeline::key::cam_setup);

    std::int64_t temp_PRO_count_value = a_.m_PRO_count_value.value();
    std::int64_t temp_EF_count_value = a_.m_EF_count_value.value();
    const bool temp_usb_cam_available_value = a_.m_usb_cam_available_value.load();
    const bool temp_picam_available_value = a_.m_picam_available_value.load();
    std::int64_t temp_nonSocketInst_count_value = a_.m_nonSocketInst_count_value.value();

    if (temp_out_status_pin == temp_shutdown_pin) {
      refuse_equal_pins(temp_out_status_pin);
    } else {
      refused_pin.reset();
      if (out_status_pin != temp_out_status_pin) {
        if (out_status_pin) a_.gpio.setup_input(*out_status_pin);
        a_.gpio.setup_output(temp_out_status_pin);
        out_status_pin = temp_out_status_pin;
        led_level.reset();
      }
      if (shutdown_pin != temp_shutdown_pin) {
        // The previous button pin stays an input with pull-down.
        a_.gpio.setup_input_pulldown(temp_shutdown_pin);
        shutdown_pin = temp_shutdown_pin;
      }
    }

    if (temp_PRO_count_value == last_PRO_count_value) runtime::debug_line("device", "PRO failed");
    if (temp_EF_count_value == last_EF_count_value) runtime::debug_line("device", "EF failed.");
    if (temp_nonSocketInst_count_value == last_nonSocketInst_count_value)
      runtime::debug_line("device", "nonSocketInst failed");

    is_all_non_camera_processes_running =
        temp_PRO_count_value > last_PRO_count_value && temp_EF_count_value > last_EF_count_value &&
        temp_nonSocketInst_count_value > last_nonSocketInst_count_value;

    if (current_cam_setup == CAM_SETUP_MONO_PICAM)
      is_all_camera_processes_running = temp_picam_available_value;
    else if (current_cam_setup == CAM_SETUP_MONO_USB)
      is_all_camera_processes_running = temp_usb_cam_available_value;
    else if (current_cam_setup == CAM_SETUP_STEREO_USB_PICAM)
      is_all_camera_processes_running = temp_picam_available_value && temp_usb_cam_available_value;
    else
      is_all_camera_processes_running = true;

    // A reset counter has to grow from 0 by the next check.
    if (a_.m_PRO_count_value.reset_if_above(counter_reset_above)) temp_PRO_count_value = 0;
    if (a_.m_EF_count_value.reset_if_above(counter_reset_above)) temp_EF_count_value = 0;
    if (a_.m_nonSocketInst_count_value.reset_if_above(counter_reset_above))
      temp_nonSocketInst_count_value = 0;

    last_PRO_count_value = temp_PRO_count_value;
    last_EF_count_value = temp_EF_count_value;
    last_nonSocketInst_count_value = temp_nonSocketInst_count_value;
  }

  // Lit while everything is alive; otherwise one blink, which ends lit.
  void drive_led() {
    if (is_all_non_camera_processes_running && is_all_camera_processes_running) {
      led(true);
      return;
    }
    for (int i = 0; i < 2; ++i) {
      led(i % 2 != 0);
      a_.clock.sleep_for(blink_step);
    }
  }

  // With one pin as both LED and button, the LED's own high level would read
  // as a press and shut the device down. The button keeps the pin, the LED
  // stays as it is, and the line is put once per refused setting.
  void refuse_equal_pins(int pin) {
    if (refused_pin == pin) return;
    refused_pin = pin;
    const std::string number = std::to_string(pin);
    if (out_status_pin)
      say("Error: Status LED pin and shutdown button pin cannot both be " + number +
          "; the pins in use stay " + std::to_string(*out_status_pin) + " and " +
          std::to_string(shutdown_pin) + ".");
    else
      say("Error: Status LED pin and shutdown button pin cannot both be " + number +
          "; the pin serves as the shutdown button and the status LED is not driven.");
  }

  // An error must not leave the service half-alive: without this `run` would
  // return while every other worker goes on.
  void fail(const std::string& error) {
    runtime::guarded(
        [&] { say("Error: LED and shutdown control failed (" + error + "); shutting down."); });
    a_.mode_value.store(SYS_MODE_SHUTTING_DOWN_INT);
    runtime::guarded([&] { led(false); });
    a_.clock.sleep_for(shutdown_linger);
  }

  int pin_setting(const char* key) const {
    const std::int64_t value = a_.DEC_m_settings_dict.get_int(key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
      throw std::out_of_range("setting " + std::string(key) +
                              " holds no GPIO pin: " + std::to_string(value));
    return static_cast<int>(value);
  }

  // Only a change of level is written: rewriting the same level on every
  // pass costs a system call per millisecond on a board.
  void led(bool high) {
    if (!out_status_pin || led_level == high) return;
    a_.gpio.write(*out_status_pin, high);
    led_level = high;
  }

  void say(const std::string& text) {
    write_console_line(text);
    a_.q_info_msg.put(text);
  }

  const LedAndShutdownControlArgs& a_;

  Clock::time_point last_time_for_check_setting_and_process_status;
  std::optional<int> out_status_pin;  // none while the settings name one pin for both
  std::optional<bool> led_level;      // last written to out_status_pin; none before the first
  int shutdown_pin = 0;
  std::optional<int> refused_pin;
  bool is_all_non_camera_processes_running = false;
  bool is_all_camera_processes_running = false;
  std::int64_t last_PRO_count_value = 0;
  std::int64_t last_EF_count_value = 0;
  std::int64_t last_nonSocketInst_count_value = 0;
};

}  // namespace

void p_LED_and_shutdown_control(const LedAndShutdownControlArgs& args) {
  Controller(args).run();
}

}  // namespace quorvane::device
