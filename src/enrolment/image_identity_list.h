#pragma once

// The image identity list of an ID folder: one identity text per image file,
// the version text in front of the file's image identity text (image_hash.h),
// so that the list changes when a file is added, removed, renamed or
// rewritten, or when the version text changes.

#include <optional>
#include <string>
#include <vector>

namespace quorvane::enrolment {

// Whether a folder entry counts as an image: its name ends in ".jpg", ".png"
// or ".bmp", compared case-sensitively; only the name is looked at.
bool has_image_suffix(const std::string& name);

// The image entries of one listing of the folder, in the file system's
// listing order (not sorted): their paths and their identity texts, entry i
// of each for the same file. The identity list is absent when no entry
// counts. Entries of sub-folders are never looked at. Throws
// std::filesystem::filesystem_error when the folder cannot be listed or an
// entry's status cannot be read.
struct FolderImages {
  std::vector<std::string> image_file_pathnames;
  std::optional<std::vector<std::string>> image_hashs_list;
};
FolderImages list_folder_images(const std::string& brain_version_str, const std::string& id_str,
                                const std::string& images_folder_file_pathname);

// The identity list alone.
std::optional<std::vector<std::string>> generate_images_hash_list_from_images_folder(
    const std::string& brain_version_str, const std::string& id_str,
    const std::string& images_folder_file_pathname);

}  // namespace quorvane::enrolment
