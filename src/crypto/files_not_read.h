#pragma once

// The stored files an owner found at its start but did not read, and how such
// a file is kept aside before anything replaces it.

#include <filesystem>
#include <optional>
#include <set>

namespace quorvane::crypto {

// The names a file may be kept aside under: "<name>.unreadable", then
// "<name>.unreadable.1" to "<name>.unreadable.99".
inline constexpr int MAX_UNREADABLE_COPIES = 100;

// Renames `path` to the first free "<name>.unreadable[.N]", never over a file
// kept there earlier, and returns the new path. Throws std::system_error or
// std::runtime_error when it cannot.
std::filesystem::path keep_file_aside(const std::filesystem::path& path);

// Renames `from` to `to` unless something is at `to`; false, with nothing
// renamed, when something is. Throws std::system_error on any other failure.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The secure object files an owner found at load but did not read: they do
// not decrypt, fail their digest, or hold what the owner cannot use. Each may
// be the user's only copy of what it held, so a write keeps it aside before
// it replaces it, and while it cannot be kept, leaves it in place and fails.
// Each owner keeps one for the files it reads and writes.
class FilesNotRead {
 public:
  void add(const std::filesystem::path& path) { paths_.insert(path); }
  bool contains(const std::filesystem::path& path) const { return paths_.contains(path); }
  // Keeps `path` aside with keep_file_aside when it is one of them, and
  // returns where it went; nothing when it is not listed or has gone since
  // the load (taken away by the user: nothing is left to keep). It stays
  // listed until forget: a save that fails after this puts it back, and the
  // next save keeps it again. Throws std::runtime_error, with a text that
  // says the file is left in place, when it cannot be kept.
  std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& path) const;
  // A save has replaced the file: nothing of it is left to keep.
  void forget(const std::filesystem::path& path) { paths_.erase(path); }

 private:
  std::set<std::filesystem::path> paths_;
};

}  // namespace quorvane::crypto
