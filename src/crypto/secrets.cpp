/*
 * Names the secrets that still equal those of a default-constructed Secrets and turns them into
 * one warning line, or returns an empty string when none match.
 */
#include "crypto/secrets.h"

namespace quorvane::crypto {

std::string builtin_secrets_notice(const BuiltinSecrets& secrets) {
  const BuiltinSecrets builtin;
  std::vector<const char*> names;
  if (secrets.keyGen_salt_str == builtin.keyGen_salt_str) names.push_back("keyGen_salt_str");
  if (secrets.settings_download_token == builtin.settings_download_token)
    names.push_back("settings_download_token");
  if (secrets.logs_download_token == builtin.logs_download_token)
    names.push_back("logs_download_token");
  if (secrets.new_faces_download_token == builtin.new_faces_download_token)
    names.push_back("new_faces_download_token");
  if (names.empty()) return {};
  std::string list;
  // Two names are joined with " and "; three are listed as "a, b and c".
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  // "is" for a single name, "are" otherwise.
  return "Warning: the built-in " + list + (names.size() == 1 ? " is" : " are") +
         " in use; a deployment should pass its own secrets.";
}

}  // namespace quorvane::crypto
