#include "quorvane/run.h"

#include <iostream>

#include "platform/gpio.h"
#include "platform/module_folder.h"

namespace quorvane {

void run(const Parameters& /*parameters*/, const HostSetup& setup) {
  const std::string module_folder_pathname =
      setup.module_folder.empty() ? platform::loaded_module_folder() : setup.module_folder;
  std::cout << "('module_folder_pathname = ', '" << module_folder_pathname << "')" << std::endl;
  auto& gpio = platform::system_gpio();
  gpio.select_bcm_numbering();
  gpio.set_warnings(false);
  std::cout << "quorvane: the service's workers are not built yet; nothing to run." << std::endl;
  gpio.release_all();
}

void press_shutdown_button() {
  platform::system_gpio().press_inputs();
}

}  // namespace quorvane
