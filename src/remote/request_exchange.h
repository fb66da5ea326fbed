#pragma once

// What every encrypted request shares: the settings read when the connection
// was accepted, the choice of the request key, opening the request and
// sealing the reply.

#include <cstdint>
#include <optional>
#include <string>

#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "quorvane/constants.h"
#include "runtime/settings_store.h"

namespace quorvane::remote {

// The nine settings read for each accepted connection, before its frame.
struct ConnectionSnapshot {
  runtime::Value device_id;                     // yfpoj
  runtime::Value device_type;                   // tzgal
  runtime::Value system_version_code;           // maezi
  runtime::Value brain_version_code;            // khszj
  runtime::Value cpu_serial_no;                 // bpgjq
  runtime::Value current_is_passkey_protected;  // mlydq
  runtime::Value cpu_key_bytes;                 // utzjh
  runtime::Value current_passkey_bytes;         // smdfw
  runtime::Value key_length_in_bytes;           // vldbd
};

ConnectionSnapshot take_connection_snapshot(const runtime::SettingsStore& DEC_m_settings_dict);

// The passkey key while passkey protection is on, else the device key. A
// missing key is empty, which opens nothing.
crypto::Bytes request_key(const ConnectionSnapshot& snapshot);

// One reply frame: its type and its payload (nothing for an empty frame).
struct Reply {
  std::uint32_t return_type = 0;
  std::optional<crypto::Bytes> payload;
};

// The per-request state every encrypted request ends with.
struct RequestStatus {
  std::uint32_t return_type = COM_RETURN_NO_ERR;
  bool is_successful = false;
  std::string err_message;
};

// The opened JSON request: its value, or the failure that ended it.
struct OpenedRequest {
  // The decoded value; nothing after a failure. May be null.
  std::optional<runtime::Value> value;
  bool decrypt_failed = false;
  bool format_failed = false;
};

// Decrypts `payload` under `key` and parses it as a JSON text. A decryption
// failure and anything that is not one UTF-8 JSON value are the wrong key; a
// value nested too deep, and a value other than null that is not an object,
// are a format failure.
OpenedRequest open_json_request(const crypto::cAES_CBC_PKCS7& aes,
                                const std::optional<crypto::Bytes>& payload,
                                const crypto::Bytes& key);

// `result`, which begins with "is_successful" and "err_message", as the reply
// frame: the JSON text encrypted under `key`, or no payload when that fails.
Reply seal_reply(const crypto::cAES_CBC_PKCS7& aes, std::uint32_t return_type,
                 const runtime::Value& result, const crypto::Bytes& key);

// {"is_successful": ..., "err_message": ...}
runtime::Value request_result(const RequestStatus& status);

// Whether a received token is the expected text. Takes the same time
// wherever two texts of equal length differ.
bool token_matches(const runtime::Value& received, const std::string& expected);

}  // namespace quorvane::remote
