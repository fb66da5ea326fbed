/*
 * Finds the machine's GPIO chips in a device folder and drives one of them through libgpiod line
 * requests. Chips::list opens each gpiochip device only to read its label, or to record why it
 * would not open, and Chips::open hands a chosen entry to GpiodGpio. GpiodGpio keeps one held
 * request per pin in lines_, guarded by mutex_, so setup, write, read and release can come from
 * different threads. pressed_ is a separate atomic flag that makes every input read high until the
 * lines are released.
 */
#include "platform/gpiod_gpio.h"

#include <gpiod.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quorvane::platform {

namespace {

// BCM numbers of the header's GPIO lines; the chip's other lines serve the
// board itself (SD card, flash) and are never the service's to take.
constexpr int last_header_pin = 27;

std::string error_text(int error) {
  return std::generic_category().message(error);
}

std::string pin_text(int pin) {
  return "GPIO pin " + std::to_string(pin);
}

class Chips : public GpioChips {
 public:
  explicit Chips(std::filesystem::path dev_folder) : dev_folder_(std::move(dev_folder)) {}

  std::vector<GpioChipEntry> list() override {
    // Each entry pairs the chip's number with its path, so the sort puts gpiochip2 before
    // gpiochip10, which a sort by name would not.
    std::vector<std::pair<unsigned long, std::string>> paths;
    std::error_code error;
    // A folder that cannot be read sets `error` and ends the loop at once, so the result is an
    // empty listing rather than a throw.
    for (const auto& entry : std::filesystem::directory_iterator(dev_folder_, error)) {
      const std::string name = entry.path().filename();
      const std::string prefix = "gpiochip";
      // Only "gpiochip" followed by one or more digits passes: gpiochip, gpiochip0a and gpiochip-x
      // are skipped, so stoul below sees digits only.
      if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() ||
          name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
        continue;
      paths.emplace_back(std::stoul(name.substr(prefix.size())), entry.path().string());
    }
    std::sort(paths.begin(), paths.end());

    std::vector<GpioChipEntry> chips;
    for (const auto& [number, path] : paths) {
      // Cleared first so that errno after a failed open reflects that open alone.
      errno = 0;
      gpiod_chip* chip = gpiod_chip_open(path.c_str());
      if (!chip) {
        // libgpiod's marks for a file that is no GPIO chip.
        if (errno == ENOTTY || errno == ENODEV) continue;
        // A chip that exists but will not open is kept with an empty label and its error, so the
        // selection can tell a chip it may not open from no chip at all.
        chips.push_back({path, "", error_text(errno)});
        continue;
      }
      chips.push_back({path, gpiod_chip_label(chip), ""});
      // The chip is opened here only to read its label; the backend opens it again for its own
      // use.
      gpiod_chip_close(chip);
    }
    return chips;
  }

  std::unique_ptr<Gpio> open(const GpioChipEntry& chip) override {
    return std::make_unique<GpiodGpio>(chip.path);
  }

 private:
  std::filesystem::path dev_folder_;
};

}  // namespace

// chip_ starts empty with its closer, so a failed open throws without closing anything. The label
// is kept for the error messages.
GpiodGpio::GpiodGpio(const std::string& path) : path_(path), chip_(nullptr, gpiod_chip_close) {
  gpiod_chip* chip = gpiod_chip_open(path.c_str());
  if (!chip)
    throw std::runtime_error("cannot open the GPIO chip " + path + ": " + error_text(errno));
  chip_.reset(chip);
  label_ = gpiod_chip_label(chip);
}

GpiodGpio::~GpiodGpio() {
  // Released under the lock; chip_ itself is closed afterwards, when the members are destroyed.
  std::lock_guard lock(mutex_);
  release_locked();
}

void GpiodGpio::check_pin(int pin) const {
  // Both bounds must hold: BCM 0 to 27, and the chip's own line count, so a chip with fewer lines
  // refuses the pins it lacks.
  if (pin < 0 || pin > last_header_pin ||
      static_cast<unsigned>(pin) >= gpiod_chip_num_lines(chip_.get()))
    throw std::invalid_argument(pin_text(pin) + " does not exist");
}

void GpiodGpio::request(int pin, Direction direction, int flags) {
  // Checked before the lock, because it reads only chip_.
  check_pin(pin);
  std::lock_guard lock(mutex_);
  // A pin set up again is given back first: libgpiod 1.x requests a line once.
  if (auto it = lines_.find(pin); it != lines_.end()) {
    gpiod_line_release(it->second.line);
    lines_.erase(it);
  }
  gpiod_line* line = gpiod_chip_get_line(chip_.get(), static_cast<unsigned>(pin));
  if (!line)
    throw std::runtime_error(pin_text(pin) + ": no line " + std::to_string(pin) + " on " + path_ +
                             " (" + label_ + "): " + error_text(errno));
  const gpiod_line_request_config config{gpio_consumer,
                                         direction == Direction::Output
                                             ? GPIOD_LINE_REQUEST_DIRECTION_OUTPUT
                                             : GPIOD_LINE_REQUEST_DIRECTION_INPUT,
                                         flags};
  if (gpiod_line_request(line, &config, 0) != 0) {
    const int error = errno;
    std::string reason;
    if (error == EBUSY) {
      // Refreshes the line's information so that the consumer read next is the current holder's
      // name.
      gpiod_line_update(line);
      const char* holder = gpiod_line_consumer(line);
      reason = holder && *holder ? std::string("in use by another program (") + holder + ")"
                                 : "in use by another program";
    } else if (error == EACCES || error == EPERM) {
      reason = "permission denied";
    } else {
      reason = error_text(error);
    }
    throw std::runtime_error(pin_text(pin) + " refused by " + path_ + " (" + label_ +
                             "): " + reason);
  }
  // Recorded only after a successful request, so a refused pin stays unheld, and any earlier hold
  // on it was already given back above.
  lines_[pin] = {line, direction};
}

const GpiodGpio::Held& GpiodGpio::held(int pin) const {
  auto it = lines_.find(pin);
  if (it == lines_.end()) throw std::logic_error(pin_text(pin) + " is not set up");
  return it->second;
}

void GpiodGpio::setup_output(int pin) {
  request(pin, Direction::Output, 0);
}

void GpiodGpio::setup_input_pulldown(int pin) {
  request(pin, Direction::Input, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN);
}

void GpiodGpio::setup_input(int pin) {
  request(pin, Direction::Input, GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE);
}

void GpiodGpio::write(int pin, bool high) {
  std::lock_guard lock(mutex_);
  const Held& line = held(pin);
  if (line.direction != Direction::Output)
    throw std::logic_error(pin_text(pin) + " is not set up as an output");
  if (gpiod_line_set_value(line.line, high ? 1 : 0) != 0)
    throw std::runtime_error(pin_text(pin) + ": cannot write: " + error_text(errno));
}

bool GpiodGpio::read(int pin) {
  std::lock_guard lock(mutex_);
  const Held& line = held(pin);
  // A press makes every held input read high without touching the line. Outputs still read their
  // real value.
  if (line.direction == Direction::Input && pressed_.load()) return true;
  const int value = gpiod_line_get_value(line.line);
  if (value < 0) throw std::runtime_error(pin_text(pin) + ": cannot read: " + error_text(errno));
  return value == 1;
}

void GpiodGpio::release_locked() {
  for (auto& [pin, line] : lines_) gpiod_line_release(line.line);
  lines_.clear();
  // A press lasts only until the lines are released, so it never carries over to the next setup.
  pressed_.store(false);
}

void GpiodGpio::release_all() {
  std::lock_guard lock(mutex_);
  release_locked();
}

void GpiodGpio::press_inputs() {
  // Only the atomic flag is set, without mutex_, so a press from another thread never waits on a
  // read or a request.
  pressed_.store(true);
}

std::unique_ptr<GpioChips> gpiod_chips(std::filesystem::path dev_folder) {
  return std::make_unique<Chips>(std::move(dev_folder));
}

}  // namespace quorvane::platform
