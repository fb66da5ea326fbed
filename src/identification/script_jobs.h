#pragma once

// The e-mail and JSON report jobs of the trigger scripts: rate limits per
// script, the job records, and the bounded queues of the two senders.

#include <cstddef>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "identification/trigger_matching.h"
#include "pipeline/records.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::identification {

struct ScriptJobQueues {
  // A job that finds its queue full is dropped: the queues' own rule.
  runtime::Queue<pipeline::EmailJob>& q_email_packet_processor_to_email_handler;
  runtime::Queue<pipeline::JsonReportJob>&
      q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  runtime::Queue<std::string>& q_info_msg;
};

// The e-mail job of script `this_script_index` for one camera frame; the
// attachment is the drawn frame (BGR) as a JPEG of quality 90.
void run_email_action(ScriptState& scripts, std::size_t this_script_index, bool is_face_trigger,
                      double current_time, const cv::Mat& this_drawn_image_np,
                      const ScriptJobQueues& queues);

// The JSON report of script `this_script_index` for one camera frame. The
// device ID is the live setting, the time stamp whole seconds of wall time.
void run_JSON_action(ScriptState& scripts, std::size_t this_script_index, bool is_face_trigger,
                     double current_time, const std::vector<pipeline::FaceIdentification>& faces,
                     const runtime::SettingsStore& DEC_m_settings_dict,
                     const ScriptJobQueues& queues);

}  // namespace quorvane::identification
