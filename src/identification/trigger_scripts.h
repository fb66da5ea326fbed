#pragma once

// A new script list in the worker's loop: taken from the settings handler in
// a pass of its own; the scripts in force then run as the last per-frame step.

#include "identification/script_evaluation.h"
#include "identification/trigger_matching.h"
#include "pipeline/records.h"

namespace quorvane::identification {

// Makes `script_list` the scripts in force, with the status LED's and the
// shutdown button's pins as the settings hold them now.
void take_script_list(const TriggerScriptOutputs& outputs, ScriptState& scripts,
                      const pipeline::ScriptList& script_list);

}  // namespace quorvane::identification
