#include "identification/trigger_scripts.h"

namespace quorvane::identification {

// The scripts' state comes with their matching; until then a list is taken and set aside.
void take_script_list(const IdentificationWorkerArgs&, WorkerState&, const pipeline::ScriptList&) {}

}  // namespace quorvane::identification
