#pragma once

// The service's built-in secrets, in one place. Each default is the value the
// service ships with; a deployment may hand run values of its own through
// HostSetup. The library never logs, prints or stores any of them.

#include <string>

namespace quorvane {

struct Secrets {
  // Salt of every key derivation: the device key and the keys derived from
  // uploaded passkeys. 40 ASCII characters. Files written under another salt
  // cannot be read, so a deployed value must never change.
  std::string keyGen_salt_str = "l4AVj60Lm11tkftd5gPYybyeekcwErvTNWX3gFpa";

  // The texts the controller application sends to download the settings (25
  // characters), the logs (12) and the faces seen but not registered (17).
  // The application holds the same values.
  std::string settings_download_token = "Od4BOX8DHtU2knqKSVXwDy4Wj";
  std::string logs_download_token = "oVBVrsgFKjio";
  std::string new_faces_download_token = "zdBocVTKwoOxElSP9";

  // Who may watch the controller-application stream until an application
  // registers: the requester code of its request path, and an address no
  // client has.
  std::string default_requester_code = "kvmz";
  std::string default_requester_address = "0.0.0.0";
};

}  // namespace quorvane
