#include "services/json_report_sender.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "quorvane/constants.h"
#include "remote/json_text.h"
#include "runtime/debug.h"
#include "runtime/worker.h"

namespace quorvane::services {

namespace {

using namespace std::chrono_literals;
using Deadline = std::chrono::steady_clock::time_point;

const auto general_sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(GENERAL_SLEEP_TIME));
// The longest a connect or send goes without looking at the mode.
constexpr auto mode_poll = 50ms;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first) freeaddrinfo(first);
  }
};

// Waits until the socket can take bytes; false at the deadline or when the
// mode turns to shutting down.
bool wait_writable(int fd, Deadline deadline, const runtime::ModeCell& mode) {
  while (mode.load() != SYS_MODE_SHUTTING_DOWN_INT) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min(left, mode_poll).count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

// Connects to the job's server, writes the whole report and closes the
// connection at once, so the server sees the report's end without waiting for
// the next one. False on any failure.
bool send_report(const runtime::Value& address, const runtime::Value& port, const std::string& text,
                 const HandleSendToJsonserverArgs& args) {
  if (!address.is_string() || !port.is_number_integer()) return false;
  const std::int64_t port_no = port.get<std::int64_t>();
  if (port_no < 0 || port_no > 65535) return false;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  AddressList addresses;
  if (::getaddrinfo(address.get_ref<const std::string&>().c_str(), std::to_string(port_no).c_str(),
                    &hints, &addresses.first) != 0 ||
      !addresses.first)
    return false;

  Descriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return false;
  if (::connect(sock.get(), addresses.first->ai_addr, addresses.first->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return false;
    if (!wait_writable(sock.get(), std::chrono::steady_clock::now() + args.connect_timeout,
                       args.mode_value))
      return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return false;
  }

  const Deadline send_deadline = std::chrono::steady_clock::now() + args.send_timeout;
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(sock.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_writable(sock.get(), send_deadline, args.mode_value)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string json_report_text(const pipeline::JsonReportJob& job) {
  runtime::Value report = runtime::Value::object();
  report["device_id"] = job.device_id;
  report["num_of_faces"] = static_cast<std::int64_t>(job.faceidL.size());
  report["faceID_list"] = job.faceidL;
  report["key_value"] = job.JSON_keyval_int;
  report["time_stamp"] = job.timeStamp_int;
  return remote::json_text(report);
}

void p_handle_send_to_jsonserver(const HandleSendToJsonserverArgs& args) {
  auto& jobs = args.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  while (true) {
    std::this_thread::sleep_for(general_sleep);
    if (args.mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT) return;
    if (jobs.size() == 0) continue;
    auto job = jobs.try_take();
    if (!job) continue;
    if (job->JSON_server_ipaddress == "") {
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
    if (error) args.q_info_msg.put("JSON report not sent: " + *error + ".");
  }
}

}  // namespace quorvane::services
