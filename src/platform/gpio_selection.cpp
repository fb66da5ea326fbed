#include "platform/gpio_selection.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace quorvane::platform {

namespace {

// The board's GPIO when it cannot be used: every pin is refused with the
// reason, as the chip itself would refuse it.
class RefusedGpio : public Gpio {
 public:
  explicit RefusedGpio(std::string reason) : reason_(std::move(reason)) {}
  void select_bcm_numbering() override {}
  void set_warnings(bool) override {}
  void setup_output(int pin) override { refuse(pin); }
  void setup_input_pulldown(int pin) override { refuse(pin); }
  void setup_input(int pin) override { refuse(pin); }
  void write(int pin, bool) override { refuse(pin); }
  bool read(int pin) override { refuse(pin); }
  void release_all() override {}
  void press_inputs() override {}

 private:
  [[noreturn]] void refuse(int pin) const {
    throw std::runtime_error("GPIO pin " + std::to_string(pin) + " refused: " + reason_);
  }
  std::string reason_;
};

std::string labels_text() {
  std::string text;
  for (std::size_t i = 0; i < std::size(board_gpio_labels); ++i) {
    if (i > 0) text += i + 1 == std::size(board_gpio_labels) ? " or " : ", ";
    text += board_gpio_labels[i];
  }
  return text;
}

GpioSelection simulated(const std::string& why) {
  return {std::make_unique<SimulatedGpio>(), "GPIO: simulated (" + why + ")."};
}

GpioSelection refused(const std::string& reason) {
  return {std::make_unique<RefusedGpio>(reason),
          "Error: GPIO: the board's GPIO cannot be used (" + reason + "); every pin is refused."};
}

std::mutex service_mutex;
Gpio* service_gpio = nullptr;
// A press that came while no service had its GPIO yet: a SIGTERM the host
// turned into a press while `run` was still starting would otherwise be lost.
bool press_kept = false;

}  // namespace

GpioSelection select_gpio(std::string_view choice, GpioChips& chips) {
  const bool forced = choice == "real";
  if (choice == "simulated") return simulated("chosen by the host");
  if (!forced && !choice.empty() && choice != "auto")
    throw std::invalid_argument("unknown GPIO choice '" + std::string(choice) +
                                "' (auto, real or simulated)");

  const std::vector<GpioChipEntry> listed = chips.list();
  for (std::string_view label : board_gpio_labels) {
    for (const auto& chip : listed) {
      if (chip.label != label) continue;
      try {
        auto gpio = chips.open(chip);
        return {std::move(gpio), "GPIO: the board's chip " + chip.path + " (" + chip.label + ")."};
      } catch (const std::exception& e) {
        return refused(e.what());
      }
    }
  }
  // No board chip among those that could be read. One that could not be read
  // may be it: on a board that is a permission fault, not a missing chip.
  for (const auto& chip : listed)
    if (!chip.error.empty())
      return refused("cannot open " + chip.path + " to read its label: " + chip.error);
  const std::string missing =
      listed.empty() ? "no GPIO chip found" : "no GPIO chip labelled " + labels_text() + " found";
  if (forced) return refused(missing);
  return simulated(missing);
}

ServiceGpio::ServiceGpio(std::string_view choice, GpioChips& chips)
    : selection_(select_gpio(choice, chips)) {
  std::lock_guard lock(service_mutex);
  service_gpio = selection_.gpio.get();
  if (std::exchange(press_kept, false)) service_gpio->press_inputs();
}

ServiceGpio::ServiceGpio(std::string_view choice) : ServiceGpio(choice, *gpiod_chips()) {}

ServiceGpio::~ServiceGpio() {
  {
    std::lock_guard lock(service_mutex);
    if (service_gpio == selection_.gpio.get()) service_gpio = nullptr;
  }
  selection_.gpio->release_all();
}

void press_service_gpio_inputs() {
  std::lock_guard lock(service_mutex);
  if (service_gpio)
    service_gpio->press_inputs();
  else
    press_kept = true;
}

}  // namespace quorvane::platform
