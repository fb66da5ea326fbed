#pragma once

// The built-in secrets as the library's code receives them (defaults and the
// host's own values: include/quorvane/secrets.h).

#include "crypto/bytes.h"
#include "quorvane/secrets.h"

namespace quorvane::crypto {

using BuiltinSecrets = quorvane::Secrets;

inline Bytes keyGen_salt_bytes(const BuiltinSecrets& secrets) {
  return bytes_of(secrets.keyGen_salt_str);
}

}  // namespace quorvane::crypto
