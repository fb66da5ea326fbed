// Moving an enrolment image into a sub-folder beside it: creation of the
// sub-folder, replacement of a same-named file, and the refusals that leave
// the image where it was.

#include "enrolment/image_moves.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

namespace fs = std::filesystem;

// Writes the bytes, creating the file or truncating it.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file into a string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh temporary folder holding A17/front.png with the text "front". `dir` must
// stay declared before `image`, because members are initialised in declaration order and `image`
// is built from `dir`.
class ImageMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "A17");
    write_bytes(dir / "A17" / "front.png", "front");
  }
  testing::TempDir dir;
  const std::string image = (dir / "A17" / "front.png").string();
};

TEST_F(ImageMoves, CreatesTheSubFolderBesideTheImageAndMovesIt) {
  // The sub-folder does not exist yet, so the move must create it beside the image.
  const ImageMove move = move_image_into_subfolder(image, "failed_to_detect_proper_face_images");
  EXPECT_TRUE(move.moved) << move.error;
  EXPECT_EQ(move.error, "");
  const fs::path target = dir / "A17" / "failed_to_detect_proper_face_images" / "front.png";
  EXPECT_EQ(move.target_file_pathname, target.string());
  EXPECT_FALSE(fs::exists(image));
  EXPECT_EQ(read_file(target), "front");
}

// An existing front.png in the sub-folder is replaced by the moved image, and other.png is left as
// it was.
TEST_F(ImageMoves, ExistingSubFolderIsUsedAndASameNamedFileReplaced) {
  fs::create_directory(dir / "A17" / "rejected");
  write_bytes(dir / "A17" / "rejected" / "front.png", "older");
  write_bytes(dir / "A17" / "rejected" / "other.png", "other");
  const ImageMove move = move_image_into_subfolder(image, "rejected");
  EXPECT_TRUE(move.moved) << move.error;
  EXPECT_EQ(read_file(dir / "A17" / "rejected" / "front.png"), "front");
  EXPECT_EQ(read_file(dir / "A17" / "rejected" / "other.png"), "other");
}

// The working folder is restored straight after the call. The target path is relative and starts
// at the sub-folder, since the image path has no folder part.
TEST_F(ImageMoves, PathWithoutFolderMovesBelowTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir / "A17");
  const ImageMove move = move_image_into_subfolder("front.png", "different_person");
  fs::current_path(before);
  EXPECT_TRUE(move.moved) << move.error;
  EXPECT_EQ(move.target_file_pathname, "different_person/front.png");
  EXPECT_EQ(read_file(dir / "A17" / "different_person" / "front.png"), "front");
}

// Each refusal leaves the image in place and says which path was in the way.
TEST_F(ImageMoves, RefusalsLeaveTheImageWhereItWas) {
  // `prepare` puts an obstacle in place, `path_suffix` names the file handed to the move, and
  // `error_part` must appear in the error text.
  const struct {
    const char* what;
    void (*prepare)(const fs::path& folder);
    std::string path_suffix;
    const char* error_part;
  } cases[] = {
      {"plain file where the sub-folder should be",
       [](const fs::path& folder) { write_bytes(folder / "rejected", "x"); }, "front.png",
       "exists and is not a folder"},
      {"folder where the target file should be",
       [](const fs::path& folder) {
         // The folder at the target name is given an entry inside it, so it is not empty.
         fs::create_directories(folder / "rejected" / "front.png" / "kept");
       },
       "front.png", "front.png"},
      {"image already gone", [](const fs::path&) {}, "gone.png", "gone.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own folder, so the fixture's A17 is not touched.
    testing::TempDir case_dir;
    write_bytes(case_dir / "front.png", "front");
    c.prepare(case_dir.path());
    const ImageMove move =
        move_image_into_subfolder((case_dir / c.path_suffix).string(), "rejected");
    EXPECT_FALSE(move.moved);
    EXPECT_NE(move.error.find(c.error_part), std::string::npos) << move.error;
    // front.png must be intact in every case, including the one where the named file was missing.
    EXPECT_EQ(read_file(case_dir / "front.png"), "front");
  }
}

TEST_F(ImageMoves, UnwritableFolderIsReportedNotThrown) {
  // Permission bits do not stop root, so the test would not hold when run as root.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  // Read and search only: no sub-folder can be created in A17. Full permissions come back before
  // the checks so the temporary folder can be removed.
  fs::permissions(dir / "A17", fs::perms::owner_read | fs::perms::owner_exec);
  const ImageMove move = move_image_into_subfolder(image, "rejected");
  fs::permissions(dir / "A17", fs::perms::owner_all);
  EXPECT_FALSE(move.moved);
  EXPECT_FALSE(move.error.empty());
  EXPECT_TRUE(fs::exists(image));
}

}  // namespace
}  // namespace quorvane::enrolment
