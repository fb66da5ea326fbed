/*
 * Writes every registry row's built-in default into one of two stores, in row order. Each row's
 * default source picks the value: a fixed value, or one of the start values passed in (CPU serial
 * text, device key, requester address and code). Rows whose source is None get nothing. The device
 * key's length is checked first, so a wrong key throws before either store is touched.
 */
#include "pipeline/settings_defaults.h"

#include <stdexcept>

#include "pipeline/settings_registry.h"

namespace quorvane::pipeline {

void write_settings_defaults(runtime::SettingsStore& DEC_m_settings_dict,
                             runtime::SettingsStore& DEC_m_video_streaming_request_dict,
                             const std::string& cpu_serial_number_str,
                             const std::vector<std::uint8_t>& device_key, const Secrets& secrets) {
  if (device_key.size() != static_cast<std::size_t>(g_keybytes_len_in_bytes))
    throw std::invalid_argument("the device key has " + std::to_string(device_key.size()) +
                                " bytes, not " + std::to_string(g_keybytes_len_in_bytes));
  using Source = SettingDefault::Source;
  using runtime::Value;
  for (const Setting& row : SETTINGS) {
    const SettingDefault& d = row.default_value;
    Value value;
    switch (d.source) {
      // Rows with no default, such as the start stamps and the video request time, write no key at
      // all.
      case Source::None: continue;
      // Null keeps the default-constructed value from above.
      case Source::Null: break;
      case Source::Boolean: value = d.boolean; break;
      case Source::Integer: value = d.integer; break;
      case Source::Number: value = d.number; break;
      case Source::Text: value = std::string(d.text); break;
      case Source::CpuSerial: value = cpu_serial_number_str; break;
      case Source::DeviceKey: value = Value::binary(device_key); break;
      case Source::RequesterAddress: value = secrets.default_requester_address; break;
      case Source::RequesterCode: value = secrets.default_requester_code; break;
    }
    // The row's store field sends the requester rows to the video-request store and every other
    // row to the settings store.
    auto& store = row.store == SettingStore::Settings ? DEC_m_settings_dict
                                                      : DEC_m_video_streaming_request_dict;
    store.set(row.key, std::move(value));
  }
}

}  // namespace quorvane::pipeline
