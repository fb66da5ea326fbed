#pragma once

// The trigger scripts: taking a new script list from the settings handler.

#include "identification/worker_state.h"
#include "pipeline/records.h"

namespace quorvane::identification {

void take_script_list(const IdentificationWorkerArgs& args, WorkerState& state,
                      const pipeline::ScriptList& script_list);

}  // namespace quorvane::identification
