#pragma once

// AES-CBC with PKCS#7 padding, PBKDF2 key derivation, the IV-prefixed record of
// the remote-instruction protocol and password hashing, over OpenSSL. The
// object holds no state; any number of them may be used from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace quorvane::crypto {

// A key, IV or ciphertext of a wrong length, or invalid PKCS#7 padding (which
// is how a wrong key normally shows). Every other cipher failure is a
// std::runtime_error, so callers can tell the two apart.
class InvalidDataError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr std::size_t AES_BLOCK_SIZE_IN_BYTES = 16;
inline constexpr int KEY_DERIVATION_ITERATIONS = 100000;

class cAES_CBC_PKCS7 {
 public:
  cAES_CBC_PKCS7() = default;

  // Bytes from OpenSSL's strong random source; throws std::runtime_error when
  // the source fails.
  Bytes gen_random_bytes(std::size_t no_of_bytes) const;

  // PBKDF2-HMAC-SHA1, 100000 iterations, over the UTF-8 bytes of
  // `password_str`. Nothing when the derivation fails (a length below 1
  // included); never throws.
  std::optional<Bytes> gen_password_key_bytes_from_password_str(
      const Bytes& salt_bytes_for_keyGen, std::int64_t key_length_in_bytes,
      std::string_view password_str) const;

  // AES-128/192/256 chosen by the key length (16, 24 or 32 bytes), CBC from
  // `iv_bytes` (16 bytes), PKCS#7 padding. The IV is not part of the output.
  // Throws InvalidDataError for a key or IV of a wrong length.
  Bytes encode(const Bytes& plainText_bytes, const Bytes& password_key_bytes,
               const Bytes& iv_bytes) const;

  // The inverse of encode. Throws InvalidDataError for a key or IV of a wrong
  // length, a ciphertext that is not one or more whole blocks, or bad padding.
  Bytes decode(const Bytes& cipherText_bytes, const Bytes& password_key_bytes,
               const Bytes& iv_bytes) const;

  // The record: 16 as 4 bytes big-endian, a fresh random IV, the ciphertext.
  // Nothing when any step fails; never throws.
  std::optional<Bytes> encode_for_Quorvane(const Bytes& plainText_bytes,
                                           const Bytes& passkey_bytes) const;

  // The plaintext of a record (possibly empty), or nothing when the record is
  // malformed or does not decrypt under the key; never throws. An absent
  // record (a frame without payload) opens to nothing as well.
  std::optional<Bytes> decode_for_Quorvane(const Bytes& combined_cipher_bytes,
                                           const Bytes& passkey_bytes) const;
  std::optional<Bytes> decode_for_Quorvane(const std::optional<Bytes>& combined_cipher_bytes,
                                           const Bytes& passkey_bytes) const;

  // 192 lower-case hex characters: a 64-character salt text (SHA-256 of 60
  // random bytes) and the PBKDF2-HMAC-SHA512 hash of the password under the
  // ASCII bytes of that salt text.
  std::string hash_password(std::string_view password) const;

  // Whether `provided_password_str` hashes to the stored hash part under the
  // stored salt; the comparison takes the same time wherever the texts differ.
  // Throws std::invalid_argument when the salt part is not ASCII.
  bool verify_password(std::string_view stored_password_hash_str,
                       std::string_view provided_password_str) const;
};

}  // namespace quorvane::crypto
