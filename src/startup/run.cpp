#include "quorvane/run.h"

#include <iostream>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "camera/camera_sources.h"
#include "crypto/cipher.h"
#include "crypto/key_material.h"
#include "crypto/secrets.h"
#include "device/info_logging.h"
#include "pipeline/drawing_settings.h"
#include "pipeline/file_locations.h"
#include "pipeline/model_dictionaries.h"
#include "pipeline/parameter_checks.h"
#include "pipeline/queues.h"
#include "pipeline/run_constants.h"
#include "pipeline/settings_defaults.h"
#include "pipeline/shared_state.h"
#include "platform/gpio.h"
#include "platform/gpio_selection.h"
#include "platform/module_folder.h"
#include "runtime/number_text.h"
#include "runtime/queue.h"
#include "startup/orchestration.h"
#include "startup/run_service.h"
#include "startup/wiring.h"

namespace quorvane {

namespace {

// The network runtime's logger passes on errors only, for the rest of the
// process; set once, by the first run, never by loading the library.
void quiet_network_runtime_logger() {
  static std::once_flag once;
  std::call_once(once,
                 [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR); });
}

// OpenCV's parallel loops, which the network layers use, run on the thread
// that starts them: one thread per worker, the workers overlapping on the
// cores instead. The layers of these small networks are too short to share:
// measured on eight CPUs, a pool of three added a sixth more frames for nearly
// twice the CPU per frame, its threads mostly spinning between layers, and a
// board's other workers need those cores.
void size_network_thread_pool() {
  cv::setNumThreads(1);
}

}  // namespace

void run(const Parameters& parameters, const HostSetup& setup) {
  startup::run_service(parameters, setup, [&setup] { return camera::camera_sources_for(setup); });
}

void press_shutdown_button() {
  platform::press_service_gpio_inputs();
}

namespace startup {

void run_service(const Parameters& parameters, const HostSetup& setup,
                 const std::function<camera::CameraSources()>& make_cameras) {
  using namespace pipeline;  // the run constants
  quiet_network_runtime_logger();
  size_network_thread_pool();
  // Bounded: lines from the network must not grow it without limit.
  runtime::Queue<std::string> my_q_info_msg{device::INFO_QUEUE_BOUND};

  const std::string module_folder_pathname =
      setup.module_folder.empty() ? platform::loaded_module_folder() : setup.module_folder;
  std::cout << "(" << runtime::quoted_text("module_folder_pathname = ") << ", "
            << runtime::quoted_text(module_folder_pathname) << ")" << std::endl;

  platform::ServiceGpio service_gpio(setup.gpio);
  my_q_info_msg.put(service_gpio.line());
  auto& gpio = service_gpio.gpio();
  gpio.select_bcm_numbering();
  gpio.set_warnings(false);

  const bool g_need_to_send_data_to_callback_function =
      static_cast<bool>(parameters.callback_function);
  const pipeline::DrawingSettings drawing_settings;
  const pipeline::ModelDictionaries models =
      pipeline::make_model_dictionaries(module_folder_pathname);
  const pipeline::FileLocations files = pipeline::make_file_locations(module_folder_pathname);

  // Key material. The CPU serial is never printed: the device key comes from it.
  const crypto::cAES_CBC_PKCS7 my_AES;
  const std::string cpu_serial_number_str = crypto::get_cpu_serial_number_for_RPI();
  const crypto::Bytes my_device_IV_bytes =
      crypto::device_IV_bytes_from_serial(cpu_serial_number_str);
  const crypto::Bytes my_keyGen_salt_bytes = crypto::keyGen_salt_bytes(setup.secrets);
  const DecodeKey& my_decryption_matrix_for_efnet = EMBBEDING_DECODE_KEY;

  pipeline::SharedState shared;
  // Every encrypted file depends on the device key: without one the service
  // cannot keep anything, so it does not start.
  const auto device_key =
      crypto::device_key_bytes_from_serial(my_AES, my_keyGen_salt_bytes, cpu_serial_number_str);
  if (!device_key || device_key->size() != static_cast<std::size_t>(g_keybytes_len_in_bytes))
    throw std::runtime_error("quorvane: the device key could not be derived");
  pipeline::write_settings_defaults(shared.DEC_m_settings_dict,
                                    shared.DEC_m_video_streaming_request_dict,
                                    cpu_serial_number_str, *device_key, setup.secrets);

  pipeline::ParameterCheckResult checked = pipeline::check_parameters(parameters);
  for (auto& line : checked.messages) my_q_info_msg.put(std::move(line));
  if (const std::string notice = crypto::builtin_secrets_notice(setup.secrets); !notice.empty())
    my_q_info_msg.put(notice);

  pipeline::Queues queues{shared.m_mode_value};
  pipeline::delete_old_log_files(files);

  camera::CameraSources cameras = make_cameras();
  my_q_info_msg.put(cameras.picam_line);
  const startup::Wiring wiring = startup::wire_workers(
      {.shared = shared,
       .queues = queues,
       .my_q_info_msg = my_q_info_msg,
       .files = files,
       .models = models,
       .my_decryption_matrix_for_efnet = my_decryption_matrix_for_efnet,
       .DEC_functional_setting_dict = checked.DEC_functional_setting_dict,
       .my_device_IV_bytes = my_device_IV_bytes,
       .my_keyGen_salt_bytes = my_keyGen_salt_bytes,
       .secrets = setup.secrets,
       .cameras = cameras,
       .gpio = gpio,
       .faceids_folder_pathname = checked.faceids_folder_pathname,
       .g_need_to_send_data_to_callback_function = g_need_to_send_data_to_callback_function,
       .drawing_settings = drawing_settings,
       .callback_function = parameters.callback_function});

  // A worker whose code is not part of the library yet has no body and is not
  // started.
  std::vector<startup::WorkerEntry> table =
      startup::start_order_table(shared, g_need_to_send_data_to_callback_function);
  startup::set_worker_bodies(table, wiring);

  startup::run_workers(table, {shared.m_mode_value, my_q_info_msg, gpio, std::cout});
}

}  // namespace startup

}  // namespace quorvane
