#include "imaging/image_header.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::imaging {

namespace {

using File = std::span<const std::uint8_t>;

bool starts_with(File file, std::string_view magic, std::size_t at = 0) {
  if (file.size() < at + magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (file[at + i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

std::uint32_t big_endian(File file, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | file[at + i];
  return value;
}

std::uint32_t little_endian(File file, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | file[at + i];
  return value;
}

// The offset of the first segment from `at` on whose marker is a frame
// header, a scan or the image's end: what comes after a scan is compressed
// data, which read on as markers could state anything. Bytes between
// segments that start no marker are skipped to the next one, as a decoder
// skips them: some cameras and editors leave a stray byte there in a whole
// file. Nothing when the segments end or a length breaks first.
std::optional<std::size_t> frame_scan_or_end(File file, std::size_t at) {
  while (at + 4 <= file.size()) {
    const std::uint8_t marker = file[at + 1];
    // A stray byte, a fill byte before a marker, or 0xFF 0x00, which is none.
    if (file[at] != 0xFF || marker == 0xFF || marker == 0x00) {
      ++at;
      continue;
    }
    // Markers without a length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return at;
    const std::uint32_t length = big_endian(file, at + 2, 2);
    if (length < 2) return std::nullopt;
    const bool start_of_frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (start_of_frame) return at;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<HeaderSize> jpeg_size(File file) {
  // A scan or the image's end before any frame header states no size.
  const std::optional<std::size_t> at = frame_scan_or_end(file, 2);
  if (!at || file[*at + 1] == 0xD9 || file[*at + 1] == 0xDA || *at + 9 > file.size())
    return std::nullopt;
  return HeaderSize{big_endian(file, *at + 5, 2), big_endian(file, *at + 7, 2)};
}

// The offset just past the first scan's header; nothing when the image ends,
// or its segments end or break, before it.
std::optional<std::size_t> first_scan_data(File file) {
  std::optional<std::size_t> at = frame_scan_or_end(file, 2);
  while (at && file[*at + 1] != 0xD9) {
    const std::uint32_t length = big_endian(file, *at + 2, 2);
    if (length < 2) return std::nullopt;
    if (file[*at + 1] == 0xDA) return *at + 2 + length;
    at = frame_scan_or_end(file, *at + 2 + length);  // past a frame header
  }
  return std::nullopt;
}

std::optional<HeaderSize> png_size(File file) {
  if (file.size() < 24 || !starts_with(file, "IHDR", 12)) return std::nullopt;
  return HeaderSize{big_endian(file, 20, 4), big_endian(file, 16, 4)};
}

std::optional<HeaderSize> bmp_size(File file) {
  if (file.size() < 26) return std::nullopt;
  if (little_endian(file, 14, 4) == 12)  // the OS/2 header: 16-bit sides
    return HeaderSize{little_endian(file, 20, 2), little_endian(file, 18, 2)};
  const auto width = static_cast<std::int32_t>(little_endian(file, 18, 4));
  const auto height = static_cast<std::int32_t>(little_endian(file, 22, 4));
  // A negative height means rows stored top down.
  return HeaderSize{std::llabs(height), std::llabs(width)};
}

std::optional<HeaderSize> webp_size(File file) {
  if (file.size() < 30) return std::nullopt;
  if (starts_with(file, "VP8 ", 12)) {
    if (file[23] != 0x9D || file[24] != 0x01 || file[25] != 0x2A) return std::nullopt;
    return HeaderSize{little_endian(file, 28, 2) & 0x3FFF, little_endian(file, 26, 2) & 0x3FFF};
  }
  if (starts_with(file, "VP8L", 12)) {
    if (file[20] != 0x2F) return std::nullopt;
    const std::uint32_t bits = little_endian(file, 21, 4);
    return HeaderSize{((bits >> 14) & 0x3FFF) + 1, (bits & 0x3FFF) + 1};
  }
  if (starts_with(file, "VP8X", 12))
    return HeaderSize{little_endian(file, 27, 3) + 1, little_endian(file, 24, 3) + 1};
  return std::nullopt;
}

std::optional<HeaderSize> tiff_size(File file) {
  const bool little = starts_with(file, std::string_view("II*\0", 4));
  if (!little && !starts_with(file, std::string_view("MM\0*", 4))) return std::nullopt;
  const auto read = [&](std::size_t at, std::size_t width) {
    return little ? little_endian(file, at, width) : big_endian(file, at, width);
  };
  if (file.size() < 8) return std::nullopt;
  const std::size_t directory = read(4, 4);
  if (directory + 2 > file.size()) return std::nullopt;
  const std::size_t entries = read(directory, 2);
  std::optional<std::int64_t> width, height;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if (entry + 12 > file.size()) return std::nullopt;
    const std::uint32_t tag = read(entry, 2);
    const std::uint32_t type = read(entry + 2, 2);
    if (tag != 256 && tag != 257) continue;
    // A SHORT value sits in the first two bytes of the value field.
    const std::int64_t value = type == 3 ? read(entry + 8, 2) : read(entry + 8, 4);
    (tag == 256 ? width : height) = value;
  }
  if (!width || !height) return std::nullopt;
  return HeaderSize{*height, *width};
}

// The header fields of a PBM, PGM or PPM file: blank-separated numbers, with
// comments from "#" to the line end.
std::optional<HeaderSize> pnm_size(File file) {
  std::size_t at = 2;
  std::int64_t numbers[2] = {};
  for (std::int64_t& number : numbers) {
    while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
      if (file[at] == '#')
        while (at < file.size() && file[at] != '\n') ++at;
      else
        ++at;
    }
    if (at >= file.size() || !std::isdigit(file[at])) return std::nullopt;
    while (at < file.size() && std::isdigit(file[at])) {
      number = number * 10 + (file[at++] - '0');
      if (number > (std::int64_t{1} << 40)) return std::nullopt;
    }
  }
  return HeaderSize{numbers[1], numbers[0]};
}

// A PAM header: lines "WIDTH n" and "HEIGHT n" before "ENDHDR".
std::optional<HeaderSize> pam_size(File file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()),
                              std::min<std::size_t>(file.size(), 4096));
  std::optional<std::int64_t> width, height;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("ENDHDR")) break;
    for (auto [name, field] : {std::pair{std::string_view("WIDTH "), &width},
                               std::pair{std::string_view("HEIGHT "), &height}}) {
      if (!line.starts_with(name)) continue;
      const std::string digits(line.substr(name.size(), 12));
      char* rest = nullptr;
      const long long value = std::strtoll(digits.c_str(), &rest, 10);
      if (rest != digits.c_str()) *field = value;
    }
  }
  if (!width || !height) return std::nullopt;
  return HeaderSize{*height, *width};
}

}  // namespace

std::optional<HeaderSize> image_size_from_header(std::span<const std::uint8_t> file) {
  if (starts_with(file, "\xFF\xD8")) return jpeg_size(file);
  if (starts_with(file, "\x89PNG\r\n\x1A\n")) return png_size(file);
  if (starts_with(file, "BM")) return bmp_size(file);
  if (starts_with(file, "RIFF") && starts_with(file, "WEBP", 8)) return webp_size(file);
  if (file.size() >= 2 && file[0] == 'P') {
    if (file[1] >= '1' && file[1] <= '6') return pnm_size(file);
    if (file[1] == '7') return pam_size(file);
  }
  return tiff_size(file);
}

bool jpeg_has_end(File file) {
  if (!starts_with(file, "\xFF\xD8")) return false;
  const std::optional<std::size_t> data = first_scan_data(file);
  if (!data || *data > file.size()) return false;
  // In the compressed data a 0xFF byte is followed by 0x00 or a restart
  // marker, and between the scans of a progressive JPEG by table and scan
  // markers: the pair FF D9 is the end marker wherever it shows.
  for (std::size_t at = *data; at + 1 < file.size(); ++at)
    if (file[at] == 0xFF && file[at + 1] == 0xD9) return true;
  return false;
}

bool jpeg_cut_short(File file) {
  return file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8 && !jpeg_has_end(file);
}

}  // namespace quorvane::imaging
