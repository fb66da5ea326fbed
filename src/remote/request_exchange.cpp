/*
 * Provides the steps each encrypted request goes through. take_connection_snapshot reads the
 * settings once per accepted connection, and request_key picks the key from that snapshot.
 * open_json_request decrypts the payload and sorts it into a value, a wrong key or a bad format.
 * request_result and seal_reply build the answer and encrypt it, and token_matches compares
 * tokens.
 */
#include "remote/request_exchange.h"

#include <openssl/crypto.h>

#include "net/json_text.h"
#include "pipeline/setting_keys.h"

namespace quorvane::remote {

using runtime::Value;

ConnectionSnapshot take_connection_snapshot(const runtime::SettingsStore& settings) {
  ConnectionSnapshot s;
  s.device_id = settings.get(pipeline::key::device_id);
  s.device_type = settings.get(pipeline::key::device_type);
  s.system_version_code = settings.get(pipeline::key::system_version_code);
  s.brain_version_code = settings.get(pipeline::key::brain_version_code);
  s.cpu_serial_no = settings.get(pipeline::key::cpu_serial_number);
  s.current_is_passkey_protected = settings.get(pipeline::key::is_passkey_protected);
  s.cpu_key_bytes = settings.get(pipeline::key::device_key);
  s.current_passkey_bytes = settings.get(pipeline::key::passkey_key);
  s.key_length_in_bytes = settings.get(pipeline::key::key_length_in_bytes);
  return s;
}

// The key is chosen from the snapshot, not from the live settings, so it follows the protection
// state read when the connection was accepted.
crypto::Bytes request_key(const ConnectionSnapshot& snapshot) {
  const Value& key = runtime::truthy(snapshot.current_is_passkey_protected)
                         ? snapshot.current_passkey_bytes
                         : snapshot.cpu_key_bytes;
  // A key that is not binary, including a missing one, gives an empty key.
  if (!key.is_binary()) return {};
  const auto& bytes = key.get_binary();
  return crypto::Bytes(bytes.begin(), bytes.end());
}

OpenedRequest open_json_request(const crypto::cAES_CBC_PKCS7& aes,
                                const std::optional<crypto::Bytes>& payload,
                                const crypto::Bytes& key) {
  OpenedRequest opened;
  const auto plain = aes.decode_for_Quorvane(payload, key);
  if (!plain) {
    opened.decrypt_failed = true;
    return opened;
  }
  net::JsonReading reading = net::read_json_text(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  // Anything but a JSON text reads as a wrong key: answering otherwise would
  // tell a client whose guess only got the padding right (a padding oracle).
  if (!reading.value && !reading.too_deep) {
    opened.decrypt_failed = true;
    return opened;
  }
  // A request is one object; a list or a bare number has no members to read.
  auto& value = reading.value;
  // A text nested too deep leaves value empty and lands here as a format failure; null passes as a
  // request with no members.
  if (!value || !(value->is_object() || value->is_null())) {
    opened.format_failed = true;
    return opened;
  }
  opened.value = std::move(value);
  return opened;
}

Value request_result(const RequestStatus& status) {
  Value result = Value::object();
  result["is_successful"] = status.is_successful;
  result["err_message"] = status.err_message;
  return result;
}

Reply seal_reply(const crypto::cAES_CBC_PKCS7& aes, std::uint32_t return_type, const Value& result,
                 const crypto::Bytes& key) {
  // The reply is the result's JSON text as bytes, encrypted under key.
  return {return_type, aes.encode_for_Quorvane(crypto::bytes_of(net::json_text(result)), key)};
}

bool token_matches(const Value& received, const std::string& expected) {
  if (!received.is_string()) return false;
  const auto& text = received.get_ref<const std::string&>();
  // The length check returns early; only the content comparison, through CRYPTO_memcmp, takes the
  // same time wherever the texts differ.
  if (text.size() != expected.size()) return false;
  return CRYPTO_memcmp(text.data(), expected.data(), text.size()) == 0;
}

}  // namespace quorvane::remote
