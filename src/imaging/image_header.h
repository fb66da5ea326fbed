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

// Whether a JPEG file holds its end-of-image marker after its first scan. A
// JPEG cut short still decodes, to the part that was read, with no more than
// a warning: only the missing marker shows it. Data after the marker (a
// camera's trailer, a phone's appended video) is no fault, nor are stray
// bytes between header segments, which a decoder skips; an end marker before
// the first scan (a thumbnail's) does not count.
bool jpeg_has_end(std::span<const std::uint8_t> file);

// Whether the file starts as a JPEG and lacks its end marker (jpeg_has_end):
// a JPEG cut short, which decodes all the same.
bool jpeg_cut_short(std::span<const std::uint8_t> file);

}  // namespace quorvane::imaging
