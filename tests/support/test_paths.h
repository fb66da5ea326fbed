#pragma once

// Where the tests find the tree, the build and a scratch folder of their own.

#include <filesystem>
#include <string>

namespace quorvane::testing {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();
std::filesystem::path library_file();  // the built libquorvane.so
std::filesystem::path host_file();     // the built quorvane-host

// A new empty folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvane::testing
