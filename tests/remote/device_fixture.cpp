#include "device_fixture.h"

#include <thread>

#include "crypto/cipher.h"
#include "pipeline/settings_defaults.h"
#include "quorvane/constants.h"

namespace quorvane::remote::test {

using namespace std::chrono_literals;

Board::Board() {
  device_key =
      *crypto::cAES_CBC_PKCS7().gen_password_key_bytes_from_password_str(salt, 32, cpu_serial);
}

Device::Device(Board& b) : port(quorvane::testing::free_tcp_port()), board(b) {
  pipeline::write_settings_defaults(shared.DEC_m_settings_dict,
                                    shared.DEC_m_video_streaming_request_dict, board.cpu_serial,
                                    board.device_key);
}

Device::~Device() {
  stop();
}

void Device::start() {
  args_.reset(new SettingAndRemoteInstructionHandlerArgs{
      .m_logs_list = shared.m_logs_list,
      .DEC_m_settings_dict = shared.DEC_m_settings_dict,
      .DEC_functional_setting_dict = overrides,
      .m_usb_cam_available_value = shared.m_usb_cam_available_value,
      .m_picam_available_value = shared.m_picam_available_value,
      .q_script_list_remote_to_user = queues.my_q_script_list_remote_to_user,
      .q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller =
          queues
              .my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller,
      .m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote =
          shared.m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote,
      .receiving_port = port,
      .mode_value = shared.m_mode_value,
      .m_remoteInstReceive_ready_value = shared.m_remoteInstReceive_ready_value,
      .q_info_msg = q_info_msg,
      .DEC_m_video_streaming_request_dict = shared.DEC_m_video_streaming_request_dict,
      .device_IV_bytes = board.device_iv,
      .salt_bytes_for_keyGen = board.salt,
      .settings_file_pathname = board.settings_file(),
      .scripts_file_pathname = board.scripts_file(),
      .DEC_g_PROM_mono_settings_dict = runtime::Value::parse(R"({"xxfnr": 288, "qetji": 216})"),
      .DEC_g_PROM_stereo_settings_dict = runtime::Value::parse(R"({"xxfnr": 352, "qetji": 176})"),
      .g_max_device_id_length = 10,
      .m_usb_cam_test_completed_value = shared.m_usb_cam_test_completed_value,
      .m_picam_test_completed_value = shared.m_picam_test_completed_value,
      .builtin_secrets = secrets,
      .framing_limits = framing_limits,
      .lockout_limits = lockout_limits,
  });
  worker_.start("remote", [this] { p_setting_and_remote_instruction_handler(*args_); });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!shared.m_remoteInstReceive_ready_value.load() && !worker_.finished() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
}

bool Device::stop(std::chrono::milliseconds limit) {
  if (!worker_.started()) return true;
  shared.m_mode_value.store(SYS_MODE_SHUTTING_DOWN_INT);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!worker_.finished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  const bool ended = worker_.finished();
  worker_.join();
  return ended;
}

std::vector<std::string> Device::lines() {
  while (auto line = q_info_msg.try_take()) lines_.push_back(*line);
  return lines_;
}

bool Device::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    for (const auto& l : lines())
      if (l == line) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace quorvane::remote::test
