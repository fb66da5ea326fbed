#pragma once

// The built-in bottom layer of the configuration: every setting's default, in
// the order and with the kind the settings file keeps, and the two defaults of
// the video-stream request.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/secrets.h"
#include "runtime/settings_store.h"

namespace quorvane::pipeline {

// Writes the 70 settings defaults into `DEC_m_settings_dict` and the video-stream
// request defaults into `DEC_m_video_streaming_request_dict`. The board's CPU
// serial text and the device key derived from it are stored among them.
// Throws std::invalid_argument when `device_key` is not g_keybytes_len_in_bytes
// long: every encrypted file depends on it, so it is never left out.
void write_settings_defaults(runtime::SettingsStore& DEC_m_settings_dict,
                             runtime::SettingsStore& DEC_m_video_streaming_request_dict,
                             const std::string& cpu_serial_number_str,
                             const std::vector<std::uint8_t>& device_key,
                             const Secrets& secrets = {});

}  // namespace quorvane::pipeline
