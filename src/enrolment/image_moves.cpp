/*
 * Moves an image file into a named sub-folder beside it, creating the sub-folder when needed. It
 * reports the outcome in the result instead of throwing.
 */
#include "enrolment/image_moves.h"

#include <filesystem>
#include <system_error>

namespace quorvane::enrolment {

namespace fs = std::filesystem;

ImageMove move_image_into_subfolder(const std::string& image_file_pathname,
                                    const std::string& subfolder_name) {
  const auto slash = image_file_pathname.rfind('/');
  // The folder part keeps its trailing '/'. For "/d/7/a.jpg" and "rejected" the target becomes
  // "/d/7/rejected/a.jpg", and a bare "a.jpg" becomes "rejected/a.jpg".
  const std::string source_folder =
      slash == std::string::npos ? std::string() : image_file_pathname.substr(0, slash + 1);
  const std::string filename =
      slash == std::string::npos ? image_file_pathname : image_file_pathname.substr(slash + 1);
  const std::string target_folder = source_folder + subfolder_name;

  ImageMove result;
  result.target_file_pathname = target_folder + "/" + filename;
  const auto fail = [&](const std::string& why) {
    result.error =
        "cannot move " + image_file_pathname + " to " + result.target_file_pathname + ": " + why;
    return result;
  };
  // A path ending in '/' leaves an empty file name, which is refused before anything is created.
  if (filename.empty()) return fail("the path names no file");

  std::error_code error;
  // symlink_status does not follow a link, so a dangling link counts as existing and then fails
  // the folder check that follows.
  const fs::file_status folder_status = fs::symlink_status(target_folder, error);
  if (!fs::exists(folder_status)) {
    fs::create_directories(target_folder, error);
    // A folder made by someone else in between serves just as well.
    if (error && !fs::is_directory(target_folder)) return fail(error.message());
  } else if (!fs::is_directory(fs::status(target_folder, error))) {
    return fail(target_folder + " exists and is not a folder");
  }

  // This form of rename reports failure through the error code instead of throwing.
  fs::rename(image_file_pathname, result.target_file_pathname, error);
  if (error) return fail(error.message());
  result.moved = true;
  return result;
}

}  // namespace quorvane::enrolment
