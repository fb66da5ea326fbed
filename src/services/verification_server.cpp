/*
 * Runs the verification service as a loop of passes. Each pass stops listening when verification
 * mode is off, otherwise binds the port from the settings and serves connections one at a time.
 * Each connection carries one length-framed request, which check_verification_request turns into a
 * refusal or a VerificationImage. The image goes on q_imgType_RBGimage_tuple, and the answer queue
 * is polled for the reply with the same request_no, for up to g_time_out_s. A refused request or a
 * shutdown ends serve_connections, so the next pass first waits idle_pause.
 */
#include "services/verification_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "crypto/packet.h"
#include "net/socket.h"
#include "pipeline/setting_keys.h"
#include "runtime/debug.h"
#include "runtime/fault_reporter.h"
#include "runtime/full_queue_notice.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"
#include "services/listening.h"
#include "services/verification_request.h"

namespace quorvane::services {

namespace {

using namespace std::chrono_literals;
using Clock = net::Clock;

// How long a refused request's unread body may take to be discarded, so the
// close does not reset the connection before the client has read the reply.
constexpr auto drain_time = 250ms;

const std::string line_prefix = "Verification server:";

// normally lets serve_connections accept the next connection; refused and shutting_down make it
// return, so run pauses or stops.
enum class Ending { normally, refused, shutting_down };

// A reply that could not be handed to the network: there is no one left to
// send the exception reply to.
struct ReplyNotSent : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VerificationServer {
 public:
  explicit VerificationServer(const VerificationServerArgs& args)
      : args_(args),
        faults_(args.q_info_msg),
        reference_drops_(args.q_info_msg,
                         "Error: reference images from the verification server are being "
                         "dropped: face detection does not take them while it serves "
                         "enrolment images or the embedding worker holds the ones before.") {}

  void run() {
    // runtime::guarded turns an exception from a pass into an error value, so one failing pass
    // does not end the loop.
    while (runtime::sleep_unless_shutting_down(args_.mode_value, args_.idle_pause)) {
      // A setting that cannot be read fails every pass: told at once and then
      // counted, or it would flood the log.
      if (const auto error = runtime::guarded([&] { pass(); }))
        faults_.report(*error, line_prefix + runtime::shown_error(*error), args_.clock.now());
      faults_.flush(args_.clock.now());
    }
  }

 private:
  // When the bind fails, the pass ends and the next pass tries again after idle_pause.
  void pass() {
    if (!verification_mode_on()) {
      leave("in_verification_server_mode changed. Exiting verification server mode.");
      return;
    }
    if (!listening() && !enter()) return;
    serve_connections();
  }

  bool verification_mode_on() const {
    return runtime::truthy(args_.DEC_m_settings_dict.get(pipeline::key::verification_server_mode));
  }

  // The port in the settings; -1 for a value no socket can be bound to.
  int port_setting() const {
    const runtime::Value port =
        args_.DEC_m_settings_dict.get(pipeline::key::verification_server_port);
    // A non-integer such as the text "8080", or a value such as 70000, both give -1.
    if (!port.is_number_integer()) return -1;
    const auto value = port.get<std::int64_t>();
    return value >= 0 && value <= 65535 ? static_cast<int>(value) : -1;
  }

  // A listener can exist without being open after a failed bind, hence both tests.
  bool listening() const { return listener_ && listener_->is_open(); }

  // Returns at once when not listening, so the exit line is written once per exit rather than on
  // every pass while the mode stays off.
  void leave(const char* debug_text) {
    if (!listening()) return;
    listener_.reset();
    runtime::debug_line("verification", debug_text);
  }

  // Binds and listens on the port in the settings; a failure is reported once
  // and tried again at the next pass.
  bool enter() {
    const int port = port_setting();
    // A new listener is built only for a new port, and its report flag is cleared then, so a bind
    // that keeps failing on one port is reported once across passes.
    if (!listener_ || listener_->port() != port) {
      listener_.emplace(port, 1, 0ms);  // the idle pause paces the tries
      bind_failure_reported_ = false;
    }
    if (!listen_or_report(*listener_, "Verification server", args_.q_info_msg,
                          bind_failure_reported_))
      return false;
    runtime::debug_line("verification", "Start verification server mode.");
    // The warning is put each time listening starts, not only the first time.
    if (args_.DEC_m_settings_dict.get(pipeline::key::verification_server_token) == "")
      args_.q_info_msg.put(
          "Warning: Verification server mode is on with an empty verification token: anyone "
          "on the network can ask for verifications.");
    return true;
  }

  void serve_connections() {
    while (runtime::sleep_unless_shutting_down(args_.mode_value, runtime::general_sleep)) {
      // Read before every wait for a connection, so switching verification
      // mode off or changing the port takes effect at once.
      if (!verification_mode_on()) {
        leave("in_verification_server_mode changed. Exiting verification server mode.");
        return;
      }
      if (port_setting() != listener_->port()) {
        leave("current_verification_port changed. Exiting verification server mode.");
        return;
      }
      // A wait lasts at most accept_slice; with no connection the loop goes round to read the
      // settings again.
      auto connection = listener_->accept_within(args_.accept_slice);
      if (!connection) continue;
      runtime::debug_line("verification",
                          "('connection from', '" + connection->peer_address + "')");
      // The connection is closed when it goes out of scope, served or not.
      if (serve(connection->socket.get()) != Ending::normally) return;
    }
  }

  // A reply that could not be sent is only logged, since the connection cannot carry another one.
  // Any other exception gets an "Exception:" reply unless the mode is shutting down. Both cases
  // return normally, so the next connection is served without a pause.
  Ending serve(int fd) {
    try {
      return serve_request(fd);
    } catch (const ReplyNotSent& failure) {
      args_.q_info_msg.put(line_prefix + runtime::shown_error(failure.what()));
    } catch (...) {
      if (runtime::shutting_down(args_.mode_value)) return Ending::shutting_down;
      const std::string text = runtime::current_exception_text();
      args_.q_info_msg.put(line_prefix + runtime::shown_error(text));
      if (!send_reply(fd, error_reply("Exception:" + text)))
        args_.q_info_msg.put(line_prefix + "the error reply could not be sent.");
    }
    return Ending::normally;
  }

  Ending serve_request(int fd) {
    // A silent client is logged and counts as normally, so it does not cause the pause that a
    // refusal does.
    switch (net::wait_for(fd, POLLIN, Clock::now() + args_.first_byte_timeout, &args_.mode_value)) {
      case net::Wait::shutting_down: return Ending::shutting_down;
      case net::Wait::timed_out:
        args_.q_info_msg.put("Verification server: packet read time out error.");
        return Ending::normally;
      case net::Wait::ready: break;
    }
    // begun anchors both deadlines; frame_deadline gets the bytes expected so far (0 for the
    // field, then 4 plus the body size), so a larger body may take longer.
    const auto begun = Clock::now();
    const crypto::FramingLimits limits{.first_byte_timeout = args_.first_byte_timeout,
                                       .frame_timeout = args_.request_timeout,
                                       .mode = &args_.mode_value};
    const auto length_field =
        crypto::recvall(fd, VERIFICATION_LENGTH_FIELD_SIZE,
                        crypto::frame_deadline(begun, 0, limits), &args_.mode_value);
    if (!length_field)
      throw std::runtime_error("the client closed the connection within the length field");
    const std::uint32_t packet_size_int =
        declared_length(std::span<const std::uint8_t, VERIFICATION_LENGTH_FIELD_SIZE>(
            length_field->data(), VERIFICATION_LENGTH_FIELD_SIZE));

    // The body is not read. With a limit of 1000000, the field 00 0F 42 41 (1000001) is refused,
    // and drain then discards what the client still sends.
    if (packet_size_int > args_.g_max_received_packet_size) {
      const std::string text = "Receive packet size exceed maximum " +
                               std::to_string(args_.g_max_received_packet_size) + " bytes.";
      args_.q_info_msg.put(line_prefix + text);
      send_reply_or_throw(fd, error_reply(text));
      drain(fd);
      return Ending::refused;
    }
    std::optional<pipeline::Bytes> packet_bytes;
    // A zero length reads nothing and leaves packet_bytes empty, so it is refused as a failed
    // read.
    if (packet_size_int > 0)
      packet_bytes = crypto::recvall(
          fd, packet_size_int,
          crypto::frame_deadline(begun, VERIFICATION_LENGTH_FIELD_SIZE + packet_size_int, limits),
          &args_.mode_value);
    if (!packet_bytes) {
      args_.q_info_msg.put(line_prefix + "Failed to read received packet.");
      send_reply_or_throw(fd, error_reply("Failed to read received packet."));
      return Ending::refused;
    }
    return process(fd, *packet_bytes);
  }

  Ending process(int fd, const pipeline::Bytes& body) {
    const ReferenceImageLimits limits{
        .g_min_ref_image_dim = args_.g_min_ref_image_dim,
        .g_max_ref_image_dim = args_.g_max_ref_image_dim,
        .g_display_image_compression_percentage = args_.g_display_image_compression_percentage};
    // The token is read from the settings for each request, so a change applies to the next
    // connection.
    CheckedRequest checked = check_verification_request(
        body, args_.DEC_m_settings_dict.get(pipeline::key::verification_server_token), limits);
    if (checked.refusal) {
      send_reply_or_throw(fd, error_reply(*checked.refusal));
      return Ending::refused;
    }

    auto& answers = args_.q_verification_result_user_to_verification_server;
    answers.clear();  // late answers of earlier requests
    // Numbers start at 1 and increase with each queued image, so only the request being waited for
    // can match an answer.
    const std::uint64_t request_no = ++last_request_no_;
    checked.image.request_no = request_no;
    const auto process_start_time = Clock::now();
    reference_drops_.put(args_.q_imgType_RBGimage_tuple, std::move(checked.image));

    const auto time_out = std::chrono::duration<double>(args_.g_time_out_s);
    std::optional<pipeline::VerificationAnswer> answer;
    // Each take waits at most mode_check_interval, so the shutdown and the timeout are checked at
    // least that often. The timeout counts from queueing: with g_time_out_s 10, answers that do
    // not match cannot extend the wait past 10 s.
    while (!answer) {
      if (runtime::shutting_down(args_.mode_value)) return Ending::shutting_down;
      // An answer to another request came too late for it: never sent here.
      if (auto item = answers.take_for(runtime::mode_check_interval);
          item && item->request_no == request_no)
        answer = std::move(*item);
      if (!answer && Clock::now() - process_start_time > time_out) {
        send_reply_or_throw(fd, error_reply("Process expired before finish."));
        return Ending::refused;
      }
    }
    if (answer->error) {
      send_reply_or_throw(fd, error_reply(*answer->error));
      return Ending::refused;
    }
    // The success members are assigned last, overriding any members of the same name in the
    // worker's dictionary.
    runtime::Value response = std::move(answer->response_dict);
    response["isSuccessful"] = true;
    response["errMessage"] = "";
    send_reply_or_throw(fd, response);
    return Ending::normally;
  }

  bool send_reply(int fd, const runtime::Value& verification_response) {
    const pipeline::Bytes frame = verification_reply_frame(verification_response);
    // Returns false when the frame is not fully handed to the network before send_timeout.
    return net::send_all(fd, frame.data(), frame.size(), Clock::now() + args_.send_timeout,
                         &args_.mode_value);
  }

  void send_reply_or_throw(int fd, const runtime::Value& verification_response) {
    if (!send_reply(fd, verification_response)) throw ReplyNotSent("the reply could not be sent.");
  }

  // Stops sending and discards what the client still sends, for a short
  // while, before the connection is closed.
  void drain(int fd) {
    ::shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + drain_time;
    std::uint8_t scratch[16384];
    // Reads without blocking until the client's end of stream, a read error, drain_time or a
    // shutdown, whichever comes first.
    while (net::wait_for(fd, POLLIN, deadline, &args_.mode_value) == net::Wait::ready) {
      const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
      // EAGAIN and EINTR only mean that nothing was read this time, so the wait goes on.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }

  // Only a reference is held, so the arguments must outlive the server; p_verification_server
  // keeps it within the call.
  const VerificationServerArgs& args_;
  std::optional<net::Listener> listener_;
  bool bind_failure_reported_ = false;
  runtime::FaultReporter faults_;
  std::uint64_t last_request_no_ = 0;
  runtime::FullQueueNotice reference_drops_;
};

}  // namespace

// The server object lives only for this call, so its listener and request count start fresh each
// time.
void p_verification_server(const VerificationServerArgs& args) {
  VerificationServer(args).run();
}

}  // namespace quorvane::services
