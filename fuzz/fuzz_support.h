#pragma once

// What the fuzz targets share: the input as bytes or text, a device with its
// settings defaults, and the one key and IV every sealed input is made with.
// The corpus generator uses the same pieces, so its seeds open in the targets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::fuzz {

inline crypto::Bytes bytes_of(const std::uint8_t* data, std::size_t size) {
  return crypto::Bytes(data, data + size);
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The device key the settings defaults hold, so requests sealed under it open.
crypto::Bytes device_key();
// A fixed IV: the seeds must come out the same on every run of the generator.
crypto::Bytes fixed_iv();

// `plain` sealed as the controller application seals a request payload.
crypto::Bytes sealed(const crypto::Bytes& plain);

// A device's live settings and video-stream request store, at their defaults.
struct Device {
  Device();
  runtime::SettingsStore settings;
  runtime::SettingsStore video;
  runtime::Queue<std::string> info;
};

// Aborts with `what` when a target's own expectation fails, so libFuzzer keeps
// the input as a crash like any other.
void expect(bool holds, const char* what);

}  // namespace quorvane::fuzz
