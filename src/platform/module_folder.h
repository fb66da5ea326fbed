#pragma once

#include <string>

namespace quorvane::platform {

// The folder of the loaded file that holds this code (libquorvane.so, or the
// program the core is linked into).
std::string loaded_module_folder();

}  // namespace quorvane::platform
