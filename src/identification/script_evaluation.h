#pragma once

// The trigger scripts' step of a processed packet: the last step of a camera
// frame, after its drawing, callback record and stream frames.

#include <cstddef>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "identification/script_jobs.h"
#include "identification/trigger_matching.h"
#include "pipeline/annotation_records.h"
#include "platform/gpio.h"
#include "runtime/clock.h"
#include "runtime/settings_store.h"

namespace quorvane::identification {

// What the step drives and reads besides the frame.
struct TriggerScriptOutputs {
  platform::Gpio& gpio;
  ScriptJobQueues job_queues;
  // The device ID of a JSON report, the pins a new list must leave alone.
  const runtime::SettingsStore& DEC_m_settings_dict;
  runtime::Clock& clock;  // monotonic; intervals and periods
};

// Evaluates every script in force, in list order, on a packet of image type
// `this_imgType`: face condition, GPIO output, e-mail job, JSON report. Only
// camera frames (eImageType_MONO, eImageType_STEREO) run scripts. `faces` is
// the frame's per-face identification list in face order;
// `this_drawn_image_np` the frame as drawn for the streamers (BGR).
void run_trigger_scripts(ScriptState& scripts, const TriggerScriptOutputs& outputs,
                         int this_imgType, const std::vector<pipeline::FaceIdentification>& faces,
                         const cv::Mat& this_drawn_image_np);

}  // namespace quorvane::identification
