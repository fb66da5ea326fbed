/*
 * Moves a stored file that could not be read to a free side name before anything replaces it.
 * FilesNotRead lists such paths. keep_aside checks that list and whether the file is still there,
 * then keep_file_aside tries the numbered names in turn with rename_without_replacing, so an
 * earlier copy is never overwritten. Failures are rethrown with the paths involved.
 */
#include "crypto/files_not_read.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <stdexcept>
#include <string>
#include <system_error>

namespace quorvane::crypto {

namespace fs = std::filesystem;

namespace {

// The n-th name a file kept aside may take: "<name>.unreadable", then
// "<name>.unreadable.1" and on.
fs::path unreadable_name(const fs::path& path, int n) {
  fs::path copy = path;
  // With n 0 this appends ".unreadable"; with n 3 it appends ".unreadable.3".
  copy += n == 0 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
  return copy;
}

}  // namespace

bool rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EEXIST means the name is taken, and the caller moves on to the next one.
  if (errno == EEXIST) return false;
  if (errno != EINVAL)
    throw std::system_error(errno, std::generic_category(),
                            "renaming " + from.string() + " to " + to.string());
  // A file system without the no-replace rename.
  std::error_code error;
  // symlink_status, not status, so a dangling link at `to` still counts as taken.
  if (fs::exists(fs::symlink_status(to, error))) return false;
  fs::rename(from, to);
  return true;
}

fs::path keep_file_aside(const fs::path& path) {
  for (int n = 0; n < MAX_UNREADABLE_COPIES; ++n) {
    const fs::path aside = unreadable_name(path, n);
    // Never onto a file kept earlier: that one would be lost.
    try {
      if (rename_without_replacing(path, aside)) return aside;
    } catch (const std::system_error& error) {
      throw std::system_error(error.code(),
                              "keeping " + path.string() + " aside as " + aside.string());
    }
  }
  // Reached only when all MAX_UNREADABLE_COPIES names are taken.
  throw std::runtime_error("no free name to keep " + path.string() + " aside");
}

std::optional<fs::path> FilesNotRead::keep_aside(const fs::path& path) const {
  if (!contains(path)) return std::nullopt;
  try {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
    return keep_file_aside(path);
  } catch (const std::exception& error) {
    throw std::runtime_error("it could not be read and cannot be kept aside (" +
                             std::string(error.what()) + "), so it is left in place");
  }
}

}  // namespace quorvane::crypto
