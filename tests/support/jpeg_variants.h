#pragma once

// JPEG files as cameras, phones and broken copies leave them, made from a
// whole file an encoder wrote: for the tests of what counts as a whole file.

#include <cstddef>
#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string_view>
#include <vector>

namespace quorvane::testing {

using Bytes = std::vector<std::uint8_t>;

// The first `share` of the file, as a copy broken off leaves it.
inline Bytes cut(Bytes bytes, double share) {
  bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * share));
  return bytes;
}

inline Bytes inserted(Bytes bytes, std::size_t at, const Bytes& more) {
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  return bytes;
}

inline Bytes padded(const Bytes& bytes, std::uint8_t fill) {
  return inserted(bytes, bytes.size(), Bytes(64, fill));
}

// What a phone appends after the end marker (a trailer, a video).
inline Bytes trailed(const Bytes& bytes) {
  // A string_view, since the text starts with zero bytes.
  using namespace std::literals;
  constexpr std::string_view trailer =
      "\x00\x00\x00\x18"
      "ftypmp42 and more of a video"sv;
  return inserted(bytes, bytes.size(), {trailer.begin(), trailer.end()});
}

// An APP1 segment after the start marker holding a whole thumbnail JPEG of
// `picture`, end marker and all, as camera photos carry one.
inline Bytes with_thumbnail(const Bytes& bytes, const cv::Mat& picture) {
  cv::Mat small;
  cv::resize(picture, small, {16, 12});
  Bytes thumbnail;
  cv::imencode(".jpg", small, thumbnail);
  Bytes segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), thumbnail.begin(), thumbnail.end());
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length & 0xFF);
  return inserted(bytes, 2, segment);
}

// The offset of the segment with `marker`, walked by the segments' lengths
// from the start marker on: a whole file's header, as an encoder writes it.
inline std::size_t segment_at(const Bytes& jpeg, std::uint8_t marker) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at + 1] != marker)
    at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
  return at;
}

// A stray byte before the segment with `marker` (the scan by default), as
// some cameras and editors leave one: a decoder skips it with a warning.
inline Bytes with_stray_byte(const Bytes& jpeg, std::uint8_t marker = 0xDA) {
  return inserted(jpeg, segment_at(jpeg, marker), {0x00});
}

}  // namespace quorvane::testing
