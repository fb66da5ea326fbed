/*
 * Gives the tree, build and built-file paths fixed at build time, and a scratch folder that
 * mkdtemp makes unique and the destructor deletes with its contents.
 */
#include "support/test_paths.h"

#include <stdlib.h>

#include <stdexcept>

namespace quorvane::testing {

std::filesystem::path source_dir() {
  return QV_SOURCE_DIR;
}
std::filesystem::path binary_dir() {
  return QV_BINARY_DIR;
}
std::filesystem::path library_file() {
  return QV_LIBRARY_FILE;
}
std::filesystem::path host_file() {
  return QV_HOST_FILE;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, hence the mutable string.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first so a folder a test locked can still be removed; errors
  // go to `ec`, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quorvane::testing
