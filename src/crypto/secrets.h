#pragma once

// Built-in secrets of the service, in one place. Each member's default is the
// value the service ships with; a host may hand `run` other values. None of
// them is ever logged, printed or stored by the code that receives them.

#include <string>

#include "crypto/bytes.h"

namespace quorvane::crypto {

struct BuiltinSecrets {
  // Salt of every key derivation: the device key and the keys derived from
  // uploaded passkeys. 40 ASCII letters and digits. Files written under
  // another salt cannot be read, so a deployed value must never change.
  std::string keyGen_salt_str = "l4AVj60Lm11tkftd5gPYybyeekcwErvTNWX3gFpa";

  Bytes keyGen_salt_bytes() const { return bytes_of(keyGen_salt_str); }
};

}  // namespace quorvane::crypto
