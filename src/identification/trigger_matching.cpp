#include "identification/trigger_matching.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace quorvane::identification {

namespace {

constexpr double never = -std::numeric_limits<double>::infinity();

// GPIO_is_always_OFF: idle low and active high; otherwise the other way round.
bool idle_level(const pipeline::ScriptRecord& script) {
  return !script.GPIO_is_always_OFF;
}
bool active_level(const pipeline::ScriptRecord& script) {
  return script.GPIO_is_always_OFF;
}

bool in_list(const std::string& id, const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), id) != names.end();
}

// The output pins of a list with the idle level of the last script naming each.
std::map<int, bool> idle_levels_of(const std::vector<ScriptInForce>& list) {
  std::map<int, bool> pins;
  for (const ScriptInForce& in_force : list)
    if (in_force.script.GPIO_is_used)
      pins[static_cast<int>(in_force.script.GPIO_num)] = idle_level(in_force.script);
  return pins;
}

}  // namespace

void replace_script_list(ScriptState& scripts, const runtime::Value& script_list,
                         const pipeline::ReservedPins& pins, platform::Gpio& gpio, double now_time,
                         runtime::Queue<std::string>& q_info_msg) {
  // Read again here: the LED or button pin may have moved since the upload,
  // and a script must not drive either.
  auto reading = pipeline::read_script_list(script_list, pins);
  if (!reading.records)
    q_info_msg.put("Error: Trigger scripts not taken (" + reading.problem +
                   "); no script runs until a valid list arrives.");
  const std::map<int, bool> old_pins = idle_levels_of(scripts.my_script_list);

  scripts.my_script_list.clear();
  if (reading.records)
    for (pipeline::ScriptRecord& script : *reading.records)
      scripts.my_script_list.push_back({.script = std::move(script),
                                        .GPIO_trigger_expire_time = never,
                                        .GPIO_block_expire_time = never,
                                        .email_block_expire_time = never,
                                        .email_period_start_time = now_time,
                                        .email_send_count = 0,
                                        .JSON_block_expire_time = never,
                                        .JSON_period_start_time = now_time,
                                        .JSON_send_count = 0});

  // A pin the new list leaves alone would otherwise stay at whatever level
  // the old list drove it to, possibly active for ever.
  const std::map<int, bool> new_pins = idle_levels_of(scripts.my_script_list);
  for (const auto& [pin, idle] : old_pins)
    if (!new_pins.contains(pin)) gpio.write(pin, idle);
  // A fresh output starts low, which is the active level of a script whose
  // idle level is high: write the idle level at once.
  for (const ScriptInForce& in_force : scripts.my_script_list) {
    const pipeline::ScriptRecord& script = in_force.script;
    if (!script.GPIO_is_used) continue;
    gpio.setup_output(static_cast<int>(script.GPIO_num));
    gpio.write(static_cast<int>(script.GPIO_num), idle_level(script));
  }
}

bool is_face_trigger(const pipeline::ScriptRecord& script,
                     const std::vector<pipeline::FaceIdentification>& faces) {
  const auto& names = script.face_name_arraylist;
  // A face that failed the dimension tests is too small, cut off or turned
  // away to be told apart reliably, so it names no one.
  const auto eligible_with = [&](auto&& test) {
    return std::any_of(faces.begin(), faces.end(), [&](const pipeline::FaceIdentification& face) {
      return face.dimCheckResult && test(face.faceID);
    });
  };
  const auto named = [&](const std::string& id) { return in_list(id, names); };
  const auto not_named = [&](const std::string& id) { return !in_list(id, names); };
  switch (script.face_trigger_type) {
    case FACE_TRIGGER_TYPE_WHEN_SEE: return !names.empty() && eligible_with(named);
    case FACE_TRIGGER_TYPE_WHEN_NOT_SEE: return !eligible_with(named);
    case FACE_TRIGGER_TYPE_WHEN_SEE_OTHER: return !names.empty() && eligible_with(not_named);
    case FACE_TRIGGER_TYPE_WHEN_SEE_ANY: return !faces.empty();
    case FACE_TRIGGER_TYPE_WHEN_NOT_SEE_ANY: return faces.empty();
    default: return false;
  }
}

void run_GPIO_action(ScriptState& scripts, std::size_t this_script_index, bool is_face_trigger,
                     double current_time, platform::Gpio& gpio) {
  ScriptInForce& in_force = scripts.my_script_list.at(this_script_index);
  const pipeline::ScriptRecord& script = in_force.script;
  if (!script.GPIO_is_used) return;
  const int pin = static_cast<int>(script.GPIO_num);
  double& trigger_expire = in_force.GPIO_trigger_expire_time;
  double& block_expire = in_force.GPIO_block_expire_time;
  if (is_face_trigger) {
    // Still blocked: the pin keeps its level, even past its trigger expiry.
    if (current_time > block_expire) {
      trigger_expire = current_time + script.GPIO_trigger_duration;
      block_expire = current_time + script.GPIO_min_interval_between_trigger;
      gpio.write(pin, active_level(script));
    }
  } else if (current_time > trigger_expire) {
    gpio.write(pin, idle_level(script));
  }
}

}  // namespace quorvane::identification
