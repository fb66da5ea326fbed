#include "platform/module_folder.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace quorvane::platform {

std::string loaded_module_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&loaded_module_folder), &info) == 0 || !info.dli_fname)
    throw std::runtime_error("cannot find the file of the loaded library");
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) path = std::filesystem::absolute(info.dli_fname);
  return path.parent_path().string();
}

}  // namespace quorvane::platform
