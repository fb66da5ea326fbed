/*
 * Exercises select_gpio and ServiceGpio against FakeChips, which lists the chips a test gives and
 * opens each as a LoggedGpio. A LoggedGpio behaves as a SimulatedGpio but records releases and
 * presses in a ChipLog owned by FakeChips, so the log outlives the GPIO. kind_of tells a board
 * chip from the simulated GPIO and from a refusing one. Each selection must give a GPIO and the
 * line the host prints. A press from press_service_gpio_inputs reaches the running service's GPIO.
 * A press made while no service holds a GPIO is kept for the next one, and only once.
 */
#include "platform/gpio_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/test_paths.h"

namespace quorvane::platform {
namespace {

// What happened to the GPIO a fake chip opened, kept after the GPIO is gone.
struct ChipLog {
  std::vector<std::string> opened;
  int releases = 0;
  bool pressed = false;
};

class LoggedGpio : public SimulatedGpio {
 public:
  explicit LoggedGpio(ChipLog& log) : log_(log) {}
  void release_all() override {
    SimulatedGpio::release_all();
    ++log_.releases;
  }
  void press_inputs() override {
    SimulatedGpio::press_inputs();
    log_.pressed = true;
  }

 private:
  // A reference into FakeChips::log. The FakeChips must outlive every GPIO it opens.
  ChipLog& log_;
};

// A machine's chips as the test says: a board with or without its GPIO chip.
class FakeChips : public GpioChips {
 public:
  // A non-empty refusal makes open throw it. This stands for a chip that is listed with its label
  // but cannot be opened.
  FakeChips(std::vector<GpioChipEntry> chips, std::string refusal = "")
      : chips_(std::move(chips)), refusal_(std::move(refusal)) {}
  std::vector<GpioChipEntry> list() override { return chips_; }
  std::unique_ptr<Gpio> open(const GpioChipEntry& chip) override {
    if (!refusal_.empty()) throw std::runtime_error(refusal_);
    log.opened.push_back(chip.path);
    return std::make_unique<LoggedGpio>(log);
  }
  ChipLog log;

 private:
  std::vector<GpioChipEntry> chips_;
  std::string refusal_;
};

enum class Kind { Board, Simulated, Refused };

// LoggedGpio derives from SimulatedGpio, so it must be tested first, or every board selection
// would read as Simulated. Any other GPIO counts as Refused.
Kind kind_of(const GpioSelection& selection) {
  if (dynamic_cast<LoggedGpio*>(selection.gpio.get())) return Kind::Board;
  if (dynamic_cast<SimulatedGpio*>(selection.gpio.get())) return Kind::Simulated;
  return Kind::Refused;
}

// "auto" and "" take the first listed chip whose label is one of the three board labels, skipping
// the expander. A forced "real" that fails gives a GPIO that refuses every pin rather than falling
// back to simulation. A listed chip whose label could not be read also ends in refusal under
// "auto".
TEST(SelectGpio, TakesTheBoardChipWhenPresentAndOtherwiseSaysWhyNot) {
  const GpioChipEntry bcm2711{"/dev/gpiochip0", "pinctrl-bcm2711", ""};
  const GpioChipEntry rp1{"/dev/gpiochip4", "pinctrl-rp1", ""};
  const GpioChipEntry expander{"/dev/gpiochip1", "raspberrypi-exp-gpio", ""};
  const GpioChipEntry locked{"/dev/gpiochip0", "", "Permission denied"};
  const std::string no_label =
      "no GPIO chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 found";
  struct Case {
    const char* name;
    const char* choice;
    std::vector<GpioChipEntry> chips;
    std::string refusal;  // what opening the board's chip throws
    Kind kind;
    std::string line;
  } cases[] = {
      {"board present",
       "auto",
       {expander, bcm2711},
       "",
       Kind::Board,
       "GPIO: the board's chip /dev/gpiochip0 (pinctrl-bcm2711)."},
      {"empty choice is auto",
       "",
       {bcm2711},
       "",
       Kind::Board,
       "GPIO: the board's chip /dev/gpiochip0 (pinctrl-bcm2711)."},
      {"Pi 5 header chip",
       "auto",
       {expander, rp1},
       "",
       Kind::Board,
       "GPIO: the board's chip /dev/gpiochip4 (pinctrl-rp1)."},
      {"forced real, present",
       "real",
       {bcm2711},
       "",
       Kind::Board,
       "GPIO: the board's chip /dev/gpiochip0 (pinctrl-bcm2711)."},
      {"no chip at all", "auto", {}, "", Kind::Simulated, "GPIO: simulated (no GPIO chip found)."},
      {"no matching label",
       "auto",
       {expander},
       "",
       Kind::Simulated,
       "GPIO: simulated (" + no_label + ")."},
      {"forced simulated on a board",
       "simulated",
       {bcm2711},
       "",
       Kind::Simulated,
       "GPIO: simulated (chosen by the host)."},
      {"forced real, absent",
       "real",
       {},
       "",
       Kind::Refused,
       "Error: GPIO: the board's GPIO cannot be used (no GPIO chip found); every pin is refused."},
      {"unreadable chip",
       "auto",
       {expander, locked},
       "",
       Kind::Refused,
       "Error: GPIO: the board's GPIO cannot be used (cannot open /dev/gpiochip0 to read its "
       "label: Permission denied); every pin is refused."},
      {"board chip refuses",
       "auto",
       {bcm2711},
       "cannot open the GPIO chip /dev/gpiochip0: busy",
       Kind::Refused,
       "Error: GPIO: the board's GPIO cannot be used (cannot open the GPIO chip /dev/gpiochip0: "
       "busy); every pin is refused."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeChips chips(c.chips, c.refusal);
    const GpioSelection selection = select_gpio(c.choice, chips);
    ASSERT_NE(selection.gpio, nullptr);
    EXPECT_EQ(kind_of(selection), c.kind);
    EXPECT_EQ(selection.line, c.line);
  }
}

// With a refused GPIO, the numbering and warning set-up still succeeds. Each pin call throws a
// runtime_error that names the pin and carries the reason the chip was refused.
TEST(SelectGpio, RefusedGpioNamesThePinAndTheReasonAtEveryUse) {
  FakeChips chips({{"/dev/gpiochip0", "", "Permission denied"}});
  const GpioSelection selection = select_gpio("auto", chips);
  Gpio& gpio = *selection.gpio;
  gpio.select_bcm_numbering();  // run's set-up goes through; the pins do not
  gpio.set_warnings(false);
  const std::function<void()> uses[] = {
      [&] { gpio.setup_input_pulldown(26); }, [&] { gpio.setup_output(19); },
      [&] { gpio.setup_input(19); }, [&] { gpio.write(19, true); }, [&] { gpio.read(26); }};
  for (const auto& use : uses) {
    try {
      use();
      ADD_FAILURE() << "a pin was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("GPIO pin "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
    }
  }
  gpio.release_all();
}

// Only the choices shown elsewhere are accepted; "board" throws std::invalid_argument.
TEST(SelectGpio, UnknownChoiceIsRefused) {
  FakeChips chips({});
  EXPECT_THROW(select_gpio("board", chips), std::invalid_argument);
}

// The real lister over a temporary folder lists neither a regular file named like a chip nor a
// name without a chip number, so "auto" falls back to the simulated GPIO.
TEST(SelectGpio, RealListerOnAFolderWithoutChipsSelectsTheSimulatedGpio) {
  testing::TempDir dev;
  std::ofstream(dev / "gpiochip0") << "not a device";  // a file is no chip
  std::ofstream(dev / "gpiochipX") << "";
  const auto chips = gpiod_chips(dev.path());
  EXPECT_TRUE(chips->list().empty());
  const GpioSelection selection = select_gpio("auto", *chips);
  EXPECT_NE(dynamic_cast<SimulatedGpio*>(selection.gpio.get()), nullptr);
  EXPECT_EQ(selection.line, "GPIO: simulated (no GPIO chip found).");
}

TEST(GpiodGpio, AFileThatIsNoChipIsAClearError) {
  testing::TempDir dev;
  std::ofstream(dev / "gpiochip0") << "not a device";
  try {
    GpiodGpio gpio((dev / "gpiochip0").string());
    ADD_FAILURE() << "opened a file as a GPIO chip";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("gpiochip0"), std::string::npos) << e.what();
  }
}

// The exception leaves the scope early, yet the log shows one release, so ServiceGpio releases its
// pins on every exit. The press set pin 26, which was pulled down, to read true.
TEST(ServiceGpio, HostPressReachesTheRunningServiceAndPinsAreReleasedAtEveryExit) {
  FakeChips chips({{"/dev/gpiochip0", "pinctrl-bcm2835", ""}});
  try {
    ServiceGpio service("auto", chips);
    service.gpio().setup_input_pulldown(26);
    EXPECT_FALSE(service.gpio().read(26));
    press_service_gpio_inputs();
    EXPECT_TRUE(service.gpio().read(26));
    throw std::runtime_error("the start failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(chips.log.pressed);
  EXPECT_EQ(chips.log.releases, 1);
  chips.log.pressed = false;
  // With no ServiceGpio alive, the press is held instead of reaching a GPIO.
  press_service_gpio_inputs();  // the service is gone: its GPIO is not touched
  EXPECT_FALSE(chips.log.pressed);
  ServiceGpio next("auto", chips);  // takes the press kept meanwhile
  EXPECT_TRUE(chips.log.pressed);
}

// The host turns SIGTERM into a press from the moment it blocks the signal,
// before `run` has chosen its GPIO; such a press was once dropped and the
// service ran on. It is kept for the GPIO chosen next, and only once.
TEST(ServiceGpio, APressBeforeTheServiceHasItsGpioIsKeptForIt) {
  for (const auto& chip_list :
       {std::vector<GpioChipEntry>{{"/dev/gpiochip0", "pinctrl-bcm2711", ""}},
        std::vector<GpioChipEntry>{}}) {
    FakeChips chips(chip_list);  // the board's chip, then the simulated GPIO
    // This press comes before any ServiceGpio exists. The service then sees pin 26 pressed even
    // though the pin is set up afterwards.
    press_service_gpio_inputs();
    {
      ServiceGpio service("auto", chips);
      service.gpio().setup_input_pulldown(26);  // the button, set up after the press
      EXPECT_TRUE(service.gpio().read(26));
    }
    // The kept press was used up by the first service, so a later one reads the pin as not
    // pressed.
    ServiceGpio later("auto", chips);
    later.gpio().setup_input_pulldown(26);
    EXPECT_FALSE(later.gpio().read(26));
  }
}

TEST(ServiceGpio, APressFromTheHostsSignalThreadIsSeenByTheReader) {
  FakeChips chips({});  // the simulated GPIO
  ServiceGpio service("auto", chips);
  service.gpio().setup_input_pulldown(26);
  // The press comes from another thread. The reader polls with a 10 s deadline so that a press
  // never seen fails the test instead of hanging it.
  std::thread host([] { press_service_gpio_inputs(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!service.gpio().read(26) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  host.join();
  EXPECT_TRUE(service.gpio().read(26));
}

}  // namespace
}  // namespace quorvane::platform
