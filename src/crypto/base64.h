#pragma once

// Base64 (RFC 4648, standard alphabet, with padding) in one line, without line
// breaks: MIME bodies wrap it themselves, JSON members carry it whole.
// Decoding is lenient, as clients of the verification service rely on: line
// breaks and other characters outside the alphabet are skipped.

#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace quorvane::crypto {

std::string base64_encode(const Bytes& bytes);

// Decodes `text`, skipping every character outside the alphabet and every
// "=" that cannot complete a group; decoding ends at the first pad sequence
// that completes a group of four. Throws std::invalid_argument when the last
// group is incomplete (one digit, or two or three without their pad).
Bytes base64_decode_lenient(std::string_view text);

}  // namespace quorvane::crypto
