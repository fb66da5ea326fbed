#pragma once

// Which GPIO a starting service uses: the board's chip when this machine has
// one, otherwise the simulated GPIO, or what the host forces.

#include <memory>
#include <string>
#include <string_view>

#include "platform/gpio.h"
#include "platform/gpiod_gpio.h"

namespace quorvane::platform {

// Labels of the main GPIO chip of the boards the service runs on: Pi 1 to 3
// and Zero, Pi 4 and 400, Pi 5 (its header is on the RP1 chip).
inline constexpr std::string_view board_gpio_labels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711",
                                                         "pinctrl-rp1"};

struct GpioSelection {
  std::unique_ptr<Gpio> gpio;
  // The information line saying which GPIO it is.
  std::string line;
};

// `choice`: "" or "auto" (the chip with a board label when one is found,
// otherwise the simulated GPIO), "real" or "simulated". A board chip that
// cannot be used, or a chip whose label cannot be read while no board chip is
// found, gives a GPIO that refuses every pin with the reason: the service then
// reacts as to a refused pin instead of running unseen on a stand-in. Throws
// std::invalid_argument for another choice.
GpioSelection select_gpio(std::string_view choice, GpioChips& chips);

// The GPIO of a running service, chosen at its start. The host's button press
// reaches it from any thread; every pin is released when it goes, also when
// the start fails.
class ServiceGpio {
 public:
  // Looks at the libgpiod chips under /dev.
  explicit ServiceGpio(std::string_view choice);
  ServiceGpio(std::string_view choice, GpioChips& chips);
  ~ServiceGpio();
  ServiceGpio(const ServiceGpio&) = delete;
  ServiceGpio& operator=(const ServiceGpio&) = delete;

  Gpio& gpio() { return *selection_.gpio; }
  const std::string& line() const { return selection_.line; }

 private:
  GpioSelection selection_;
};

// Presses the inputs of the running service's GPIO. While no service has its
// GPIO (before `run` has chosen it, or between runs) the press is kept and the
// next service's GPIO is pressed as soon as it is chosen.
void press_service_gpio_inputs();

}  // namespace quorvane::platform
