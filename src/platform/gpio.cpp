#include "platform/gpio.h"

#include <stdexcept>
#include <string>

namespace quorvane::platform {

namespace {
// BCM numbers of the header's usable GPIO lines.
constexpr int first_pin = 0;
constexpr int last_pin = 27;
}  // namespace

// check_pin reads only constants, so it runs outside the lock, and a bad pin throws before any map
// gains an entry.
void SimulatedGpio::check_pin(int pin) const {
  if (pin < first_pin || pin > last_pin)
    throw std::invalid_argument("GPIO pin " + std::to_string(pin) + " does not exist");
}

void SimulatedGpio::select_bcm_numbering() {
  std::lock_guard lock(mutex_);
  bcm_ = true;
}

void SimulatedGpio::set_warnings(bool on) {
  std::lock_guard lock(mutex_);
  warnings_ = on;
}

void SimulatedGpio::setup_output(int pin) {
  check_pin(pin);
  std::lock_guard lock(mutex_);
  modes_[pin] = Mode::Output;
  // Output set-up always starts low and drops any pull-down, even on a pin that was an input held
  // high.
  levels_[pin] = false;
  pulled_down_[pin] = false;
}

void SimulatedGpio::setup_input_pulldown(int pin) {
  check_pin(pin);
  std::lock_guard lock(mutex_);
  // A pin set up again keeps a level the outside world drives on it.
  if (modes_[pin] != Mode::Input) levels_[pin] = false;
  modes_[pin] = Mode::Input;
  pulled_down_[pin] = true;
  // The kept press goes to the first pull-down input set up, and the flag clears whether or not
  // there was one.
  if (press_kept_) levels_[pin] = true;
  press_kept_ = false;
}

void SimulatedGpio::setup_input(int pin) {
  check_pin(pin);
  std::lock_guard lock(mutex_);
  if (modes_[pin] != Mode::Input) levels_[pin] = false;
  modes_[pin] = Mode::Input;
  pulled_down_[pin] = false;
}

void SimulatedGpio::write(int pin, bool high) {
  check_pin(pin);
  std::lock_guard lock(mutex_);
  // Writing to an input or unset pin throws, so write never overwrites a level driven on an input.
  if (modes_[pin] != Mode::Output)
    throw std::logic_error("GPIO pin " + std::to_string(pin) + " is not set up as an output");
  levels_[pin] = high;
}

bool SimulatedGpio::read(int pin) {
  check_pin(pin);
  std::lock_guard lock(mutex_);
  if (modes_[pin] == Mode::Unset)
    throw std::logic_error("GPIO pin " + std::to_string(pin) + " is not set up");
  return levels_[pin];
}

void SimulatedGpio::release_all() {
  std::lock_guard lock(mutex_);
  // Every pin returns to Unset, so a read or write without new set-up throws. press_kept_ is left
  // as it was.
  modes_.clear();
  levels_.clear();
  pulled_down_.clear();
  ++releases_;
}

// The mode is neither checked nor changed. On an unset pin this only adds a level, which read
// still refuses and the first set-up resets to low.
void SimulatedGpio::set_input(int pin, bool high) {
  check_pin(pin);
  std::lock_guard lock(mutex_);
  levels_[pin] = high;
}

void SimulatedGpio::press_inputs() {
  std::lock_guard lock(mutex_);
  bool button_set_up = false;
  for (auto& [pin, mode] : modes_) {
    if (mode != Mode::Input) continue;
    levels_[pin] = true;
    // Example: pin 5 is a plain input and pin 6 a pull-down input. Both go high, and pin 6 makes
    // button_set_up true, so no press is kept.
    button_set_up = button_set_up || pulled_down_[pin];
  }
  // A press before the controller has set up its button (a SIGTERM while the
  // service starts) would otherwise be lost and the service run on.
  if (!button_set_up) press_kept_ = true;
}

bool SimulatedGpio::bcm_selected() const {
  std::lock_guard lock(mutex_);
  return bcm_;
}

bool SimulatedGpio::warnings_on() const {
  std::lock_guard lock(mutex_);
  return warnings_;
}

SimulatedGpio::Mode SimulatedGpio::mode(int pin) const {
  std::lock_guard lock(mutex_);
  auto it = modes_.find(pin);
  return it == modes_.end() ? Mode::Unset : it->second;
}

bool SimulatedGpio::level(int pin) const {
  std::lock_guard lock(mutex_);
  auto it = levels_.find(pin);
  // Pins never set up report low and not pulled down here, where read would throw.
  return it != levels_.end() && it->second;
}

bool SimulatedGpio::pulled_down(int pin) const {
  std::lock_guard lock(mutex_);
  auto it = pulled_down_.find(pin);
  return it != pulled_down_.end() && it->second;
}

int SimulatedGpio::release_count() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

std::size_t SimulatedGpio::state_size() const {
  std::lock_guard lock(mutex_);
  // check_pin limits keys to 28 pins, so the sum is at most 84, however many writes occur.
  return modes_.size() + levels_.size() + pulled_down_.size();
}

}  // namespace quorvane::platform
