#pragma once

// Byte strings as the cipher, the secure files and the packet framing see them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::crypto {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a text as they are (UTF-8 for every text of ours).
inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace quorvane::crypto
