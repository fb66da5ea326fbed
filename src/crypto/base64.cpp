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

namespace quorvane::crypto {

namespace {

// The value of a Base64 digit, or -1 for any other character.
int digit_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Bytes base64_decode_lenient(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  int quad_pos = 0;  // digits of the current group seen so far
  int pads = 0;      // "=" seen since the last digit
  unsigned int left = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '=') {
      // Two digits and two pads, or three and one, end the text.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return bytes;
      continue;
    }
    const int value = digit_value(c);
    if (value < 0) continue;
    pads = 0;
    switch (quad_pos) {
      case 0: left = static_cast<unsigned int>(value); break;
      case 1:
        bytes.push_back(static_cast<std::uint8_t>((left << 2) | (value >> 4)));
        left = value & 0x0f;
        break;
      case 2:
        bytes.push_back(static_cast<std::uint8_t>((left << 4) | (value >> 2)));
        left = value & 0x03;
        break;
      default: bytes.push_back(static_cast<std::uint8_t>((left << 6) | value)); break;
    }
    quad_pos = (quad_pos + 1) % 4;
  }
  if (quad_pos == 1)
    throw std::invalid_argument("Base64 text with one digit more than a multiple of 4");
  if (quad_pos != 0) throw std::invalid_argument("Base64 text with incorrect padding");
  return bytes;
}

}  // namespace quorvane::crypto
