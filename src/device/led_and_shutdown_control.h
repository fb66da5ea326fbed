#pragma once

// The LED and shutdown controller: keeps the status LED lit while the
// detection, embedding and identification workers are alive and the cameras
// of the set-up work, blinks it otherwise, and ends the service when the
// shutdown button is pressed. `run` waits for this worker alone.

#include <string>

#include "platform/gpio.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::device {

struct LedAndShutdownControlArgs {
  runtime::ModeCell& mode_value;
  const runtime::SettingsStore& DEC_m_settings_dict;
  // Accepted and never read.
  const runtime::FlagCell& m_videoStream_ready_value;
  const runtime::FlagCell& m_remoteInstReceive_ready_value;
  runtime::CounterCell& m_nonSocketInst_count_value;
  runtime::CounterCell& m_PRO_count_value;
  runtime::CounterCell& m_EF_count_value;
  const runtime::FlagCell& m_picam_available_value;
  const runtime::FlagCell& m_usb_cam_available_value;
  runtime::Queue<std::string>& q_info_msg;
  platform::Gpio& gpio;
  runtime::Clock& clock = runtime::steady_clock();
};

// Returns five seconds after the shutdown began: after a button press (it sets
// the mode), after finding the mode already at shutting down, or after an
// error of its own (it sets the mode too, so the whole service ends with it).
void p_LED_and_shutdown_control(const LedAndShutdownControlArgs& args);

}  // namespace quorvane::device
