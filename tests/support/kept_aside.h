#pragma once

// Files kept aside as unreadable, as a test sets them up.

#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/files_not_read.h"

namespace quorvane::testing {

// Takes every name `file` may be kept aside under ("<name>.unreadable", then
// "<name>.unreadable.1" on) with an empty file, leaving those already taken
// as they are, so that it cannot be kept aside.
inline void take_every_kept_aside_name(const std::filesystem::path& file) {
  for (int n = 0; n < crypto::MAX_UNREADABLE_COPIES; ++n) {
    std::filesystem::path name = file;
    name += n == 0 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
    if (!std::filesystem::exists(name)) std::ofstream{name};
  }
}

// The line a save gives when `file`, not read at the start, cannot be kept
// aside because every name is taken.
inline std::string no_name_to_keep_aside_line(const std::filesystem::path& file) {
  return "Error during writing " + file.string() +
         ": it could not be read and cannot be kept aside (no free name to keep " + file.string() +
         " aside), so it is left in place";
}

}  // namespace quorvane::testing
