#include "quorvane/run.h"

#include <iostream>
#include <mutex>

#include <opencv2/core/utils/logger.hpp>

#include "platform/gpio.h"
#include "platform/module_folder.h"

namespace quorvane {

namespace {

// The network runtime's logger passes on errors only, for the rest of the
// process; set once, by the first run, never by loading the library.
void quiet_network_runtime_logger() {
  static std::once_flag once;
  std::call_once(once, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR); });
}

}  // namespace

void run(const Parameters& /*parameters*/, const HostSetup& setup) {
  quiet_network_runtime_logger();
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
