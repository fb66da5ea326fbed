#include "identification/script_jobs.h"

#include <chrono>
#include <optional>

#include "imaging/jpeg.h"
#include "pipeline/setting_keys.h"
#include "runtime/debug.h"

namespace quorvane::identification {

namespace {

constexpr int attached_jpeg_quality = 90;

// One kind's three state elements of a script.
struct RateState {
  double& block_expire_time;
  double& period_start_time;
  std::int64_t& send_count;
};

// Decides whether a job is due, charges it to the script's limits and rolls
// the counting period over. A due job counts even when its queue then
// refuses it.
bool job_is_due(RateState state, bool is_face_trigger, double current_time,
                double min_interval_between_send, std::int64_t max_send_per_period_count,
                double period) {
  // The count tested is the one before this frame's roll-over: a script at
  // its maximum is refused on the frame that starts the next period.
  const bool due = is_face_trigger && current_time > state.block_expire_time &&
                   state.send_count < max_send_per_period_count;
  if (due) state.block_expire_time = current_time + min_interval_between_send;
  if (current_time - state.period_start_time > period) {
    state.period_start_time = current_time;
    state.send_count = 0;
  }
  if (due) state.send_count += 1;
  return due;
}

// Puts a job; a full queue drops it. The service creates the two senders but
// does not start them, so their queues fill and stay full: the first drop is
// said once rather than every job vanishing silently.
template <class Job>
void put_job(runtime::Queue<Job>& queue, Job job, bool& drop_reported,
             runtime::Queue<std::string>& q_info_msg, const std::string& jobs,
             const std::string& items, const std::string& sender) {
  if (queue.put(std::move(job)) || drop_reported) return;
  drop_reported = true;
  q_info_msg.put("Trigger-script " + jobs +
                 " are being dropped: " + std::to_string(queue.bound().items) + " " + items +
                 " wait and the " + sender + " is not started in this service.");
}

std::int64_t wall_clock_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void run_email_action(ScriptState& scripts, std::size_t this_script_index, bool is_face_trigger,
                      double current_time, const cv::Mat& this_drawn_image_np,
                      const ScriptJobQueues& queues) {
  ScriptInForce& in_force = scripts.my_script_list.at(this_script_index);
  const pipeline::ScriptRecord& script = in_force.script;
  if (!script.email_is_used) return;
  const RateState state{in_force.email_block_expire_time, in_force.email_period_start_time,
                        in_force.email_send_count};
  if (!job_is_due(state, is_face_trigger, current_time, script.email_min_interval_between_send,
                  script.email_max_send_per_period_count, script.email_period))
    return;

  std::optional<pipeline::Bytes> this_attached_jpeg_bytes;
  if (script.email_need_to_attach_image)
    this_attached_jpeg_bytes =
        imaging::encode_image_to_jpeg_np(this_drawn_image_np, attached_jpeg_quality);
  pipeline::EmailJob email_packet_tuple{
      .email_is_use_SSL_instead_of_TSL = script.email_is_use_SSL_instead_of_TSL,
      .email_port = script.email_port,
      .email_smtp_server = script.email_smtp_server,
      .email_sender_address = script.email_sender_address,
      .email_receiver_address_arraylist = script.email_receiver_address_arraylist,
      .email_password = script.email_password,
      .email_subject = script.email_subject,
      .email_body = script.email_body,
      .this_attached_jpeg_bytes = std::move(this_attached_jpeg_bytes)};
  runtime::debug_line("identification",
                      "One email sent for script " + std::to_string(this_script_index));
  put_job(queues.q_email_packet_processor_to_email_handler, std::move(email_packet_tuple),
          scripts.email_drop_reported, queues.q_info_msg, "e-mail jobs", "jobs", "e-mail sender");
}

void run_JSON_action(ScriptState& scripts, std::size_t this_script_index, bool is_face_trigger,
                     double current_time, const std::vector<pipeline::FaceIdentification>& faces,
                     const runtime::SettingsStore& DEC_m_settings_dict,
                     const ScriptJobQueues& queues) {
  ScriptInForce& in_force = scripts.my_script_list.at(this_script_index);
  const pipeline::ScriptRecord& script = in_force.script;
  if (!script.JSON_is_used) return;
  const RateState state{in_force.JSON_block_expire_time, in_force.JSON_period_start_time,
                        in_force.JSON_send_count};
  if (!job_is_due(state, is_face_trigger, current_time, script.JSON_min_interval_between_send,
                  script.JSON_max_send_per_period_count, script.JSON_period))
    return;

  std::vector<std::string> faceidL;
  faceidL.reserve(faces.size());
  for (const auto& face : faces) faceidL.push_back(face.faceID);
  // The receiver reads the stamp as a calendar time, so it stays wall time.
  pipeline::JsonReportJob JSON_packet_tuple{
      .device_id = DEC_m_settings_dict.get_text(pipeline::key::device_id),
      .JSON_server_ipaddress = script.JSON_server_ipaddress,
      .JSON_port = script.JSON_port,
      .faceidL = std::move(faceidL),
      .JSON_keyval_int = script.JSON_keyval_int,
      .timeStamp_int = wall_clock_seconds()};
  runtime::debug_line("identification",
                      "One JSON sent for script " + std::to_string(this_script_index));
  put_job(queues.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver,
          std::move(JSON_packet_tuple), scripts.JSON_drop_reported, queues.q_info_msg,
          "JSON reports", "reports", "JSON report sender");
}

}  // namespace quorvane::identification
