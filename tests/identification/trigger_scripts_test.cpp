// The trigger scripts inside the worker: a script list taken in a pass of
// its own, and the scripts' frame step driving the worker's own GPIO and queues.

#include "identification/trigger_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "identification/identification_worker.h"
#include "identification/rig.h"
#include "support/script_records.h"

namespace quorvane::identification {
namespace {

using runtime::Value;

// Every output on; e-mails and reports go with no interval between sends.
Value gpio_and_jobs_script(int pin) {
  // Starts from a full record and sets timings that let one frame fire the pin and queue one
  // e-mail and one report. GPIO_is_always_OFF false makes the pin idle high and go low when fired.
  Value record = quorvane::testing::full_script_record();
  record.update(Value::parse(R"({
    "creation_date": "2026-12-01", "face_name_arraylist": ["alice"],
    "GPIO_is_always_OFF": false, "GPIO_trigger_duration": 1,
    "GPIO_min_interval_between_trigger": 1, "email_need_to_attach_image": false,
    "email_min_interval_between_send": 0, "email_max_send_per_period_count": 10,
    "email_period": 60, "JSON_min_interval_between_send": 0, "JSON_keyval_int": 7})"));
  record["GPIO_num"] = pin;
  return record;
}

class WorkerScripts : public ::testing::Test {
 protected:
  // No face-ID root; the settings give LED pin 19, button pin 26 and device cam-9, which the
  // reports carry.
  WorkerScripts() {
    rig.args.faceids_images_root_folder_pathname.reset();
    rig.settings.set(pipeline::key::status_led_pin, 19);
    rig.settings.set(pipeline::key::shutdown_button_pin, 26);
    rig.settings.set(pipeline::key::device_id, "cam-9");
  }
  quorvane::testing::Rig rig;
};

TEST_F(WorkerScripts, APassTakesTheListAndTheFrameStepUsesTheWorkersOutputs) {
  WorkerState state = start_identification_worker(rig.steps());
  // The list goes on the worker's script queue and is taken only when a pass runs.
  rig.scripts.put(pipeline::ScriptList{Value::array({gpio_and_jobs_script(17)})});
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  ASSERT_EQ(state.scripts.my_script_list.size(), 1u);
  EXPECT_EQ(rig.gpio.mode(17), platform::SimulatedGpio::Mode::Output);
  EXPECT_TRUE(rig.gpio.level(17));  // idle high from the start

  pipeline::FaceIdentification alice;
  alice.faceID = "alice";
  alice.dimCheckResult = true;
  // The frame step is called directly with the worker's own frame outputs, so the pin and the
  // e-mail and report queues checked below are the rig's.
  run_trigger_scripts(state.scripts, rig.steps().frame.scripts, eImageType_MONO, {alice},
                      cv::Mat(8, 8, CV_8UC3));
  EXPECT_FALSE(rig.gpio.level(17));
  ASSERT_EQ(rig.email.size(), 1u);
  EXPECT_EQ(rig.email.try_take()->email_port, Value(587));
  ASSERT_EQ(rig.json.size(), 1u);
  const auto report = *rig.json.try_take();
  EXPECT_EQ(report.device_id, "cam-9");
  EXPECT_EQ(report.faceidL, std::vector<std::string>{"alice"});
}

TEST_F(WorkerScripts, AScriptOnTheButtonPinIsRefusedAtIntake) {
  WorkerState state = start_identification_worker(rig.steps());
  // Pin 26 is the button pin in the settings, so intake refuses the list: the pin is never set up
  // and exactly one line names script 1.
  rig.scripts.put(pipeline::ScriptList{Value::array({gpio_and_jobs_script(26)})});
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_TRUE(state.scripts.my_script_list.empty());
  EXPECT_EQ(rig.gpio.mode(26), platform::SimulatedGpio::Mode::Unset);
  const auto lines = rig.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with(
                                "Error: Trigger scripts not taken (script 1: \"GPIO_num\"");
                          }),
            1);
}

}  // namespace
}  // namespace quorvane::identification
