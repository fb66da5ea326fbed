/*
 * Lists the image files of one folder, pairing each path with an identity text. That text is the
 * version text followed by the file's image identity text.
 */
#include "enrolment/image_identity_list.h"

#include <filesystem>

#include "enrolment/image_hash.h"

namespace quorvane::enrolment {

bool has_image_suffix(const std::string& name) {
  return name.ends_with(".jpg") || name.ends_with(".png") || name.ends_with(".bmp");
}

FolderImages list_folder_images(const std::string& brain_version_str, const std::string& id_str,
                                const std::string& images_folder_file_pathname) {
  FolderImages images;
  std::vector<std::string> image_hashs_list;
  // Entries come in the iterator's order. A failing status query ends the whole listing with an
  // exception, so no partial list is returned.
  for (const auto& entry : std::filesystem::directory_iterator(images_folder_file_pathname)) {
    const std::string image_filename = entry.path().filename().string();
    if (!has_image_suffix(image_filename)) continue;
    const std::string this_image_file_pathname =
        (std::filesystem::path(images_folder_file_pathname) / image_filename).string();
    // The identity text is built before the path is stored, so a throw leaves neither list one
    // entry ahead of the other.
    image_hashs_list.push_back(brain_version_str + generate_image_hash_from_image_file_pathname(
                                                       id_str, this_image_file_pathname));
    images.image_file_pathnames.push_back(this_image_file_pathname);
  }
  // An empty identity list becomes absent, so callers get nothing rather than an empty list when
  // no file counts.
  if (!image_hashs_list.empty()) images.image_hashs_list = std::move(image_hashs_list);
  return images;
}

std::optional<std::vector<std::string>> generate_images_hash_list_from_images_folder(
    const std::string& brain_version_str, const std::string& id_str,
    const std::string& images_folder_file_pathname) {
  return list_folder_images(brain_version_str, id_str, images_folder_file_pathname)
      .image_hashs_list;
}

}  // namespace quorvane::enrolment
