// The image identity list of an ID folder: which entries count, their order,
// the text's parts, and when the list changes.

#include "enrolment/image_identity_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "enrolment/image_hash.h"
#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

namespace fs = std::filesystem;

// Writes one byte, creating the file or truncating it.
void touch_file(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << "x";
}

// Builds the expected time text from the status-change time, seconds plus nanoseconds, through the
// same time_text the code under test uses.
std::string ctime_of(const fs::path& path) {
  struct stat s {};
  EXPECT_EQ(::stat(path.c_str(), &s), 0);
  return time_text(static_cast<double>(s.st_ctim.tv_sec) +
                   static_cast<double>(s.st_ctim.tv_nsec) * 1e-9);
}

// Listing order is unspecified, so the expected lists follow directory_iterator's own order. Only
// a.png, c.bmp and the folder old.jpg count. So b.JPG (upper-case suffix) and d.jpg.bak are left
// out, while a folder with an image suffix is counted. Each text joins version, ID, name and time
// with no separator.
TEST(ImageIdentityList, CountsImageSuffixesOnlyInListingOrder) {
  testing::TempDir dir;
  const fs::path folder = dir / "A17";
  fs::create_directory(folder);
  for (const char* name : {"a.png", "b.JPG", "notes.txt", "c.bmp", "d.jpg.bak"})
    touch_file(folder / name);
  fs::create_directory(folder / "old.jpg");
  touch_file(folder / "old.jpg" / "inner.png");

  std::vector<std::string> expected_paths, expected_texts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "a.png" && name != "c.bmp" && name != "old.jpg") continue;
    expected_paths.push_back((folder / name).string());
    expected_texts.push_back("v1.2" + std::string("A17") + name + ctime_of(folder / name));
  }
  ASSERT_EQ(expected_texts.size(), 3u);

  // Both entries give the same texts. list_folder_images also returns the paths.
  const FolderImages images = list_folder_images("v1.2", "A17", folder.string());
  EXPECT_EQ(images.image_file_pathnames, expected_paths);
  EXPECT_EQ(images.image_hashs_list, expected_texts);
  EXPECT_EQ(generate_images_hash_list_from_images_folder("v1.2", "A17", folder.string()),
            expected_texts);
}

TEST(ImageIdentityList, NoImageGivesNoListRatherThanAnEmptyOne) {
  testing::TempDir dir;
  EXPECT_EQ(generate_images_hash_list_from_images_folder("v", "A17", dir.path().string()),
            std::nullopt);
  touch_file(dir / "face.PNG");
  touch_file(dir / "notes.txt");
  const FolderImages images = list_folder_images("v", "A17", dir.path().string());
  EXPECT_EQ(images.image_hashs_list, std::nullopt);
  EXPECT_TRUE(images.image_file_pathnames.empty());
}

// Repeating a call gives the same list. Changing the version shares no text with the first list,
// and renaming one file changes the list.
TEST(ImageIdentityList, ChangesWithNamesFilesAndVersionOnly) {
  testing::TempDir dir;
  touch_file(dir / "a.png");
  touch_file(dir / "b.png");
  const std::string folder = dir.path().string();
  const auto first = generate_images_hash_list_from_images_folder("v1", "A17", folder);
  ASSERT_TRUE(first);
  EXPECT_EQ(generate_images_hash_list_from_images_folder("v1", "A17", folder), first);

  const auto other_version = generate_images_hash_list_from_images_folder("v2", "A17", folder);
  ASSERT_TRUE(other_version);
  for (const auto& text : *other_version)
    EXPECT_EQ(std::find(first->begin(), first->end(), text), first->end()) << text;

  fs::rename(dir / "b.png", dir / "c.png");
  const auto renamed = generate_images_hash_list_from_images_folder("v1", "A17", folder);
  ASSERT_TRUE(renamed);
  EXPECT_NE(renamed, first);

  // A new .bmp adds a third entry.
  touch_file(dir / "d.bmp");
  EXPECT_EQ(generate_images_hash_list_from_images_folder("v1", "A17", folder)->size(), 3u);
}

// A missing folder throws a filesystem error instead of giving no list.
TEST(ImageIdentityList, UnlistableFolderThrows) {
  testing::TempDir dir;
  EXPECT_THROW(list_folder_images("v", "A17", (dir / "missing").string()), fs::filesystem_error);
}

}  // namespace
}  // namespace quorvane::enrolment
