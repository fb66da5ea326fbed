#pragma once

// Base64 (RFC 4648, standard alphabet, with padding) in one line, without line
// breaks: MIME bodies wrap it themselves, JSON members carry it whole.

#include <string>

#include "crypto/bytes.h"

namespace quorvane::crypto {

std::string base64_encode(const Bytes& bytes);

}  // namespace quorvane::crypto
