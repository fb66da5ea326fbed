#pragma once

// The trigger scripts in force in the identification worker: taking a new
// list, deciding each script's face condition on a camera frame, and the GPIO
// output of a script.

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/annotation_records.h"
#include "pipeline/script_record.h"
#include "platform/gpio.h"
#include "runtime/queue.h"

namespace quorvane::identification {

// Values of a script's face_trigger_type.
inline constexpr std::int64_t FACE_TRIGGER_TYPE_WHEN_SEE = 0;
inline constexpr std::int64_t FACE_TRIGGER_TYPE_WHEN_NOT_SEE = 1;
inline constexpr std::int64_t FACE_TRIGGER_TYPE_WHEN_SEE_OTHER = 2;
inline constexpr std::int64_t FACE_TRIGGER_TYPE_WHEN_SEE_ANY = 3;
inline constexpr std::int64_t FACE_TRIGGER_TYPE_WHEN_NOT_SEE_ANY = 4;

// A script in force with its state. Times are seconds on the worker's
// monotonic clock, so a step of the wall clock never holds a pin or blocks a
// job; -infinity stands for "never set".
struct ScriptInForce {
  pipeline::ScriptRecord script;
  double GPIO_trigger_expire_time;
  double GPIO_block_expire_time;
  double email_block_expire_time;
  double email_period_start_time;
  std::int64_t email_send_count = 0;
  double JSON_block_expire_time;
  double JSON_period_start_time;
  std::int64_t JSON_send_count = 0;
};

// my_script_list: the scripts in force, in list order, each with its state.
struct ScriptState {
  std::vector<ScriptInForce> my_script_list;
  // Kept across lists: the first job dropped at a full queue is reported once.
  bool email_drop_reported = false;
  bool JSON_drop_reported = false;
};

// Script-list intake: reads the list with the pins the LED and the shutdown
// button use now, makes it the scripts in force with fresh state from
// `now_time`, configures each script output at its idle level and drives the
// outputs of the previous list that the new one leaves unused to their idle
// level. A list that cannot be used is reported on `q_info_msg` and replaces
// the previous one as an empty list.
void replace_script_list(ScriptState& scripts, const runtime::Value& script_list,
                         const pipeline::ReservedPins& pins, platform::Gpio& gpio, double now_time,
                         runtime::Queue<std::string>& q_info_msg);

// is_face_trigger: whether the script's face condition holds for the frame's
// faces. For the ID-based types only faces that passed the dimension tests
// take part; the any-face types count every face.
bool is_face_trigger(const pipeline::ScriptRecord& script,
                     const std::vector<pipeline::FaceIdentification>& faces);

// The GPIO output of script `this_script_index` for one camera frame.
void run_GPIO_action(ScriptState& scripts, std::size_t this_script_index, bool is_face_trigger,
                     double current_time, platform::Gpio& gpio);

}  // namespace quorvane::identification
