/*
 * Handles each kind of remote request: ping, the video stream request, and the settings, logs and
 * new-faces downloads. Every handler takes the key from the connection snapshot and opens the
 * payload through open_request, which reports a wrong key or bad format into the status and the
 * info queue. It then reads the request's members and seals a JSON reply under that same key. The
 * new-faces download instead sends the binary record built by new_faces_reply, and each handler
 * reports through Handled whether decryption failed.
 */
#include "remote/requests.h"

#include <bit>
#include <cstring>

#include "net/json_text.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "remote/settings_members.h"
#include "runtime/debug.h"

namespace quorvane::remote {
namespace {

using runtime::Value;

// The common opening of a JSON request: the value (possibly null), or nothing
// after a failure, which is then reported and set in `status`.
std::optional<Value> open_request(const RequestContext& context,
                                  const std::optional<crypto::Bytes>& payload,
                                  const crypto::Bytes& key, RequestStatus& status,
                                  bool& decrypt_failed, const char* debug_text = nullptr) {
  OpenedRequest opened = open_json_request(context.aes, payload, key);
  if (opened.decrypt_failed) {
    // The optional debug text is put before the client address; only the video request passes one.
    if (debug_text != nullptr) runtime::debug_line("remote", debug_text + context.client_address);
    context.q_info_msg.put("Incorrect passKey from " + context.client_address);
    status.err_message = "Incorrect passKey.";
    status.return_type = COM_RETURN_ERR_INCORRECT_PASSKEY;
    // Only this case sets decrypt_failed; a format failure leaves it false.
    decrypt_failed = true;
    return std::nullopt;
  }
  if (opened.format_failed) {
    context.q_info_msg.put("Incorrect format from " + context.client_address);
    status.err_message = "Incorrect format.";
    status.return_type = COM_RETURN_ERR_INCORRECT_DATA_FORMAT;
    return std::nullopt;
  }
  return std::move(opened.value);
}

Value member(const Value& object, const char* name) {
  const auto it = object.find(name);
  // A missing member reads as null, the same as an explicit null.
  return it == object.end() ? Value() : *it;
}

// The download token check; true when the token is good.
bool check_token(const Value& request, const std::string& token, RequestStatus& status) {
  const Value received = member(request, "token");
  // An absent or null token is reported as a missing key, and a wrong one as an invalid token;
  // both use the same return type.
  if (received.is_null()) {
    status.err_message = "Invalid key.";
    status.return_type = COM_RETURN_ERR_INCORRECT_KEY_VALUE;
    return false;
  }
  if (token_matches(received, token)) return true;
  status.err_message = "Invalid token.";
  status.return_type = COM_RETURN_ERR_INCORRECT_KEY_VALUE;
  return false;
}

// The common opening of a download request: the request (possibly null, or
// nothing after a failure) and whether it carries the good token.
struct DownloadRequest {
  std::optional<Value> request;
  bool received_token_is_good = false;
};

DownloadRequest open_download_request(const RequestContext& context,
                                      const std::optional<crypto::Bytes>& payload,
                                      const crypto::Bytes& key, const std::string& token,
                                      RequestStatus& status, bool& decrypt_failed) {
  DownloadRequest opened{open_request(context, payload, key, status, decrypt_failed)};
  // A null request has no token to check, so received_token_is_good stays false and the status
  // keeps its defaults: unsuccessful, with no error.
  if (opened.request && !opened.request->is_null())
    opened.received_token_is_good = check_token(*opened.request, token, status);
  return opened;
}

// Writes v big-endian: 0x01020304 becomes the bytes 01 02 03 04.
void append_u32(crypto::Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Each embedding sent is cut to its first 128 values.
constexpr std::size_t EMBEDDING_VALUES_SENT = 128;

// A face is sent only if every JPEG has an embedding of at least 128 values and every JPEG's
// length fits the 32-bit length field.
bool fits_record(const pipeline::UnregisteredFace& face) {
  if (face.embeddings.size() < face.jpeg_bytes_list.size()) return false;
  for (std::size_t i = 0; i < face.jpeg_bytes_list.size(); ++i) {
    if (face.embeddings[i].size() < EMBEDDING_VALUES_SENT) return false;
    if (face.jpeg_bytes_list[i].size() > UINT32_MAX) return false;
  }
  return true;
}

}  // namespace

Reply ping_reply(const ConnectionSnapshot& s) {
  Value reply = Value::object();
  reply["device_id"] = s.device_id;
  reply["device_type"] = s.device_type;
  reply["system_version_code"] = s.system_version_code;
  reply["brain_version_code"] = s.brain_version_code;
  reply["is_passkey_protected"] = s.current_is_passkey_protected;
  reply["cpu_serial_no"] = s.cpu_serial_no;
  // Ping's reply is the JSON text as plain bytes, not encrypted, and carries no status members.
  return {COM_RETURN_NO_ERR, crypto::bytes_of(net::json_text(reply))};
}

Handled handle_video_stream_request(const RequestContext& context,
                                    const std::optional<crypto::Bytes>& payload,
                                    runtime::SettingsStore& video, double current_time) {
  Handled handled;
  RequestStatus status;
  const crypto::Bytes key = request_key(context.snapshot);
  const auto request = open_request(context, payload, key, status, handled.decrypt_failed,
                                    "Error during decoding video request from ");
  // A null request skips this block, so it gets the default status: not successful, no error.
  if (request && !request->is_null()) {
    const Value requester_code = member(*request, "requester_code");
    if (requester_code.is_null()) {
      context.q_info_msg.put("Missing key value from " + context.client_address);
      status.err_message = "Missing key value.";
      status.return_type = COM_RETURN_ERR_INCORRECT_KEY_VALUE;
    } else {
      // The request time changes only when the requester code or address differs from the stored
      // one, so repeated requests from the same requester keep the first time.
      bool has_changed = false;
      if (!video.contains(pipeline::key::requester_code) ||
          video.get(pipeline::key::requester_code) != requester_code) {
        video.set(pipeline::key::requester_code, requester_code);
        has_changed = true;
      }
      if (!video.contains(pipeline::key::requester_address) ||
          video.get(pipeline::key::requester_address) != context.client_address) {
        video.set(pipeline::key::requester_address, context.client_address);
        has_changed = true;
      }
      if (has_changed) video.set(pipeline::key::video_request_time, current_time);
      status.is_successful = true;
    }
  }
  // Every outcome, including a failed decryption, is answered with a reply sealed under the
  // request key.
  handled.reply = seal_reply(context.aes, status.return_type, request_result(status), key);
  return handled;
}

Handled handle_settings_download(const RequestContext& context,
                                 const std::optional<crypto::Bytes>& payload,
                                 const runtime::SettingsStore& settings, const std::string& token,
                                 const std::vector<std::string>& supported_cam_setup_list,
                                 std::size_t no_of_new_faces, const FrameSizes& frame_sizes) {
  Handled handled;
  RequestStatus status;
  const crypto::Bytes key = request_key(context.snapshot);
  const bool received_token_is_good =
      open_download_request(context, payload, key, token, status, handled.decrypt_failed)
          .received_token_is_good;
  // Success means exactly a good token; a failed open leaves it false.
  status.is_successful = received_token_is_good;

  Value result = request_result(status);
  if (received_token_is_good) {
    // These members are copied from the live settings, not from the snapshot.
    for (const auto& entry : DOWNLOAD_SETTINGS_MEMBERS)
      result[std::string(entry.member)] = settings.get(entry.key);
    result["supported_cam_setup_list"] = supported_cam_setup_list;
    result["no_of_new_faces"] = no_of_new_faces;
    // The stream size follows the camera setup: the stereo sizes for CAM_SETUP_STEREO_USB_PICAM,
    // the mono ones for any other setup.
    const bool stereo = settings.get(pipeline::key::cam_setup) == CAM_SETUP_STEREO_USB_PICAM;
    result["stream_frame_height"] =
        stereo ? frame_sizes.const_stereo_PRO_height : frame_sizes.const_mono_PRO_height;
    result["stream_frame_width"] =
        stereo ? frame_sizes.const_stereo_PRO_width : frame_sizes.const_mono_PRO_width;
  }
  handled.reply = seal_reply(context.aes, status.return_type, result, key);
  return handled;
}

Handled handle_logs_download(const RequestContext& context,
                             const std::optional<crypto::Bytes>& payload,
                             const runtime::LogList& m_logs_list, const std::string& token,
                             std::int64_t& debug_only_counter) {
  if constexpr (IS_DEBUG)
    context.q_info_msg.put(std::to_string(debug_only_counter) +
                           ") Request for logs from cam device.");
  // The counter advances on every call, even when IS_DEBUG puts no line.
  ++debug_only_counter;

  Handled handled;
  RequestStatus status;
  double last_index = -1;
  const crypto::Bytes key = request_key(context.snapshot);
  const auto [request, received_token_is_good] =
      open_download_request(context, payload, key, token, status, handled.decrypt_failed);
  if (request && !request->is_null()) {
    // A client that sends no number there asks for every kept line.
    const Value aux_value = member(*request, "aux_value");
    // Indices are compared as doubles: an aux_value of 41 returns the lines indexed 42 and up, and
    // the default -1 returns all of them, index 0 included.
    if (aux_value.is_number()) last_index = aux_value.get<double>();
  }
  status.is_successful = received_token_is_good;

  Value result = request_result(status);
  Value logs_list = Value::array();
  if (received_token_is_good) {
    const auto entries = m_logs_list.entries();
    // No kept lines gives COM_RETURN_NO_DATA, and lines all at or below last_index give
    // COM_RETURN_NO_NEW_DATA; either way the result was built before this and stays marked
    // successful.
    if (entries.empty()) {
      status.return_type = COM_RETURN_NO_DATA;
    } else {
      for (const auto& entry : entries)
        if (static_cast<double>(entry.index) > last_index)
          logs_list.push_back(std::to_string(entry.index) + ":" + entry.line);
      if (logs_list.empty()) status.return_type = COM_RETURN_NO_NEW_DATA;
    }
  }
  // The logs member is set even when the token is bad, as an empty list.
  result["logs"] = std::move(logs_list);
  handled.reply = seal_reply(context.aes, status.return_type, result, key);
  return handled;
}

Handled handle_new_faces_download(const RequestContext& context,
                                  const std::optional<crypto::Bytes>& payload,
                                  const std::vector<pipeline::UnregisteredFace>& new_faces,
                                  const std::string& token, std::int64_t& debug_only_counter) {
  context.q_info_msg.put(std::to_string(debug_only_counter) +
                         ") Request for new faces from cam device.");
  ++debug_only_counter;

  Handled handled;
  RequestStatus status;
  const crypto::Bytes key = request_key(context.snapshot);
  const bool received_token_is_good =
      open_download_request(context, payload, key, token, status, handled.decrypt_failed)
          .received_token_is_good;

  if (received_token_is_good) {
    // A good token gets the binary record encrypted directly under the key, with no JSON status
    // around it.
    handled.reply = {COM_RETURN_NO_ERR,
                     context.aes.encode_for_Quorvane(new_faces_reply(new_faces), key)};
  } else {
    // No record to send: the status, as the other downloads send it.
    handled.reply = seal_reply(context.aes, status.return_type, request_result(status), key);
  }
  return handled;
}

crypto::Bytes new_faces_reply(const std::vector<pipeline::UnregisteredFace>& new_faces) {
  crypto::Bytes record;
  // The count is taken in a first pass so it can lead the record; it uses the same fits_record
  // test as the second pass, so it matches the faces that follow.
  std::uint32_t no_of_persons = 0;
  for (const auto& face : new_faces)
    if (fits_record(face)) ++no_of_persons;
  append_u32(record, no_of_persons);
  for (const auto& face : new_faces) {
    if (!fits_record(face)) continue;
    // For each face: the number of JPEGs, then each JPEG as its length and its bytes, then the
    // embeddings. A face with two JPEGs of 1000 and 1200 bytes takes 4 + 2×4 + 2200 + 2×128×4 =
    // 3236 bytes.
    append_u32(record, static_cast<std::uint32_t>(face.jpeg_bytes_list.size()));
    for (const auto& jpeg : face.jpeg_bytes_list) {
      append_u32(record, static_cast<std::uint32_t>(jpeg.size()));
      record.insert(record.end(), jpeg.begin(), jpeg.end());
    }
    // For each JPEG, the first 128 values of its embedding, each narrowed to float and sent as its
    // 32-bit pattern, big-endian.
    for (std::size_t i = 0; i < face.jpeg_bytes_list.size(); ++i)
      for (std::size_t j = 0; j < EMBEDDING_VALUES_SENT; ++j)
        append_u32(record, std::bit_cast<std::uint32_t>(static_cast<float>(face.embeddings[i][j])));
  }
  return record;
}

}  // namespace quorvane::remote
