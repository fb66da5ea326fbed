#pragma once

// The trigger scripts in the worker's loop: taking a new script list from the
// settings handler (a pass of its own), and the scripts' step of a processed
// packet (the last per-frame step).

#include <opencv2/core.hpp>
#include <vector>

#include "identification/worker_state.h"
#include "pipeline/annotation_records.h"
#include "pipeline/records.h"

namespace quorvane::identification {

void take_script_list(const IdentificationWorkerArgs& args, WorkerState& state,
                      const pipeline::ScriptList& script_list);

// Face conditions, GPIO outputs, e-mail jobs and JSON reports of every script
// in force for one packet; only camera frames run scripts. `faces` is the
// frame's per-face identification list, `this_drawn_image_np` the frame as
// drawn for the streamers (BGR).
void run_trigger_scripts(const IdentificationWorkerArgs& args, WorkerState& state, int this_imgType,
                         const std::vector<pipeline::FaceIdentification>& faces,
                         const cv::Mat& this_drawn_image_np);

}  // namespace quorvane::identification
