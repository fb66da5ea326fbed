#pragma once

// The state the workers share besides the queues: the shared cells, the live
// settings, the video-stream request, the newest information lines and the
// faces seen but not registered. run creates it once, before any worker, and
// hands each worker references to the parts it uses.

#include <cstddef>

#include "pipeline/run_constants.h"
#include "pipeline/unregistered_faces.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/log_list.h"
#include "runtime/settings_store.h"

namespace quorvane::pipeline {

// The cells are atomics: a single read or write, and a counter's raise, need
// no lock of their own.
struct SharedState {
  runtime::ModeCell m_mode_value{SYS_MODE_OPERATION_INT};
  // Set by the controller-application streamer, which the service never starts.
  runtime::FlagCell m_videoStream_ready_value{false};
  // Set once, by the settings handler, when it listens for the controller application.
  runtime::FlagCell m_remoteInstReceive_ready_value{false};
  // Liveness counters of the identification, detection and embedding workers.
  runtime::CounterCell m_nonSocketInst_count_value;
  runtime::CounterCell m_PROM_count_value;
  runtime::CounterCell m_EF_count_value;
  runtime::FlagCell m_usb_cam_available_value{false};
  runtime::FlagCell m_picam_available_value{false};
  // Set once each, when the camera's start-up test is over, camera or not.
  runtime::FlagCell m_usb_cam_test_completed_value{false};
  runtime::FlagCell m_picam_test_completed_value{false};

  runtime::SettingsStore DEC_m_settings_dict;
  runtime::SettingsStore DEC_m_video_streaming_request_dict;
  runtime::LogList m_logs_list{static_cast<std::size_t>(g_max_no_of_logs_to_store_in_log_list)};
  // Nothing fills it in the running service, so the new-faces download is empty.
  UnregisteredFaceList m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote;
};

}  // namespace quorvane::pipeline
