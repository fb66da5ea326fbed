#pragma once

// The built-in secrets as the library's code receives them (defaults and the
// host's own values: include/quorvane/secrets.h).

#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "quorvane/secrets.h"

namespace quorvane::crypto {

using BuiltinSecrets = quorvane::Secrets;

inline Bytes keyGen_salt_bytes(const BuiltinSecrets& secrets) {
  return bytes_of(secrets.keyGen_salt_str);
}

// The start line when any of the salt and the download tokens is still the
// built-in one, naming them (never their values); empty when the deployment
// passed its own. Everyone holding the library knows the built-in values.
std::string builtin_secrets_notice(const BuiltinSecrets& secrets);

}  // namespace quorvane::crypto
