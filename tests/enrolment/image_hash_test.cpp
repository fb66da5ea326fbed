// The image identity text: its three parts, the time text's form, and that
// rewriting, re-permitting or renaming a file changes it.

#include "enrolment/image_hash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

namespace fs = std::filesystem;

TEST(ImageHash, TimeTextIsShortestWithAtLeastOneDecimal) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{512.25, "512.25"},
               {512, "512.0"},
               {640.125, "640.125"},
               {0, "0.0"},
               {1734567890.5, "1734567890.5"},
               {1734567890.123456789, "1734567890.1234567"},
               {1e21, "1000000000000000000000.0"}};
  for (const auto& c : cases) EXPECT_EQ(time_text(c.seconds), c.text) << c.seconds;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ctime_text(const fs::path& path) {
  struct stat s {};
  EXPECT_EQ(::stat(path.c_str(), &s), 0);
  return time_text(static_cast<double>(s.st_ctim.tv_sec) +
                   static_cast<double>(s.st_ctim.tv_nsec) * 1e-9);
}

// Status-change times advance by the file system's clock tick; wait until a
// new one can be told apart.
void let_ctime_advance(const fs::path& path) {
  const std::string before = ctime_text(path);
  const fs::path probe = path.parent_path() / "probe";
  for (int i = 0; i < 200; ++i) {
    write_file(probe, "x");
    if (ctime_text(probe) != before) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(ImageHash, IdNameAndChangeTimeJoinedWithoutSeparator) {
  testing::TempDir dir;
  fs::create_directory(dir / "A17");
  const fs::path image = dir / "A17" / "front.png";
  write_file(image, "png bytes");
  const std::string hash = generate_image_hash_from_image_file_pathname("A17", image.string());
  EXPECT_EQ(hash, "A17front.png" + ctime_text(image));
  EXPECT_EQ(generate_image_hash_from_image_file_pathname("A17", image.string()), hash);
  EXPECT_NE(generate_image_hash_from_image_file_pathname("B2", image.string()), hash);

  // A relative path without a folder names the file itself.
  const fs::path here = fs::current_path();
  fs::current_path(dir / "A17");
  EXPECT_EQ(generate_image_hash_from_image_file_pathname("door2", "front.png"),
            "door2front.png" + ctime_text(image));
  fs::current_path(here);

  // A path ending in a slash has an empty name part.
  EXPECT_EQ(generate_image_hash_from_image_file_pathname("A17", (dir / "A17").string() + "/"),
            "A17" + ctime_text(dir / "A17"));

  // A symbolic link gives its target's time under its own name.
  fs::create_symlink(image, dir / "link.png");
  EXPECT_EQ(generate_image_hash_from_image_file_pathname("A17", (dir / "link.png").string()),
            "A17link.png" + ctime_text(image));
}

TEST(ImageHash, ChangesWhenTheFileIsRewrittenRepermittedOrRenamed) {
  testing::TempDir dir;
  const fs::path image = dir / "side.bmp";
  write_file(image, "bmp bytes");
  const std::string first = generate_image_hash_from_image_file_pathname("A17", image.string());

  let_ctime_advance(image);
  write_file(image, "bmp bytes");  // the same bytes again
  const std::string rewritten = generate_image_hash_from_image_file_pathname("A17", image.string());
  EXPECT_NE(rewritten, first);

  let_ctime_advance(image);
  fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
  const std::string repermitted =
      generate_image_hash_from_image_file_pathname("A17", image.string());
  EXPECT_NE(repermitted, rewritten);

  fs::rename(image, dir / "side2.bmp");
  EXPECT_EQ(generate_image_hash_from_image_file_pathname("A17", (dir / "side2.bmp").string())
                .rfind("A17side2.bmp", 0),
            0u);
}

TEST(ImageHash, AMissingFileFails) {
  testing::TempDir dir;
  EXPECT_THROW(generate_image_hash_from_image_file_pathname("A17", (dir / "gone.png").string()),
               fs::filesystem_error);
}

}  // namespace
}  // namespace quorvane::enrolment
