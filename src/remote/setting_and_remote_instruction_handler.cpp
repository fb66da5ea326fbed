/*
 * Runs the worker that serves the controller application: it loads the stored settings and
 * scripts, then answers one request per connection on a listening socket. run takes four guarded
 * start steps in order, marks the worker ready and enters serve. serve polls the shared mode,
 * checks a stored camera set-up once both camera tests finish, flushes the per-address failure
 * lines, and accepts one connection at a time. Each connection passes the decrypt lock-out, gives
 * one frame and is dispatched by its type to the request handlers, and each known type is sent one
 * reply. An upload is saved to both files before its settings are put in force and its scripts are
 * queued.
 */
#include "remote/setting_and_remote_instruction_handler.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "crypto/cipher.h"
#include "crypto/packet.h"
#include "crypto/secure_file.h"
#include "net/json_text.h"
#include "net/socket.h"
#include "pipeline/model_keys.h"
#include "pipeline/script_record.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "remote/address_lines.h"
#include "remote/decrypt_lockout.h"
#include "remote/request_exchange.h"
#include "remote/requests.h"
#include "remote/startup_settings.h"
#include "remote/upload.h"
#include "runtime/debug.h"
#include "runtime/fault_reporter.h"
#include "runtime/full_queue_notice.h"
#include "runtime/number_text.h"
#include "runtime/worker.h"

namespace quorvane::remote {
namespace {

using namespace std::chrono_literals;
using runtime::Value;
using Clock = std::chrono::steady_clock;

// How long one wait for a connection lasts before the mode is looked at again.
constexpr std::chrono::milliseconds accept_poll{100};
// How often a port that could not be bound is tried again.
constexpr auto bind_retry_interval = 1s;

// Wall-clock seconds with a fraction, the time given to video-stream request changes and to the
// merge of stored settings.
double seconds_since_epoch() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A value that is not binary yields an empty byte string, so a device key not stored as binary
// leaves the CPU passkey empty.
crypto::Bytes bytes_of_value(const Value& value) {
  if (!value.is_binary()) return {};
  const auto& bytes = value.get_binary();
  return crypto::Bytes(bytes.begin(), bytes.end());
}

// `what` names the kind of failure that led record_failure to report a new lock-out, e.g. "that do
// not decrypt".
std::string lockout_line(const std::string& what, const std::string& client) {
  return "Too many requests " + what + " from " + client +
         "; its connections are closed for 5 minutes.";
}

// Holds the worker's state from one connection to the next; one instance serves every connection
// in turn on the calling thread.
class Handler {
 public:
  // The copied framing limits are pointed at the shared mode cell, so reads under them see the
  // worker's mode.
  explicit Handler(const SettingAndRemoteInstructionHandlerArgs& args)
      : args_(args), limits_(args.framing_limits) {
    limits_.mode = &args_.mode_value;
  }

  // The order matters: overrides go after the stored settings so parameters win over saved values,
  // and scripts go last because their check reads the reserved pins from the settings. Ready is
  // set even if the listener did not open, since open_listener only reports and serve retries.
  void run() {
    start_step("Error while preparing the settings handler.", [&] { take_start_values(); });
    start_step("Error while loading the stored settings.", [&] { load_stored_settings(); });
    start_step("Error while applying the parameters.", [&] { apply_overrides(); });
    start_step("Error while restoring the stored scripts.", [&] { restore_scripts(); });
    open_listener();
    args_.m_remoteInstReceive_ready_value.store(true);
    serve();
  }

 private:
  // guarded yields a failure when the step throws; the failure line is queued and run goes on to
  // the next step.
  template <class F>
  void start_step(const char* failure_line, F&& step) {
    // The handler must still reach ready: run waits for it before any other worker.
    if (runtime::guarded(std::forward<F>(step))) args_.q_info_msg.put(failure_line);
  }

  // The detection sizes are taken once, so every settings download reports the sizes in force at
  // start; the CPU passkey bytes key each file load and save that follows.
  void take_start_values() {
    frame_sizes_ = {
        args_.DEC_g_PROM_mono_settings_dict.at(pipeline::model_key::detection_width),
        args_.DEC_g_PROM_mono_settings_dict.at(pipeline::model_key::detection_height),
        args_.DEC_g_PROM_stereo_settings_dict.at(pipeline::model_key::detection_width),
        args_.DEC_g_PROM_stereo_settings_dict.at(pipeline::model_key::detection_height)};
    cpu_passkey_bytes_ = bytes_of_value(args_.DEC_m_settings_dict.get(pipeline::key::device_key));
  }

  void load_stored_settings() {
    // A save cut short by a kill leaves its temporary file beside the file;
    // nothing saves before this point, so none of them is in use.
    std::size_t stale = 0;
    for (const auto& path : {args_.settings_file_pathname, args_.scripts_file_pathname})
      stale += crypto::remove_stale_temporaries(path);
    if (stale > 0)
      args_.q_info_msg.put("Removed " + std::to_string(stale) +
                           " temporary files left by interrupted saves.");
    // With no settings file the defaults stay and no stored camera set-up waits for a check.
    if (!std::filesystem::exists(args_.settings_file_pathname)) return;
    MergeResult merged;
    // Throwing from the callback when the merge finds no settings dictionary makes the loader
    // refuse the file instead of counting it as used.
    const crypto::LoadedFile loaded = crypto::load_secure_object_file(
        args_.settings_file_pathname, aes_, args_.device_IV_bytes, cpu_passkey_bytes_,
        files_not_read_, [&](const Value& stored) {
          merged = merge_stored_settings(args_.DEC_m_settings_dict,
                                         args_.DEC_m_video_streaming_request_dict, stored,
                                         args_.q_info_msg, seconds_since_epoch());
          if (!merged.loaded) throw std::invalid_argument("not a settings dictionary");
        });
    // Only a used file sets cam_setup_to_check_, so a set-up from a refused file is never checked
    // or changed.
    if (!loaded.used()) return;
    cam_setup_to_check_ = merged.cam_setup_to_check;
    if (IS_DEBUG) {
      runtime::debug_line("remote", "Loading existing setting successful.");
      runtime::debug_line(
          "remote",
          net::debug_pair("Loaded enable_video_streaming = ",
                          args_.DEC_m_settings_dict.get(pipeline::key::video_streaming_enabled)));
      runtime::debug_line(
          "remote",
          net::debug_pair("Loaded detect_conf_percent = ",
                          args_.DEC_m_settings_dict.get(pipeline::key::detect_conf_percent)));
    }
  }

  // Applies the start parameters in two groups over the loaded settings and saves once if either
  // group changed anything.
  void apply_overrides() {
    const Value& overrides = args_.DEC_functional_setting_dict;
    const OverrideResult first =
        apply_first_group_overrides(args_.DEC_m_settings_dict, overrides, args_.q_info_msg);
    // run's camera set-up is meant to be in force as given.
    if (first.cam_setup_applied) cam_setup_to_check_.reset();
    const bool second =
        apply_second_group_overrides(args_.DEC_m_settings_dict, overrides, args_.q_info_msg);
    // A start without changes leaves settings.dat untouched.
    if (first.settings_has_changed || second) {
      if (!write_object(args_.DEC_m_settings_dict.snapshot(), args_.settings_file_pathname))
        args_.q_info_msg.put("Failed to save settings to file.");
    }
    if (passkey_protection_unusable(args_.DEC_m_settings_dict))
      args_.q_info_msg.put(
          "Error: Passkey protection is on but no usable passkey is stored, so every encrypted "
          "request is refused. Deleting settings.dat resets it.");
  }

  // A scripts file is taken only when its list reads as valid against the current reserved pins;
  // the list is then handed to the identification worker's queue.
  void restore_scripts() {
    if (!std::filesystem::exists(args_.scripts_file_pathname)) return;
    std::optional<Value> scripts;
    const crypto::LoadedFile loaded = crypto::load_secure_object_file(
        args_.scripts_file_pathname, aes_, args_.device_IV_bytes, cpu_passkey_bytes_,
        files_not_read_, [&](const Value& stored) {
          // A stored null means no scripts were saved; the load still counts as used and nothing
          // is queued.
          if (stored.is_null()) return;
          const auto reading = pipeline::read_script_list(
              stored, reserved_pins(args_.DEC_m_settings_dict.snapshot()));
          // Throwing with the reading's problem makes the outcome refused, and loaded.why carries
          // that text into the error line.
          if (!reading.records) throw std::invalid_argument(reading.problem);
          scripts = stored;
        });
    if (loaded.outcome == crypto::LoadedFile::Outcome::refused)
      args_.q_info_msg.put("Error: Stored scripts are not valid (" + loaded.why +
                           "); no scripts are restored.");
    if (!scripts) return;
    // script_lists_ puts the list on the user queue and reports through faults_ when lists are
    // being dropped.
    script_lists_.put(args_.q_script_list_remote_to_user, pipeline::ScriptList{*scripts});
    runtime::debug_line("remote", "Saved script found and retrieved.");
  }

  // The status LED and shutdown button pins; a missing key gives a null Value.
  static pipeline::ReservedPins reserved_pins(const Value& settings) {
    return {settings.value(pipeline::key::status_led_pin, Value()),
            settings.value(pipeline::key::shutdown_button_pin, Value())};
  }

  // Every save goes through the same cipher, IV and CPU passkey as the loads, and records in
  // files_not_read_ alongside them.
  bool write_object(const Value& obj, const std::filesystem::path& path) {
    return crypto::handle_secure_write_object_to_file(obj, path, aes_, args_.device_IV_bytes,
                                                      cpu_passkey_bytes_, args_.q_info_msg,
                                                      args_.mode_value, files_not_read_);
  }

  // Opens the listening socket; on failure reports once and leaves it to the
  // next attempt.
  void open_listener() {
    // try_open gives an errno-style code; 0 means the socket is listening.
    const int error = listener_.try_open();
    if (error != 0) {
      // A run of failed attempts is reported once, and the recovery line below is given only after
      // such a report.
      if (!bind_failure_reported_)
        args_.q_info_msg.put(
            "Error: Cannot listen on port " + std::to_string(args_.receiving_port) +
            " for the controller application: " + std::strerror(error) + ". Trying again.");
      bind_failure_reported_ = true;
      return;
    }
    if constexpr (IS_DEBUG) {
      // Leaving one byte out of the size keeps a terminating zero even when the name is cut short.
      char host_name[256] = {};
      ::gethostname(host_name, sizeof host_name - 1);
      runtime::debug_line("remote", net::debug_pair("Server binded to ", Value(host_name)));
    }
    if (bind_failure_reported_)
      args_.q_info_msg.put("Listening on port " + std::to_string(args_.receiving_port) +
                           " for the controller application.");
    bind_failure_reported_ = false;
  }

  void serve() {
    // The sleep returns false once the mode turns to shutting down; the mode is looked at again
    // after it because it can change during the sleep.
    while (runtime::sleep_unless_shutting_down(args_.mode_value, runtime::general_sleep)) {
      if (runtime::shutting_down(args_.mode_value)) return;
      check_stored_cam_setup();
      failure_lines_.close_ended_windows(Clock::now());
      faults_.flush(Clock::now());
      // While the port is unbound, a new attempt is made only when the retry interval has passed,
      // and the extra 100 ms sleep keeps the loop from spinning.
      if (!listener_.is_open()) {
        if (listener_.retry_due()) open_listener();
        if (!listener_.is_open()) runtime::sleep_unless_shutting_down(args_.mode_value, 100ms);
        continue;
      }
      runtime::debug_line("remote", "Socket waiting...");
      // Waiting at most accept_poll keeps the camera check, the failure lines and the fault counts
      // moving while no client connects.
      auto connection = listener_.accept_within(accept_poll);
      if (!connection) continue;
      runtime::debug_line("remote", "Socket accept...");
      // The connection served last stays open until the next one arrives.
      previous_connection_.reset();
      serve_connection(std::move(connection->socket), connection->peer_address);
    }
  }

  // The camera set-up stored before the cameras were tested, checked once
  // both have been.
  void check_stored_cam_setup() {
    // Once the list is set it is never worked out again, so camera availability is read only once.
    if (supported_cam_setup_list_) return;
    if (!args_.m_picam_test_completed_value.load() || !args_.m_usb_cam_test_completed_value.load())
      return;
    const bool picam = args_.m_picam_available_value.load();
    const bool usb = args_.m_usb_cam_available_value.load();
    supported_cam_setup_list_ = supported_cam_setups(picam, usb);
    // The stored set-up is replaced with the checked one only if it is still the one in force, so
    // a set-up changed meanwhile is left as it is.
    if (cam_setup_to_check_ &&
        args_.DEC_m_settings_dict.get(pipeline::key::cam_setup) == *cam_setup_to_check_)
      args_.DEC_m_settings_dict.set(pipeline::key::cam_setup,
                                    checked_cam_setup(*cam_setup_to_check_, picam, usb));
    cam_setup_to_check_.reset();
  }

  void serve_connection(runtime::UniqueFd connection, const std::string& client) {
    // A locked-out address is closed without reading; a full table refuses new addresses and is
    // reported once until an admission opens again.
    switch (lockout_.admission(client, Clock::now())) {
      case DecryptLockout::Admission::open: lockout_full_reported_ = false; break;
      case DecryptLockout::Admission::locked: return;  // closed unread
      case DecryptLockout::Admission::table_full:
        if (!lockout_full_reported_)
          args_.q_info_msg.put(
              "Too many addresses are locked out; connections from other addresses are closed "
              "until a lock-out ends.");
        lockout_full_reported_ = true;
        return;
    }
    // The snapshot is taken before the frame is read, so the whole request sees one consistent set
    // of settings.
    const ConnectionSnapshot snapshot = take_connection_snapshot(args_.DEC_m_settings_dict);
    const crypto::FrameReading reading = crypto::read_frame(connection.get(), limits_);
    const auto& packet = reading.packet;
    if (!packet) {
      report_read_failure(reading, client);
      return;
    }
    const std::uint32_t type = packet->com_type_int;
    if constexpr (IS_DEBUG)
      runtime::debug_line("remote", net::debug_pair("comType_packetBytes[0] = ", Value(type)));
    // The read reports a time-out or an empty frame through these com types; neither gets a reply.
    if (type == COM_RETURN_ERR_READ_SOCKET) {
      failure_lines_.put(client, "Packet read time out from " + client + ".", Clock::now());
      return;
    }
    if (type == COM_RECEIVED_ZERO_BYTE) {
      failure_lines_.put(client,
                         "Empty packet received from " + client +
                             ". Possible socket not ready when packet reached or bad network "
                             "connection.",
                         Clock::now());
      return;
    }
    // The send-failure text doubles as the list of types that have a handler.
    const char* send_failure = send_failure_text(type);
    if (send_failure == nullptr) {
      previous_connection_ = std::move(connection);
      return;  // a request type without a handler gets no reply
    }

    const RequestContext context{aes_, snapshot, client, args_.q_info_msg};
    Handled handled;
    // Any exception from a handler is caught here, so one bad request never ends the worker.
    const auto failure =
        runtime::guarded([&] { handled = dispatch(type, context, packet->packet_bytes); });
    if (failure) {
      // Whatever went wrong, the client gets its one reply and the server goes on.
      const std::string line = "Error while serving the request from " + client;
      faults_.report(line, line, Clock::now());
      handled.reply = seal_reply(
          aes_, COM_RETURN_ERR_INCORRECT_DATA_FORMAT,
          request_result({COM_RETURN_ERR_INCORRECT_DATA_FORMAT, false, "Incorrect format."}),
          request_key(snapshot));
    }
    // record_failure returns true only when this failure starts a lock-out, so the line is given
    // once per lock-out.
    if (handled.decrypt_failed && lockout_.record_failure(client, Clock::now()))
      args_.q_info_msg.put(lockout_line("that do not decrypt", client));
    // Every request but the ping is opened under the request key.
    if (type != COM_REQUEST_PING && !failure && !handled.decrypt_failed)
      lockout_.record_success(client, Clock::now());
    // A failed send is recorded per address; the connection is kept either way until the next one
    // arrives.
    if (!crypto::send_comType_nullable_packetBytes_toSocket(
            connection.get(), handled.reply.return_type, handled.reply.payload, limits_))
      failure_lines_.put(client, send_failure + client, Clock::now());
    previous_connection_ = std::move(connection);
  }

  // Turns a failed frame read into a line per address; only a frame that comes late counts toward
  // the lock-out.
  void report_read_failure(const crypto::FrameReading& reading, const std::string& client) {
    switch (reading.failure) {
      // The cap is per type: with the controller limits an upload may announce up to
      // MAX_UPLOAD_REQUEST_SIZE and any other request up to MAX_OTHER_REQUEST_SIZE.
      case crypto::FrameFailure::too_large:
        failure_lines_.put(
            client,
            "Request too large from " + client + ": " + std::to_string(reading.announced_size) +
                " bytes announced, at most " +
                std::to_string(crypto::payload_cap(limits_, reading.com_type)) + " taken.",
            Clock::now());
        return;
      case crypto::FrameFailure::late:
        failure_lines_.put(client, "Request not complete in time from " + client + ".",
                           Clock::now());
        // A client sending frames it never finishes holds the server as long
        // as each deadline; were they not counted, it could do so for ever.
        if (lockout_.record_failure(client, Clock::now()))
          args_.q_info_msg.put(lockout_line("not complete in time", client));
        return;
      // Other read errors are only reported and do not count toward the lock-out.
      default: failure_lines_.put(client, "Error reading bytes from " + client, Clock::now());
    }
  }

  static const char* send_failure_text(std::uint32_t type) {
    switch (type) {
      case COM_REQUEST_PING: return "Error during response ping to ";
      case COM_REQUEST_VIDEO_STREAM: return "Error during response video request to ";
      case COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD:
        return "Error during response settings upload request to ";
      case COM_REQUEST_SETTINGS_DOWNLOAD:
        return "Error during response settings download request to ";
      case COM_REQUEST_LOGS: return "Error during response logs download request to ";
      case COM_REQUEST_NEW_FACES_DOWNLOAD:
        return "Error during response new faces download request to ";
      default: return nullptr;
    }
  }

  // Routes a request to its handler with the shared state it reads; the ping needs no payload and
  // no token.
  Handled dispatch(std::uint32_t type, const RequestContext& context,
                   const std::optional<crypto::Bytes>& payload) {
    const auto& secrets = args_.builtin_secrets;
    switch (type) {
      case COM_REQUEST_PING: return {ping_reply(context.snapshot)};
      case COM_REQUEST_VIDEO_STREAM:
        return handle_video_stream_request(
            context, payload, args_.DEC_m_video_streaming_request_dict, seconds_since_epoch());
      case COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD: return handle_upload(context, payload);
      case COM_REQUEST_SETTINGS_DOWNLOAD:
        // Before both camera tests finish, the download reports the set-ups for no cameras at all.
        return handle_settings_download(
            context, payload, args_.DEC_m_settings_dict, secrets.settings_download_token,
            supported_cam_setup_list_ ? *supported_cam_setup_list_
                                      : supported_cam_setups(false, false),
            args_.m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote.size(), frame_sizes_);
      case COM_REQUEST_LOGS:
        return handle_logs_download(context, payload, args_.m_logs_list,
                                    secrets.logs_download_token, debug_only_counter_);
      case COM_REQUEST_NEW_FACES_DOWNLOAD:
        return handle_new_faces_download(
            context, payload,
            args_.m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote.snapshot(),
            secrets.new_faces_download_token, debug_only_counter_);
      // Not reached, since send_failure_text lets through only the types above; an empty Handled
      // would send a default reply.
      default: return {};
    }
  }

  // The face-plus-settings upload: staged and checked as a whole, saved, and
  // only then put in force.
  Handled handle_upload(const RequestContext& context,
                        const std::optional<crypto::Bytes>& payload) {
    // One reply goes out on every path, sealed under the request key.
    Handled handled;
    RequestStatus status;
    const crypto::Bytes key = request_key(context.snapshot);
    const auto plain = aes_.decode_for_Quorvane(payload, key);
    // A plaintext not in the upload's layout reads as a wrong key, so a
    // client cannot tell a good padding from a good key.
    const SplitUpload split = plain ? split_face_plus_settings_upload(*plain) : SplitUpload{};
    // Both a payload that does not decrypt and one that decrypts but cannot be split count as a
    // decrypt failure toward the lock-out.
    if (!plain || split.unreadable) {
      runtime::debug_line("remote",
                          "Error during settings upload request from " + context.client_address);
      args_.q_info_msg.put("Incorrect passKey from " + context.client_address);
      status = {COM_RETURN_ERR_INCORRECT_PASSKEY, false, "Incorrect passKey."};
      handled.decrypt_failed = true;
    } else if (!split.payload) {
      args_.q_info_msg.put("Incorrect format from " + context.client_address);
      status = {COM_RETURN_ERR_INCORRECT_DATA_FORMAT, false, "Incorrect format."};
    } else {
      StagedUpload staged = stage_upload(
          *split.payload, args_.DEC_m_settings_dict.snapshot(),
          {aes_, context.snapshot, args_.salt_bytes_for_keyGen, args_.g_max_device_id_length});
      for (const auto& line : staged.info_lines) args_.q_info_msg.put(line);
      if (staged.format_failure)
        args_.q_info_msg.put("Incorrect format from " + context.client_address);
      status = staged.status;
      // A staged upload that was not accepted keeps its own status and nothing is saved.
      if (staged.accepted) status = commit_upload(staged);
    }
    handled.reply = seal_reply(aes_, status.return_type, request_result(status), key);
    return handled;
  }

  // settings.dat and scripts.dat are replaced together or not at all, and
  // nothing is put in force unless both are: otherwise a failed scripts save
  // would leave the new settings live and stored under a "saving failed" reply.
  RequestStatus commit_upload(StagedUpload& staged) {
    // failed is unset when both files were written; otherwise it holds the index of the file that
    // failed, in the order given here.
    const auto failed = crypto::handle_secure_write_objects_to_files(
        {{staged.settings, args_.settings_file_pathname},
         {staged.script_list, args_.scripts_file_pathname}},
        aes_, args_.device_IV_bytes, cpu_passkey_bytes_, args_.q_info_msg, args_.mode_value,
        files_not_read_);
    // Index 0 is settings.dat, so nothing was replaced and nothing is put in force.
    if (failed == 0u) {
      runtime::debug_line("remote", "Setting saved failed.");
      args_.q_info_msg.put("Failed to save settings to file.");
      return {COM_RETURN_ERR_SAVING_FAILED, false, "Failed to save changes to setting."};
    }
    // Any other set index is scripts.dat; again nothing is put in force.
    if (failed) {
      args_.q_info_msg.put("Failed to save scripts to file.");
      return {COM_RETURN_ERR_SAVING_FAILED, false, "Failed to save scripts to file."};
    }
    runtime::debug_line("remote", "Setting saved successful.");
    // The settings are put in force only after both files are saved.
    args_.DEC_m_settings_dict.update(staged.settings);
    // An uploaded camera set-up takes the place of a stored one that still waits for its check.
    if (staged.cam_setup_given) cam_setup_to_check_.reset();
    script_lists_.put(args_.q_script_list_remote_to_user, pipeline::ScriptList{staged.script_list});

    // No worker reads uploaded faces: they are checked and go with the staged
    // upload, since kept they held up to hundreds of megabytes until the next.
    if (!staged.faces.known_id_embedding_dict.empty())
      args_.q_info_msg.put(
          "Uploaded face embeddings are checked but not kept: this device does "
          "not use them.");
    return {COM_RETURN_NO_ERR, true, ""};
  }

  const SettingAndRemoteInstructionHandlerArgs& args_;
  crypto::cAES_CBC_PKCS7 aes_;
  crypto::Bytes cpu_passkey_bytes_;
  // settings.dat or scripts.dat when found at the start but not used.
  crypto::FilesNotRead files_not_read_;
  FrameSizes frame_sizes_;
  // Unset until both camera tests have completed.
  std::optional<std::vector<std::string>> supported_cam_setup_list_;
  // A camera set-up from the stored settings waiting to be checked against the cameras; start
  // parameters, an upload or the check itself clear it.
  std::optional<std::string> cam_setup_to_check_;
  // Counted by each logs and new-faces download.
  std::int64_t debug_only_counter_ = 0;
  DecryptLockout lockout_{args_.lockout_limits};
  AddressLines failure_lines_{args_.q_info_msg};
  // A fault that recurs with every connection is told at once and then counted.
  runtime::FaultReporter faults_{args_.q_info_msg};
  // Keeps the "too many locked out" line to one per run of refusals.
  bool lockout_full_reported_ = false;
  crypto::FramingLimits limits_;
  net::Listener listener_{args_.receiving_port, 1, bind_retry_interval};
  // The last served connection, held until the next accept replaces it.
  runtime::UniqueFd previous_connection_;
  // Set after a failed bind has been reported, cleared once the port is bound.
  bool bind_failure_reported_ = false;
  runtime::FullQueueNotice script_lists_{faults_, runtime::steady_clock(),
                                         "Error: trigger-script lists are being dropped: the "
                                         "identification worker does not take them."};
};

}  // namespace

// Every request may carry up to MAX_OTHER_REQUEST_SIZE except the upload, which has its own larger
// cap.
crypto::FramingLimits controller_framing_limits() {
  crypto::FramingLimits limits;
  limits.max_payload_size = MAX_OTHER_REQUEST_SIZE;
  limits.payload_caps = {{COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD, MAX_UPLOAD_REQUEST_SIZE}};
  limits.longest_frame = LONGEST_REQUEST_FRAME;
  return limits;
}

SettingAndRemoteInstructionHandlerArgs settings_handler_args(
    pipeline::SharedState& shared, pipeline::Queues& queues,
    runtime::Queue<std::string>& q_info_msg, SettingAndRemoteInstructionHandlerValues values) {
  // In the order of the members; several are flag cells alike in type.
  return {std::move(values),
          shared.m_logs_list,
          shared.DEC_m_settings_dict,
          shared.m_usb_cam_available_value,
          shared.m_picam_available_value,
          queues.my_q_script_list_remote_to_user,
          shared.m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote,
          shared.m_mode_value,
          shared.m_remoteInstReceive_ready_value,
          q_info_msg,
          shared.DEC_m_video_streaming_request_dict,
          shared.m_usb_cam_test_completed_value,
          shared.m_picam_test_completed_value};
}

// Entry point of the worker; returns only once the mode turns to shutting down.
void p_setting_and_remote_instruction_handler(const SettingAndRemoteInstructionHandlerArgs& args) {
  Handler(args).run();
}

}  // namespace quorvane::remote
