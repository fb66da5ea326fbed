/*
 * Delivers JSON reports to the servers named in the jobs. p_handle_send_to_jsonserver takes jobs
 * one at a time, skips those with an empty address, builds the text with json_report_text and
 * hands it to send_report. send_report resolves the address as IPv4 and connects a non-blocking
 * socket within connect_timeout. It then writes the text with send_all within send_timeout. Both
 * waits receive the mode cell, so a shutdown cuts them short. A failed connection or send puts one
 * fixed line on the information queue, and an exception puts a line with its message.
 */
#include "services/json_report_sender.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "net/json_text.h"
#include "net/socket.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/shown_text.h"
#include "runtime/unique_fd.h"
#include "runtime/worker.h"

namespace quorvane::services {

namespace {

// Owns the getaddrinfo result, so every early return below frees it.
struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first) freeaddrinfo(first);
  }
};

// Connects to the job's server, writes the whole report and closes the
// connection at once, so the server sees the report's end without waiting for
// the next one. False on any failure.
bool send_report(const runtime::Value& address, const runtime::Value& port, const std::string& text,
                 const HandleSendToJsonserverArgs& args) {
  // Wrong types, or a port outside 0 to 65535, fail the job exactly like a refused connection and
  // produce the same line.
  if (!address.is_string() || !port.is_number_integer()) return false;
  const std::int64_t port_no = port.get<std::int64_t>();
  if (port_no < 0 || port_no > 65535) return false;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service-name lookup is made.
  hints.ai_flags = AI_NUMERICSERV;
  AddressList addresses;
  if (::getaddrinfo(address.get_ref<const std::string&>().c_str(), std::to_string(port_no).c_str(),
                    &hints, &addresses.first) != 0 ||
      !addresses.first)
    return false;

  runtime::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!sock.open()) return false;
  // Only the first resolved address is tried.
  if (::connect(sock.get(), addresses.first->ai_addr, addresses.first->ai_addrlen) != 0) {
    // On a non-blocking socket EINPROGRESS means the connect goes on; writability marks its end,
    // and SO_ERROR then tells success from failure.
    if (errno != EINPROGRESS) return false;
    if (net::wait_for(sock.get(), POLLOUT, net::Clock::now() + args.connect_timeout,
                      &args.mode_value) != net::Wait::ready)
      return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return false;
  }
  return net::send_all(sock.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                       net::Clock::now() + args.send_timeout, &args.mode_value);
}

}  // namespace

std::string json_report_text(const pipeline::JsonReportJob& job) {
  runtime::Value report = runtime::Value::object();
  report["device_id"] = job.device_id;
  // Counted from the list itself, so num_of_faces always equals the length of faceID_list.
  report["num_of_faces"] = static_cast<std::int64_t>(job.faceidL.size());
  report["faceID_list"] = job.faceidL;
  report["key_value"] = job.JSON_keyval_int;
  report["time_stamp"] = job.timeStamp_int;
  return net::json_text(report);
}

void p_handle_send_to_jsonserver(const HandleSendToJsonserverArgs& args) {
  auto& jobs = args.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  while (true) {
    if (runtime::shutting_down(args.mode_value)) return;
    if (!jobs.wait_for(runtime::mode_check_interval)) continue;
    if (runtime::shutting_down(args.mode_value)) return;
    auto job = jobs.try_take();
    if (!job) continue;
    // Not `== ""`: comparing with a literal makes GCC 12 at -O3 warn falsely (-Warray-bounds).
    const auto& address = job->JSON_server_ipaddress;
    // An empty text address is skipped with only a debug line; an address that is not text goes on
    // and fails in send_report.
    if (address.is_string() && address.get_ref<const std::string&>().empty()) {
      runtime::debug_line("json", "Receive empty server ipaddress.");
      continue;
    }
    // A job whose report cannot be written is reported and dropped.
    const auto error = runtime::guarded([&] {
      const std::string text = json_report_text(*job);
      runtime::debug_line("json", "Try connect to JSON Server");
      if (!send_report(job->JSON_server_ipaddress, job->JSON_port, text, args))
        args.q_info_msg.put("Error during connecting to JSON Server.");
    });
    if (error) args.q_info_msg.put("JSON report not sent: " + runtime::shown_error(*error) + ".");
  }
}

}  // namespace quorvane::services
