/*
 * Reads an image's width and height from the first bytes of a JPEG, PNG or BMP file without
 * decoding it, trying the formats in that order. It returns nullopt when none of them matches.
 * Each reader checks the format's signature and that the bytes it reads lie within the span.
 */
#include "identification/image_header.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quorvane::identification {

namespace {

// Big-endian readers serve PNG and JPEG, little-endian readers serve BMP; callers must first check
// that the span holds the bytes read.
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (std::uint32_t{b[at + 1]} << 8);
}
// Going through int32 keeps the sign of BMP's signed fields; for example, four bytes of 0xFF give
// -1.
std::int64_t le32_signed(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t v = le16(b, at) | (le16(b, at + 2) << 16);
  return static_cast<std::int32_t>(v);
}

std::optional<HeaderSize> png_size(std::span<const std::uint8_t> b) {
  static constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P',  'N',  'G',
                                                            0x0D, 0x0A, 0x1A, 0x0A};
  // 24 bytes cover the signature, the chunk length, the IHDR type and the width and height at
  // offsets 16 and 20.
  if (b.size() < 24 || !std::equal(signature.begin(), signature.end(), b.begin())) return {};
  if (b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return {};
  return HeaderSize{be32(b, 16), be32(b, 20)};
}

std::optional<HeaderSize> bmp_size(std::span<const std::uint8_t> b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return {};
  const std::int64_t dib_size = le32_signed(b, 14);
  // A 12-byte header stores 16-bit width and height at offsets 18 and 20; other header sizes store
  // signed 32-bit values at 18 and 22, all within the 26 bytes checked above.
  if (dib_size == 12) return HeaderSize{le16(b, 18), le16(b, 20)};
  // A negative height marks rows stored top first.
  return HeaderSize{std::llabs(le32_signed(b, 18)), std::llabs(le32_signed(b, 22))};
}

bool is_frame_marker(std::uint8_t m) {
  // 0xC4, 0xC8 and 0xCC lie in the range but do not start a frame header.
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::optional<HeaderSize> jpeg_size(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return {};
  std::size_t at = 2;
  while (at + 1 < b.size()) {
    if (b[at] != 0xFF) return {};
    while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return {};
    const std::uint8_t marker = b[at++];
    // These markers carry no length field and are stepped over.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    // Reaching end of image or start of scan before a frame header means no size can be found.
    if (marker == 0xD9 || marker == 0xDA || at + 2 > b.size()) return {};
    const std::uint32_t length = be16(b, at);
    if (length < 2) return {};
    if (is_frame_marker(marker)) {
      if (at + 7 > b.size()) return {};
      // After the two length bytes come precision (1 byte), height (2) and width (2), so height
      // sits at at+3 and width at at+5; width is returned first.
      return HeaderSize{be16(b, at + 5), be16(b, at + 3)};
    }
    // The length counts its own two bytes, so this lands on the next marker.
    at += length;
  }
  return {};
}

}  // namespace

std::optional<HeaderSize> image_size_from_header(std::span<const std::uint8_t> file_bytes) {
  if (auto size = jpeg_size(file_bytes)) return size;
  if (auto size = png_size(file_bytes)) return size;
  return bmp_size(file_bytes);
}

}  // namespace quorvane::identification
