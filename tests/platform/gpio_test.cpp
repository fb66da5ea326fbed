#include "platform/gpio.h"

#include <gtest/gtest.h>

namespace quorvane::platform {
namespace {

TEST(SimulatedGpio, KeepsLevelsAndDrivesInputs) {
  SimulatedGpio gpio;
  gpio.select_bcm_numbering();
  gpio.set_warnings(false);
  EXPECT_TRUE(gpio.bcm_selected());
  EXPECT_FALSE(gpio.warnings_on());

  gpio.setup_output(21);
  gpio.setup_input_pulldown(26);
  EXPECT_FALSE(gpio.read(26));  // pull-down: low until pressed
  gpio.write(21, true);
  EXPECT_TRUE(gpio.level(21));
  EXPECT_TRUE(gpio.read(21));
  gpio.write(21, false);
  EXPECT_FALSE(gpio.level(21));

  gpio.press_inputs();
  EXPECT_TRUE(gpio.read(26));
  EXPECT_FALSE(gpio.level(21));  // outputs are not pressed
  gpio.set_input(26, false);
  EXPECT_FALSE(gpio.read(26));
}

// The stand-in runs for weeks wherever there is no GPIO chip: a write costs
// no memory, only a pin set up for the first time does.
TEST(SimulatedGpio, WritesLeaveItsStateTheSameSize) {
  SimulatedGpio gpio;
  gpio.setup_output(21);
  gpio.setup_input_pulldown(26);
  const std::size_t set_up = gpio.state_size();
  for (int i = 0; i < 100'000; ++i) gpio.write(21, i % 3 == 0);
  gpio.press_inputs();
  gpio.setup_output(21);  // set up again: no new entry
  EXPECT_EQ(gpio.state_size(), set_up);
  gpio.setup_output(5);
  EXPECT_GT(gpio.state_size(), set_up);
}

TEST(SimulatedGpio, RefusesWhatABoardWouldRefuse) {
  SimulatedGpio gpio;
  EXPECT_THROW(gpio.setup_output(28), std::invalid_argument);
  EXPECT_THROW(gpio.setup_output(-1), std::invalid_argument);
  EXPECT_THROW(gpio.read(5), std::logic_error);  // not set up
  gpio.setup_input_pulldown(5);
  EXPECT_THROW(gpio.write(5, true), std::logic_error);  // an input
}

TEST(SimulatedGpio, ReleaseAllForgetsEveryPin) {
  SimulatedGpio gpio;
  gpio.setup_output(21);
  gpio.setup_input_pulldown(26);
  gpio.release_all();
  EXPECT_EQ(gpio.mode(21), SimulatedGpio::Mode::Unset);
  EXPECT_EQ(gpio.mode(26), SimulatedGpio::Mode::Unset);
  EXPECT_EQ(gpio.release_count(), 1);
}

TEST(SimulatedGpio, PressBeforeSetupIsKept) {
  // The host may press the button while the controller is setting the pin up.
  SimulatedGpio gpio;
  gpio.set_input(26, true);
  gpio.setup_input_pulldown(26);
  gpio.setup_input_pulldown(26);
  EXPECT_FALSE(gpio.read(26));
}

// A press that comes before the button's pin is an input (a SIGTERM while
// the service starts) is kept for the pin, so the controller sees it.
TEST(SimulatedGpio, APressBeforeTheButtonIsSetUpIsKeptForIt) {
  SimulatedGpio gpio;
  gpio.setup_output(21);
  gpio.setup_input(4);  // a pin the LED has left is not the button
  gpio.press_inputs();
  EXPECT_FALSE(gpio.level(21));
  gpio.setup_input_pulldown(26);
  EXPECT_TRUE(gpio.read(26));
  // Kept once: the next button pin set up reads low until pressed.
  gpio.setup_input_pulldown(6);
  EXPECT_FALSE(gpio.read(6));
  gpio.press_inputs();
  EXPECT_TRUE(gpio.read(6));
  gpio.setup_input_pulldown(19);
  EXPECT_FALSE(gpio.read(19));  // the button was set up when pressed: nothing kept
}

}  // namespace
}  // namespace quorvane::platform
