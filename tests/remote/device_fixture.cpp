/*
 * Runs the settings handler on a worker thread for the loopback tests. A Board derives the device
 * key from its salt and serial. A Device seeds the shared settings from the board and hands its
 * overrides, limits and held port to the handler at start(). stop() ends the handler through the
 * shared shutdown mode.
 */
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

Device::Device(Board& b) : port(held.port()), board(b) {
  pipeline::write_settings_defaults(shared.DEC_m_settings_dict,
                                    shared.DEC_m_video_streaming_request_dict, board.cpu_serial,
                                    board.device_key);
}

Device::~Device() {
  stop();
}

void Device::start() {
  // Held in args_ because the worker's lambda uses it by reference for as long as the handler
  // runs.
  args_.reset(new SettingAndRemoteInstructionHandlerArgs(settings_handler_args(
      shared, queues, q_info_msg,
      {.DEC_functional_setting_dict = overrides,
       .receiving_port = port,
       .device_IV_bytes = board.device_iv,
       .salt_bytes_for_keyGen = board.salt,
       .settings_file_pathname = board.settings_file(),
       .scripts_file_pathname = board.scripts_file(),
       .DEC_g_PROM_mono_settings_dict = runtime::Value::parse(R"({"xxfnr": 288, "qetji": 216})"),
       .DEC_g_PROM_stereo_settings_dict = runtime::Value::parse(R"({"xxfnr": 352, "qetji": 176})"),
       .g_max_device_id_length = 10,
       .builtin_secrets = secrets,
       .framing_limits = framing_limits,
       .lockout_limits = lockout_limits})));
  worker_.start("remote", [this] { p_setting_and_remote_instruction_handler(*args_); });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Waits up to 30 s for the ready flag; a handler that ends first also ends the wait, with no
  // error raised.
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
  // Read before join, which waits even past the limit, so the result tells only whether the
  // handler ended in time.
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
    // Each pass rescans every line kept so far, so a line put before the call also counts.
    for (const auto& l : lines())
      if (l == line) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace quorvane::remote::test
