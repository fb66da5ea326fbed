#pragma once

// The files the service reads and writes, all in the module folder (the
// folder of the loaded library), whatever the working directory is.

#include <string>

namespace quorvane::pipeline {

struct FileLocations {
  std::string g_cached_img_files_hashs_file_pathname;       // faceids_image_cache.dat
  std::string g_setting_file_pathname;                      // settings.dat
  std::string g_scripts_file_pathname;                      // scripts.dat
  std::string g_known_idL_embeddingNP_tuple_file_pathname;  // data.dat
  std::string g_info_log_file_pathname;                     // info_log.txt
  std::string g_error_log_file_pathname;                    // error_log.txt
  std::string g_cam_err_image_file_pathname;                // Camera_error.jpg
  std::string g_no_cam_image_file_pathname;                 // No_camera.jpg
};

FileLocations make_file_locations(const std::string& module_folder_pathname);

// Removes the information log and the error log of the previous run, each only
// when it exists. Throws std::filesystem::filesystem_error when a log path
// exists but cannot be removed (a folder, or no right to remove it).
void delete_old_log_files(const FileLocations& files);

}  // namespace quorvane::pipeline
