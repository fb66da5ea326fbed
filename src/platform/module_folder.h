#pragma once

#include <filesystem>
#include <string>

namespace quorvane::platform {

// The sub-folder beside an installed libquorvane.so that holds the service's
// files, so that they do not lie loose in the system's library folder.
inline constexpr char INSTALLED_MODULE_SUBFOLDER[] = "quorvane";

// The module folder for the loaded file `loaded_file`: its folder's "quorvane"
// sub-folder when there is one (an installed library), otherwise its own
// folder (a build tree, or a library copied into a folder of its own).
std::string module_folder_of(const std::filesystem::path& loaded_file);

// The module folder of the loaded file that holds this code (libquorvane.so,
// or the program the core is linked into).
std::string loaded_module_folder();

}  // namespace quorvane::platform
