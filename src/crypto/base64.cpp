#include "crypto/base64.h"

#include <openssl/evp.h>

#include <climits>
#include <stdexcept>

namespace quorvane::crypto {

std::string base64_encode(const Bytes& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4 * 3))
    throw std::length_error("too many bytes for one Base64 text");
  // EVP_EncodeBlock writes four characters per started group of three bytes,
  // then a NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

}  // namespace quorvane::crypto
