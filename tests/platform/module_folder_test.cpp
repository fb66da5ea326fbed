#include "platform/module_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.h"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

// What lies beside the library, and the module folder it gives.
struct BesideCase {
  const char* name;
  const char* beside;  // "", "folder" or "file": what "quorvane" beside the library is
  bool installed;      // the module folder is the "quorvane" sub-folder
};

class ModuleFolderBeside : public ::testing::TestWithParam<BesideCase> {};

TEST_P(ModuleFolderBeside, PicksTheSubFolderOnlyWhenItIsAFolder) {
  const BesideCase& c = GetParam();
  testing::TempDir dir;
  const fs::path lib = dir / "lib";
  fs::create_directories(lib);
  std::ofstream(lib / "libquorvane.so.0.1") << "";
  if (std::string(c.beside) == "folder") fs::create_directories(lib / "quorvane");
  if (std::string(c.beside) == "file") std::ofstream(lib / "quorvane") << "";

  const std::string expected = c.installed ? (lib / "quorvane").string() : lib.string();
  EXPECT_EQ(module_folder_of(lib / "libquorvane.so.0.1"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleFolderBeside,
                         ::testing::Values(BesideCase{"BuildTree", "", false},
                                           BesideCase{"Installed", "folder", true},
                                           BesideCase{"AFileOfThatName", "file", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleFolder, TheLoadedProgramsFolderInTheBuildTree) {
  // The core is linked into this test program, which lies in the build tree.
  EXPECT_EQ(fs::path(loaded_module_folder()), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace quorvane::platform
