#pragma once

// The pixel size an encoded image states in its header, read without decoding
// it: a few hundred bytes of a compressed file can state an image of
// gigabytes, so a size limit must be applied before the decoder allocates it.

#include <cstdint>
#include <optional>
#include <span>

namespace quorvane::imaging {

struct HeaderSize {
  std::int64_t height = 0;
  std::int64_t width = 0;
};

// The size stated by a JPEG, PNG, BMP, WebP, TIFF or PNM (PBM, PGM, PPM, PAM)
// file; nothing for any other format or a header cut short (a JPEG without a
// frame header before its first scan included).
std::optional<HeaderSize> image_size_from_header(std::span<const std::uint8_t> file);

}  // namespace quorvane::imaging
