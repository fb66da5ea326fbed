#pragma once

// The pixel size of a JPEG, PNG or BMP file read from its header alone, so an
// image too large to decode safely can be refused before it is decoded.

#include <cstdint>
#include <optional>
#include <span>

namespace quorvane::identification {

struct HeaderSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Nothing when the bytes do not start a JPEG, PNG or BMP file whose size
// they state (a JPEG without a frame header before its scan included).
std::optional<HeaderSize> image_size_from_header(std::span<const std::uint8_t> file_bytes);

}  // namespace quorvane::identification
