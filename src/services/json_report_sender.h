#pragma once

// The JSON report sender: for each JSON job of the trigger scripts it opens a
// TCP connection to the job's server, writes one JSON object (device id,
// number of faces, face IDs, key value, time stamp) without framing and
// closes the connection.

#include <chrono>
#include <string>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::services {

struct HandleSendToJsonserverArgs {
  runtime::Queue<pipeline::JsonReportJob>&
      q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  const runtime::ModeCell& mode_value;
  runtime::Queue<std::string>& q_info_msg;
  // Longest wait for the connection, and for the server to take the report.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds send_timeout{10'000};
};

// The report's text: one line of pure ASCII JSON with the members
// "device_id", "num_of_faces", "faceID_list", "key_value" and "time_stamp".
std::string json_report_text(const pipeline::JsonReportJob& job);

// Runs until it reads the mode shutting down at the top of a pass; a connect
// or send in progress gives way to a shutdown within a fraction of a second.
void p_handle_send_to_jsonserver(const HandleSendToJsonserverArgs& args);

}  // namespace quorvane::services
