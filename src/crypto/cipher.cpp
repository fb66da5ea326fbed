/*
 * Implements cAES_CBC_PKCS7 over OpenSSL's EVP interface. encode and decode both run through
 * run_cbc. run_cbc picks the AES variant from the key length, checks the IV, and makes one init,
 * update and final pass. The pass uses a context owned by a unique_ptr, which frees it on every
 * throw. The record methods wrap that pass with join_iv_record and split_iv_record and turn every
 * failure into nothing. Password hashing pairs a hex salt text, hashed from random bytes, with a
 * PBKDF2-HMAC-SHA512 hash of the password under it.
 */
#include "crypto/cipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "crypto/packet.h"
#include "runtime/debug.h"
#include "runtime/shown_text.h"

namespace quorvane::crypto {

namespace {

// The hex length of a SHA-256 digest: 32 bytes give 64 characters.
constexpr std::size_t SALT_TEXT_LENGTH = 64;
// 64 bytes become 128 hex characters, so a stored hash is 64 + 128 = 192 characters.
constexpr std::size_t PASSWORD_HASH_LENGTH = 64;  // SHA-512 digest size
constexpr std::size_t PASSWORD_RANDOM_BYTES = 60;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Takes the oldest queued error code and clears the rest, so no stale error shows up in a later
// message. With an empty queue only `what` is returned.
std::string openssl_error(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

const EVP_CIPHER* cbc_for_key(const Bytes& key) {
  switch (key.size()) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default:
      // The size is given in bits: a 20-byte key reads "invalid AES key size (160 bits)".
      throw InvalidDataError("invalid AES key size (" + std::to_string(key.size() * 8) + " bits)");
  }
}

void check_iv(const Bytes& iv) {
  if (iv.size() != AES_BLOCK_SIZE_IN_BYTES)
    throw InvalidDataError("invalid IV size (" + std::to_string(iv.size()) + " bytes)");
}

// One CBC pass; OpenSSL adds or checks the PKCS#7 padding itself.
Bytes run_cbc(bool encrypting, const Bytes& input, const Bytes& key, const Bytes& iv) {
  const EVP_CIPHER* cipher = cbc_for_key(key);
  check_iv(iv);
  // OpenSSL takes int lengths, and the output adds one block, so this leaves room below INT_MAX
  // for both.
  if (input.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 32)
    throw std::length_error("data too long for one cipher call");
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) throw std::runtime_error(openssl_error("EVP_CIPHER_CTX_new"));
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(),
                        encrypting ? 1 : 0) != 1)
    throw std::runtime_error(openssl_error("EVP_CipherInit_ex"));
  // Encryption adds 1 to 16 padding bytes: 32 bytes in give 48 out, a whole pad block. Decryption
  // writes at most the input size.
  Bytes output(input.size() + AES_BLOCK_SIZE_IN_BYTES);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                       static_cast<int>(input.size())) != 1)
    throw std::runtime_error(openssl_error("EVP_CipherUpdate"));
  int final_written = 0;
  // When decrypting, a failed final step is reported as bad padding. That failure is how a wrong
  // key normally shows, so it becomes InvalidDataError after the error queue is cleared.
  if (EVP_CipherFinal_ex(context.get(), output.data() + written, &final_written) != 1) {
    if (encrypting) throw std::runtime_error(openssl_error("EVP_CipherFinal_ex"));
    ERR_clear_error();
    throw InvalidDataError("invalid padding bytes");
  }
  // Encrypting 20 bytes: update writes 16 and final writes 16, so 32 bytes are kept.
  output.resize(static_cast<std::size_t>(written + final_written));
  return output;
}

std::string lower_hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble comes first: byte 0xa5 gives "a5".
    text[2 * i] = digits[data[i] >> 4];
    text[2 * i + 1] = digits[data[i] & 0x0f];
  }
  return text;
}

// PBKDF2-HMAC-SHA512 of the password under the salt text's ASCII bytes, as hex.
std::string password_hash_hex(std::string_view salt_text, std::string_view password) {
  unsigned char derived[PASSWORD_HASH_LENGTH];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt_text.data()),
                        static_cast<int>(salt_text.size()), KEY_DERIVATION_ITERATIONS, EVP_sha512(),
                        sizeof derived, derived) != 1)
    throw std::runtime_error(openssl_error("PKCS5_PBKDF2_HMAC"));
  return lower_hex(derived, sizeof derived);
}

}  // namespace

Bytes cAES_CBC_PKCS7::gen_random_bytes(std::size_t no_of_bytes) const {
  // RAND_bytes takes an int count.
  if (no_of_bytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("too many random bytes asked for");
  Bytes ran_bytes(no_of_bytes);
  // A request for zero bytes skips OpenSSL and returns an empty vector.
  if (no_of_bytes > 0 && RAND_bytes(ran_bytes.data(), static_cast<int>(no_of_bytes)) != 1)
    throw std::runtime_error(openssl_error("RAND_bytes"));
  return ran_bytes;
}

std::optional<Bytes> cAES_CBC_PKCS7::gen_password_key_bytes_from_password_str(
    const Bytes& salt_bytes_for_keyGen, std::int64_t key_length_in_bytes,
    std::string_view password_str) const {
  try {
    // Each length must fit the int parameters of PKCS5_PBKDF2_HMAC; out-of-range lengths give
    // nothing instead of a truncated cast.
    if (key_length_in_bytes < 1 || key_length_in_bytes > std::numeric_limits<int>::max() ||
        salt_bytes_for_keyGen.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        password_str.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return std::nullopt;
    Bytes password_key_bytes(static_cast<std::size_t>(key_length_in_bytes));
    if (PKCS5_PBKDF2_HMAC(password_str.data(), static_cast<int>(password_str.size()),
                          salt_bytes_for_keyGen.data(),
                          static_cast<int>(salt_bytes_for_keyGen.size()), KEY_DERIVATION_ITERATIONS,
                          EVP_sha1(), static_cast<int>(key_length_in_bytes),
                          password_key_bytes.data()) != 1) {
      // Clears the queue so this failure does not surface in a later openssl_error text.
      ERR_clear_error();
      return std::nullopt;
    }
    return password_key_bytes;
  } catch (...) {
    return std::nullopt;
  }
}

Bytes cAES_CBC_PKCS7::encode(const Bytes& plainText_bytes, const Bytes& password_key_bytes,
                             const Bytes& iv_bytes) const {
  return run_cbc(true, plainText_bytes, password_key_bytes, iv_bytes);
}

Bytes cAES_CBC_PKCS7::decode(const Bytes& cipherText_bytes, const Bytes& password_key_bytes,
                             const Bytes& iv_bytes) const {
  // Key and IV are checked first, so a wrong key size is reported ahead of a ciphertext length
  // problem.
  cbc_for_key(password_key_bytes);
  check_iv(iv_bytes);
  // PKCS#7 output is always at least one whole block: an empty or 17-byte ciphertext cannot be
  // valid.
  if (cipherText_bytes.empty() || cipherText_bytes.size() % AES_BLOCK_SIZE_IN_BYTES != 0)
    throw InvalidDataError("the length of the provided data is not a multiple of the block length");
  return run_cbc(false, cipherText_bytes, password_key_bytes, iv_bytes);
}

std::optional<Bytes> cAES_CBC_PKCS7::encode_for_Quorvane(const Bytes& plainText_bytes,
                                                         const Bytes& passkey_bytes) const {
  try {
    // A fresh IV on each call gives the same plaintext a different record each time.
    const Bytes iv_bytes = gen_random_bytes(IV_RECORD_IV_SIZE);
    return join_iv_record(iv_bytes, encode(plainText_bytes, passkey_bytes, iv_bytes));
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Bytes> cAES_CBC_PKCS7::decode_for_Quorvane(const Bytes& combined_cipher_bytes,
                                                         const Bytes& passkey_bytes) const {
  // Records come from the network: whatever their shape, the answer is
  // nothing rather than an exception that would end the handler's request.
  try {
    const auto parts = split_iv_record(combined_cipher_bytes);
    // A record whose layout split_iv_record rejects gives nothing without any decryption.
    if (!parts) return std::nullopt;
    return decode(parts->cipher_bytes, passkey_bytes, parts->iv_bytes);
  } catch (const std::exception& error) {
    runtime::debug_line("crypto",
                        "Exception decode_for_Quorvane: " + runtime::shown_error(error.what()));
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Bytes> cAES_CBC_PKCS7::decode_for_Quorvane(
    const std::optional<Bytes>& combined_cipher_bytes, const Bytes& passkey_bytes) const {
  // A frame without payload opens to nothing rather than to an empty plaintext.
  if (!combined_cipher_bytes) return std::nullopt;
  return decode_for_Quorvane(*combined_cipher_bytes, passkey_bytes);
}

std::string cAES_CBC_PKCS7::hash_password(std::string_view password) const {
  // Hashing 60 random bytes with SHA-256 yields a salt text of exactly 64 hex characters, matching
  // SALT_TEXT_LENGTH.
  const Bytes random_bytes = gen_random_bytes(PASSWORD_RANDOM_BYTES);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(random_bytes.data(), random_bytes.size(), digest, &digest_size, EVP_sha256(),
                 nullptr) != 1)
    throw std::runtime_error(openssl_error("EVP_Digest"));
  const std::string salt = lower_hex(digest, digest_size);
  // The salt text's own characters, not the digest bytes, are the PBKDF2 salt, so verify_password
  // can reuse the stored prefix as it is.
  return salt + password_hash_hex(salt, password);
}

bool cAES_CBC_PKCS7::verify_password(std::string_view stored_password_hash_str,
                                     std::string_view provided_password_str) const {
  // A stored text of 64 characters or fewer leaves an empty hash part, which never matches the
  // 128-character computed hash.
  const std::string_view salt = stored_password_hash_str.substr(0, SALT_TEXT_LENGTH);
  // The salt's bytes go straight into PBKDF2, so only ASCII salts are accepted.
  for (const char c : salt)
    if (static_cast<unsigned char>(c) > 0x7f)
      throw std::invalid_argument("the salt of a stored password hash is not ASCII");
  const std::string_view stored_hash =
      stored_password_hash_str.substr(std::min(SALT_TEXT_LENGTH, stored_password_hash_str.size()));
  const std::string computed = password_hash_hex(salt, provided_password_str);
  // The length is no secret; the content is compared in constant time.
  if (stored_hash.size() != computed.size()) return false;
  // CRYPTO_memcmp's time does not depend on where the hex texts first differ.
  return CRYPTO_memcmp(stored_hash.data(), computed.data(), computed.size()) == 0;
}

}  // namespace quorvane::crypto
