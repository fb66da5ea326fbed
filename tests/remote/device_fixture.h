#pragma once

// One board and one start of the settings handler on it, for the tests that
// talk to the handler over loopback. A board keeps its folder and key
// material, so a second start on it finds what the first one stored.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "pipeline/queues.h"
#include "pipeline/shared_state.h"
#include "remote/setting_and_remote_instruction_handler.h"
#include "runtime/worker.h"
#include "support/held_port.h"
#include "support/remote_client.h"
#include "support/test_paths.h"

namespace quorvane::remote::test {

struct Board {
  quorvane::testing::TempDir folder;
  std::string cpu_serial = "00000000c0ffee00";
  crypto::Bytes salt = crypto::bytes_of("l4AVj60Lm11tkftd5gPYybyeekcwErvTNWX3gFpa");
  crypto::Bytes device_key;  // derived from the serial, as run derives it
  crypto::Bytes device_iv = crypto::Bytes(16, 0x3c);

  Board();
  std::filesystem::path settings_file() const { return folder / "settings.dat"; }
  std::filesystem::path scripts_file() const { return folder / "scripts.dat"; }
};

class Device {
 public:
  explicit Device(Board& board);
  ~Device();

  // run's accepted parameters, set before start().
  runtime::Value overrides = runtime::Value::object();
  // The handler's port, the test's own while the device lives.
  quorvane::testing::HeldPort held;
  int port;
  crypto::BuiltinSecrets secrets;
  // The handler's frame deadlines and size caps; a test may shorten them.
  crypto::FramingLimits framing_limits = controller_framing_limits();
  // The lock-out's limits; a test may shrink its tables.
  DecryptLockout::Limits lockout_limits;

  // Starts the handler and waits until it reports ready.
  void start();
  // Sets the shutdown mode and waits for the handler to end; false when it
  // did not end within `limit`.
  bool stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

  quorvane::testing::RemoteClient client(const std::string& source_address = "") const {
    return quorvane::testing::RemoteClient(port, source_address);
  }

  // Every information line so far, in order.
  std::vector<std::string> lines();
  // Waits until a line equal to `line` has been put.
  bool wait_for_line(const std::string& line,
                     std::chrono::milliseconds limit = std::chrono::seconds(10));

  Board& board;
  pipeline::SharedState shared;
  pipeline::Queues queues{shared.m_mode_value};
  runtime::Queue<std::string> q_info_msg;

 private:
  std::unique_ptr<SettingAndRemoteInstructionHandlerArgs> args_;
  runtime::Worker worker_;
  std::vector<std::string> lines_;
};

}  // namespace quorvane::remote::test
