#pragma once

// The requests of the controller application other than the upload: the
// ping, the video-stream request and the three downloads. Each returns the
// one reply frame of its connection; the server sends it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "pipeline/records.h"
#include "remote/request_exchange.h"
#include "runtime/log_list.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::remote {

// What a request needs of its connection.
struct RequestContext {
  const crypto::cAES_CBC_PKCS7& aes;
  const ConnectionSnapshot& snapshot;
  const std::string& client_address;
  runtime::Queue<std::string>& q_info_msg;
};

struct Handled {
  Reply reply;
  // The payload did not decrypt under the request key.
  bool decrypt_failed = false;
};

// The plain JSON record of the device: id, type, versions, passkey
// protection and CPU serial, from the connection's snapshot.
Reply ping_reply(const ConnectionSnapshot& snapshot);

// Registers the client for the controller-application stream: its requester
// code and address, and the time of a change, in the video-stream request
// dictionary. `current_time` is seconds since the epoch.
Handled handle_video_stream_request(const RequestContext& context,
                                    const std::optional<crypto::Bytes>& payload,
                                    runtime::SettingsStore& DEC_m_video_streaming_request_dict,
                                    double current_time);

// The detection frame sizes the settings download reports as the stream size.
struct FrameSizes {
  runtime::Value const_mono_PRO_width;
  runtime::Value const_mono_PRO_height;
  runtime::Value const_stereo_PRO_width;
  runtime::Value const_stereo_PRO_height;
};

Handled handle_settings_download(const RequestContext& context,
                                 const std::optional<crypto::Bytes>& payload,
                                 const runtime::SettingsStore& DEC_m_settings_dict,
                                 const std::string& token,
                                 const std::vector<std::string>& supported_cam_setup_list,
                                 std::size_t no_of_new_faces, const FrameSizes& frame_sizes);

// The kept information lines above the index the client holds. Counts the
// request in `debug_only_counter`.
Handled handle_logs_download(const RequestContext& context,
                             const std::optional<crypto::Bytes>& payload,
                             const runtime::LogList& m_logs_list, const std::string& token,
                             std::int64_t& debug_only_counter);

// The faces seen but not registered, as the new-faces record. Counts the
// request in `debug_only_counter`.
Handled handle_new_faces_download(const RequestContext& context,
                                  const std::optional<crypto::Bytes>& payload,
                                  const std::vector<pipeline::UnregisteredFace>& new_faces,
                                  const std::string& token, std::int64_t& debug_only_counter);

// new_faces_reply: the person count, then per person the face count, each
// JPEG with its length, and the first 128 values of each embedding as
// big-endian single-precision numbers. A person whose embeddings do not match
// the layout is left out.
crypto::Bytes new_faces_reply(const std::vector<pipeline::UnregisteredFace>& new_faces);

}  // namespace quorvane::remote
