#include "quorvane/run.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpio.h"
#include "platform/module_folder.h"
#include "runtime/number_text.h"
#include "runtime/queue.h"
#include "startup/drawing_settings.h"
#include "startup/file_locations.h"
#include "startup/model_dictionaries.h"
#include "startup/orchestration.h"
#include "startup/parameter_checks.h"
#include "startup/queues.h"
#include "startup/shared_state.h"

namespace quorvane {

void run(const Parameters& parameters, const HostSetup& setup) {
  runtime::Queue<std::string> my_q_info_msg;

  const std::string module_folder_pathname =
      setup.module_folder.empty() ? platform::loaded_module_folder() : setup.module_folder;
  std::cout << "(" << runtime::quoted_text("module_folder_pathname = ") << ", "
            << runtime::quoted_text(module_folder_pathname) << ")" << std::endl;

  auto& gpio = platform::system_gpio();
  gpio.select_bcm_numbering();
  gpio.set_warnings(false);

  const bool g_need_to_send_data_to_callback_function =
      static_cast<bool>(parameters.callback_function);
  [[maybe_unused]] const startup::DrawingSettings drawing_settings;
  [[maybe_unused]] const startup::ModelDictionaries models =
      startup::make_model_dictionaries(module_folder_pathname);
  const startup::FileLocations files = startup::make_file_locations(module_folder_pathname);

  startup::SharedState shared;
  // The device key material and the settings defaults written with it
  // (startup::write_settings_defaults) come here once the cipher is part of
  // the library. A key that cannot be derived ends run with an error, and the
  // CPU serial is never printed: it is the secret the device key comes from.

  startup::ParameterCheckResult checked = startup::check_parameters(parameters);
  for (auto& line : checked.messages) my_q_info_msg.put(std::move(line));

  [[maybe_unused]] startup::Queues queues;
  startup::delete_old_log_files(files);

  // Each worker's body is set here as its code joins the library; a worker
  // without one is not started.
  std::vector<startup::WorkerEntry> table =
      startup::start_order_table(shared, g_need_to_send_data_to_callback_function);
  bool any_worker = false;
  for (const auto& entry : table) any_worker = any_worker || static_cast<bool>(entry.body);
  if (!any_worker)
    std::cout << "quorvane: the service's workers are not built yet; nothing to run." << std::endl;

  startup::run_workers(table, {shared.m_mode_value, my_q_info_msg, gpio, std::cout});
}

void press_shutdown_button() {
  platform::system_gpio().press_inputs();
}

}  // namespace quorvane
