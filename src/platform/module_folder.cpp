/*
 * Finds the folder that holds the module files of the loaded library or program. dladdr names the
 * file that contains this code, and module_folder_of picks either that file's installed sub-folder
 * or its own folder.
 */
#include "platform/module_folder.h"

#include <dlfcn.h>

#include <stdexcept>
#include <system_error>

namespace quorvane::platform {

std::string module_folder_of(const std::filesystem::path& loaded_file) {
  const std::filesystem::path folder = loaded_file.parent_path();
  std::error_code ec;
  // The error_code form makes an unreadable or missing sub-folder count as absent instead of
  // throwing.
  if (std::filesystem::is_directory(folder / INSTALLED_MODULE_SUBFOLDER, ec))
    return (folder / INSTALLED_MODULE_SUBFOLDER).string();
  return folder.string();
}

std::string loaded_module_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&loaded_module_folder), &info) == 0 || !info.dli_fname)
    throw std::runtime_error("cannot find the file of the loaded library");
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) path = std::filesystem::absolute(info.dli_fname);
  return module_folder_of(path);
}

}  // namespace quorvane::platform
