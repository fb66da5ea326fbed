#pragma once

// A client of the remote-instruction protocol that talks to the device the way
// the controller application does: one connection per request, a typed frame
// out, one frame back, payloads in the IV-prefixed cipher record.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bytes.h"

namespace quorvane::testing {

using Json = nlohmann::ordered_json;

// One connection to 127.0.0.1, from `source_address` when one is given
// (any 127.x.y.z address is on loopback).
class RemoteConnection {
 public:
  explicit RemoteConnection(int port, const std::string& source_address = "");
  ~RemoteConnection();
  RemoteConnection(const RemoteConnection&) = delete;
  RemoteConnection& operator=(const RemoteConnection&) = delete;

  int fd() const { return fd_; }
  void send_bytes(const crypto::Bytes& bytes);
  void send_frame(std::uint32_t type, const std::optional<crypto::Bytes>& payload);

  struct Frame {
    std::uint32_t type = 0;
    crypto::Bytes payload;
  };
  // The next frame, or nothing when the device closes the connection or
  // sends nothing within `timeout`.
  std::optional<Frame> receive_frame(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Whether the device closes the connection (without sending) within `timeout`.
  bool closed_by_device(std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
};

// The reply to an encrypted request, opened with the key the client used.
struct EncryptedReply {
  bool received = false;
  std::uint32_t type = 0;
  crypto::Bytes payload;
  std::optional<crypto::Bytes> plain;  // nothing when it does not decrypt
  std::optional<Json> json;            // the reply's JSON, when it is JSON
};

class RemoteClient {
 public:
  explicit RemoteClient(int port, std::string source_address = "")
      : port_(port), source_address_(std::move(source_address)) {}

  // The ping reply: its frame type and JSON.
  std::pair<std::uint32_t, Json> ping(const crypto::Bytes& payload = {}) const;

  // `request` as JSON text, encrypted under `key`, as a request of `type`.
  EncryptedReply json_request(std::uint32_t type, const Json& request,
                              const crypto::Bytes& key) const;
  // Any plaintext, encrypted under `key`.
  EncryptedReply encrypted_request(std::uint32_t type, const crypto::Bytes& plain,
                                   const crypto::Bytes& key) const;
  // A raw payload, sent as it is.
  EncryptedReply raw_request(std::uint32_t type, const std::optional<crypto::Bytes>& payload,
                             const crypto::Bytes& key) const;

  // A face-plus-settings upload of `faces` (128 values each) and `settings`.
  EncryptedReply upload(const std::vector<std::vector<float>>& faces, const Json& settings,
                        const crypto::Bytes& key) const;

  int port() const { return port_; }
  // How long a request waits for its reply: a large upload takes the
  // handler longer under the sanitizers.
  void set_reply_wait(std::chrono::milliseconds wait) { reply_wait_ = wait; }

 private:
  int port_;
  std::string source_address_;
  std::chrono::milliseconds reply_wait_ = std::chrono::seconds(10);
};

// The plaintext of a face-plus-settings upload.
crypto::Bytes upload_plaintext(const std::vector<std::vector<float>>& faces,
                               const std::string& settings_json_text);

}  // namespace quorvane::testing
