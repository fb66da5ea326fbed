/*
 * Reads the status LED and shutdown button pins from the current settings and passes them to
 * replace_script_list. The new script list, the GPIO, the current monotonic time and the
 * information queue go with them.
 */
#include "identification/trigger_scripts.h"

#include "identification/worker_state.h"
#include "pipeline/setting_keys.h"

namespace quorvane::identification {

void take_script_list(const TriggerScriptOutputs& outputs, ScriptState& scripts,
                      const pipeline::ScriptList& script_list) {
  // The pins in force now, not those of the upload: either may have moved.
  const auto& settings = outputs.DEC_m_settings_dict;
  // A pin key missing from the settings becomes a default runtime::Value instead of a failed get.
  // The LED pin goes first and the shutdown button pin second.
  const pipeline::ReservedPins pins{settings.contains(pipeline::key::status_led_pin)
                                        ? settings.get(pipeline::key::status_led_pin)
                                        : runtime::Value(),
                                    settings.contains(pipeline::key::shutdown_button_pin)
                                        ? settings.get(pipeline::key::shutdown_button_pin)
                                        : runtime::Value()};
  replace_script_list(scripts, script_list.script_list, pins, outputs.gpio,
                      monotonic_seconds(outputs.clock), outputs.job_queues.q_info_msg);
}

}  // namespace quorvane::identification
