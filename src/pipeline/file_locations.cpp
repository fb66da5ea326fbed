/*
 * Builds the paths of the service's data, log and image files by joining fixed file names to one
 * module folder, and removes the previous run's two log files. make_file_locations only composes
 * paths and touches no disk; delete_old_log_files reads the log paths from its result.
 */
#include "pipeline/file_locations.h"

#include <filesystem>
#include <system_error>

namespace quorvane::pipeline {

namespace fs = std::filesystem;

FileLocations make_file_locations(const std::string& module_folder_pathname) {
  const fs::path folder(module_folder_pathname);
  // Joining with fs::path adds one separator as needed, so a folder "/opt/q" or "/opt/q/" gives
  // "/opt/q/settings.dat".
  auto beside = [&](const char* name) { return (folder / name).string(); };
  FileLocations f;
  f.g_cached_img_files_hashs_file_pathname = beside("faceids_image_cache.dat");
  f.g_setting_file_pathname = beside("settings.dat");
  f.g_scripts_file_pathname = beside("scripts.dat");
  f.g_known_idL_embeddingNP_tuple_file_pathname = beside("data.dat");
  f.g_info_log_file_pathname = beside("info_log.txt");
  f.g_error_log_file_pathname = beside("error_log.txt");
  f.g_cam_err_image_file_pathname = beside("Camera_error.jpg");
  f.g_no_cam_image_file_pathname = beside("No_camera.jpg");
  return f;
}

namespace {

void remove_file_if_present(const fs::path& path) {
  // symlink_status does not follow links, so a link in a log's place, even a dangling one, counts
  // as present and the link itself is removed, not its target.
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::exists(status)) return;
  // fs::remove would delete an empty folder; a folder in a log file's place is
  // not ours to delete.
  if (fs::is_directory(status))
    throw fs::filesystem_error("cannot remove old log file", path,
                               std::make_error_code(std::errc::is_a_directory));
  // The throwing overload of fs::remove reports a failed removal, such as a missing right, as
  // filesystem_error.
  fs::remove(path);
}

}  // namespace

void delete_old_log_files(const FileLocations& files) {
  remove_file_if_present(files.g_info_log_file_pathname);
  remove_file_if_present(files.g_error_log_file_pathname);
}

}  // namespace quorvane::pipeline
