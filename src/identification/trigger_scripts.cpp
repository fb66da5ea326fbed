#include "identification/trigger_scripts.h"

#include <algorithm>
#include <cstddef>

#include "identification/script_evaluation.h"
#include "pipeline/setting_keys.h"

namespace quorvane::identification {

namespace {

std::size_t limit(int max_items) {
  return static_cast<std::size_t>(std::max(0, max_items));
}

}  // namespace

void take_script_list(const IdentificationWorkerArgs& args, WorkerState& state,
                      const pipeline::ScriptList& script_list) {
  // The pins in force now, not those of the upload: either may have moved.
  const auto& settings = args.DEC_m_settings_dict;
  const pipeline::ReservedPins pins{settings.contains(pipeline::key::status_led_pin)
                                        ? settings.get(pipeline::key::status_led_pin)
                                        : runtime::Value(),
                                    settings.contains(pipeline::key::shutdown_button_pin)
                                        ? settings.get(pipeline::key::shutdown_button_pin)
                                        : runtime::Value()};
  replace_script_list(state.scripts, script_list.script_list, pins, args.gpio,
                      monotonic_seconds(args.clock), args.q_info_msg);
}

void run_trigger_scripts(const IdentificationWorkerArgs& args, WorkerState& state, int this_imgType,
                         const std::vector<pipeline::FaceIdentification>& faces,
                         const cv::Mat& this_drawn_image_np) {
  const TriggerScriptOutputs outputs{
      .gpio = args.gpio,
      .job_queues =
          {.q_email_packet_processor_to_email_handler =
               args.q_email_packet_processor_to_email_handler,
           .max_email_packet_processor_to_put_in_queue =
               limit(args.max_email_packet_processor_to_put_in_queue),
           .q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver =
               args.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver,
           .max_JSON_packet_processor_to_put_in_queue =
               limit(args.max_JSON_packet_processor_to_put_in_queue),
           .q_info_msg = args.q_info_msg},
      .DEC_m_settings_dict = args.DEC_m_settings_dict,
      .clock = args.clock};
  run_trigger_scripts(state.scripts, outputs, this_imgType, faces, this_drawn_image_np);
}

}  // namespace quorvane::identification
