/*
 * Converts between bytes and lower-case hex text.
 */
#pragma once

// Hex texts for the known-answer tables.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace quorvane::testing {

inline crypto::Bytes from_hex(std::string_view hex) {
  // For example, "0aff" gives {0x0a, 0xff}, while "abc" throws here.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  crypto::Bytes bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

inline std::string to_hex(const crypto::Bytes& bytes) {
  std::string hex;
  // Two hex digits plus the terminating null.
  char pair[3];
  for (const auto byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace quorvane::testing
