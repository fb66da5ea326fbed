/*
 * Runs every trigger script on one processed camera packet. For each script, in list order, the
 * face condition is decided once and that single result drives the GPIO, e-mail and JSON actions,
 * each of which keeps its own timers in the script's state.
 */
#include "identification/script_evaluation.h"

#include "identification/worker_state.h"
#include "quorvane/constants.h"

namespace quorvane::identification {

void run_trigger_scripts(ScriptState& scripts, const TriggerScriptOutputs& outputs,
                         int this_imgType, const std::vector<pipeline::FaceIdentification>& faces,
                         const cv::Mat& this_drawn_image_np) {
  // The time is read once, so all scripts and all actions of a frame share the same time.
  const double current_time = monotonic_seconds(outputs.clock);
  if (!is_camera_image(this_imgType)) return;
  for (std::size_t this_script_index = 0; this_script_index < scripts.my_script_list.size();
       ++this_script_index) {
    const bool trigger = is_face_trigger(scripts.my_script_list[this_script_index].script, faces);
    run_GPIO_action(scripts, this_script_index, trigger, current_time, outputs.gpio);
    run_email_action(scripts, this_script_index, trigger, current_time, this_drawn_image_np,
                     outputs.job_queues);
    run_JSON_action(scripts, this_script_index, trigger, current_time, faces,
                    outputs.DEC_m_settings_dict, outputs.job_queues);
  }
}

}  // namespace quorvane::identification
