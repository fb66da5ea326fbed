// The start line about the built-in secrets names the ones in use and never
// shows a value.

#include "crypto/secrets.h"

#include <gtest/gtest.h>

namespace quorvane::crypto {
namespace {

// Four secret sets: the defaults, an own salt only, all own values, and all own but with the
// built-in logs token restored. The expected lines show that the built-in names are listed in a
// fixed order, with "and" before the last. The verb is "is" for one name and "are" for several,
// and the line is empty when none are left.
TEST(BuiltinSecretsNotice, NamesOnlyTheBuiltInSecretsStillInUse) {
  const BuiltinSecrets builtin;
  BuiltinSecrets own_salt;
  own_salt.keyGen_salt_str = std::string(40, 's');
  BuiltinSecrets all_own = own_salt;
  // Not `= "s"`: GCC 12 at -O3 warns falsely (-Wrestrict) on that assignment.
  all_own.settings_download_token = std::string(1, 's');
  all_own.logs_download_token = std::string(1, 'l');
  all_own.new_faces_download_token = std::string(1, 'n');
  BuiltinSecrets one_left = all_own;
  one_left.logs_download_token = builtin.logs_download_token;

  struct Case {
    // A reference is enough because every set is a local of this test that outlives the loop.
    const BuiltinSecrets& secrets;
    std::string line;
  };
  const Case cases[] = {
      {builtin,
       "Warning: the built-in keyGen_salt_str, settings_download_token, logs_download_token and "
       "new_faces_download_token are in use; a deployment should pass its own secrets."},
      {own_salt,
       "Warning: the built-in settings_download_token, logs_download_token and "
       "new_faces_download_token are in use; a deployment should pass its own secrets."},
      {one_left,
       "Warning: the built-in logs_download_token is in use; a deployment should pass its own "
       "secrets."},
      {all_own, ""},
  };
  for (const auto& c : cases) {
    const std::string line = builtin_secrets_notice(c.secrets);
    EXPECT_EQ(line, c.line);
    // Checks every line, the empty one included, for each built-in value, so the notice can name a
    // secret but never show it.
    for (const auto& value : {builtin.keyGen_salt_str, builtin.settings_download_token,
                              builtin.logs_download_token, builtin.new_faces_download_token})
      EXPECT_EQ(line.find(value), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvane::crypto
