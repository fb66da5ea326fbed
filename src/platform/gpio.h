#pragma once

// GPIO with BCM pin numbering, as the service uses it: numbering and warnings
// once, output pins for the LED and trigger scripts, an input pin with
// pull-down for the shutdown button. The board's backend (gpiod_gpio.h) and the
// simulated one below fill the same interface; gpio_selection.h picks one.

#include <cstddef>
#include <map>
#include <mutex>

namespace quorvane::platform {

class Gpio {
 public:
  virtual ~Gpio() = default;
  virtual void select_bcm_numbering() = 0;
  virtual void set_warnings(bool on) = 0;
  virtual void setup_output(int pin) = 0;
  virtual void setup_input_pulldown(int pin) = 0;
  // An input without a pull resistor: what a pin the LED has left becomes.
  // A backend without the plain form keeps the pull-down.
  virtual void setup_input(int pin) { setup_input_pulldown(pin); }
  virtual void write(int pin, bool high) = 0;
  virtual bool read(int pin) = 0;
  virtual void release_all() = 0;
  // The host's press of the shutdown button (a signal turned into a press):
  // every pin set up as an input reads high until the pins are released.
  virtual void press_inputs() = 0;
};

// A GPIO without pins: it keeps every pin's state and lets tests and the host
// drive the input pins. It keeps no history, so a service running on it for
// weeks holds the same few entries as at its start; a test that needs the
// writes records them in a double of its own.
class SimulatedGpio : public Gpio {
 public:
  enum class Mode { Unset, Output, Input };

  void select_bcm_numbering() override;
  void set_warnings(bool on) override;
  void setup_output(int pin) override;
  void setup_input_pulldown(int pin) override;
  void setup_input(int pin) override;
  void write(int pin, bool high) override;
  bool read(int pin) override;
  void release_all() override;

  // Drives an input pin as the outside world would (a pressed button is high).
  void set_input(int pin, bool high);
  // Drives every pin configured as input high: the press of the only button.
  // Before any pin is an input with pull-down (the button's set-up), the
  // press is kept and the first such pin set up reads it.
  void press_inputs() override;

  bool bcm_selected() const;
  bool warnings_on() const;
  Mode mode(int pin) const;
  bool level(int pin) const;
  // True for an input set up with the pull-down resistor.
  bool pulled_down(int pin) const;
  int release_count() const;
  // The entries the stand-in holds: a few per pin ever set up, however many
  // writes it has taken.
  std::size_t state_size() const;

 private:
  void check_pin(int pin) const;

  mutable std::mutex mutex_;
  bool bcm_ = false;
  bool warnings_ = true;
  int releases_ = 0;
  bool press_kept_ = false;
  std::map<int, Mode> modes_;
  std::map<int, bool> levels_;
  std::map<int, bool> pulled_down_;
};

}  // namespace quorvane::platform
