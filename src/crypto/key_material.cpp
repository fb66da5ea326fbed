/*
 * Derives board-bound values from the Serial line of a cpuinfo text. The text is decoded from
 * UTF-8, its line ends are unified, and the last line starting "Serial" gives a 16-character
 * slice, which is encoded back to UTF-8. The sum of that serial's code points seeds MT19937 for
 * the IV bytes. The serial itself is the password for the key that the cipher object derives.
 */
#include "crypto/key_material.h"

#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/cpu_serial.h"

namespace quorvane::crypto {

namespace {

constexpr std::size_t SERIAL_BEGIN = 10;
constexpr std::size_t SERIAL_LENGTH = 16;

// Code points of UTF-8 text; nothing when the bytes are not UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> points;
  points.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t point = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
      point = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      // A lead byte of 110xxxxx takes one continuation byte, and the value must reach 0x80, so an
      // overlong two-byte form of an ASCII character is refused.
      extra = 1, point = lead & 0x1f, lowest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2, point = lead & 0x0f, lowest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      extra = 3, point = lead & 0x07, lowest = 0x10000;
    } else {
      return std::nullopt;
    }
    // The last continuation byte sits at i + extra, which must lie inside the text.
    if (extra > 0 && i + extra >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3f);
    }
    // Refuses overlong forms, values past the Unicode range and UTF-16 surrogate halves.
    if (point < lowest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
      return std::nullopt;
    points.push_back(point);
    i += extra + 1;
  }
  return points;
}

void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xc0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xe0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (point & 0x3f));
  }
}

// The text read the way a text-mode file reads: "\r\n" and a lone "\r" end a
// line like "\n" does, and arrive as "\n".
std::u32string with_universal_newlines(const std::vector<char32_t>& points) {
  std::u32string text;
  text.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U'\r') {
      text += U'\n';
      // A "\r\n" pair gives one "\n", because the "\n" after the "\r" is skipped.
      if (i + 1 < points.size() && points[i + 1] == U'\n') ++i;
    } else {
      text += points[i];
    }
  }
  return text;
}

}  // namespace

std::string get_cpu_serial_number_for_RPI() {
  std::optional<std::string> cpuinfo_text;
  try {
    // Any exception from the read counts as an unreadable file.
    cpuinfo_text = platform::read_cpuinfo_text();
  } catch (...) {
    cpuinfo_text.reset();
  }
  return get_cpu_serial_number_for_RPI(cpuinfo_text);
}

std::string get_cpu_serial_number_for_RPI(const std::optional<std::string>& cpuinfo_text) {
  if (!cpuinfo_text) return std::string(SERIAL_READ_ERROR_TEXT);
  // Text that does not decode is a failed read, as for the file itself.
  const auto points = code_points(*cpuinfo_text);
  if (!points) return std::string(SERIAL_READ_ERROR_TEXT);
  const std::u32string text = with_universal_newlines(*points);

  std::u32string cpuserial;
  bool found = false;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t newline = text.find(U'\n', begin);
    // Each line keeps its "\n", so a short slice can include it; a last line without one runs to
    // the end of the text.
    const std::size_t end = newline == std::u32string::npos ? text.size() : newline + 1;
    const std::u32string_view line(text.data() + begin, end - begin);
    if (line.substr(0, 6) == U"Serial") {
      // For a line of 14 characters, newline included, the slice is characters 10 to 13; a line of
      // 10 or fewer characters gives an empty serial.
      cpuserial =
          std::u32string(line.size() > SERIAL_BEGIN ? line.substr(SERIAL_BEGIN, SERIAL_LENGTH)
                                                    : std::u32string_view{});
      found = true;
    }
    begin = end;
  }
  // The flag, not an empty cpuserial, tells the two cases apart: a Serial line that is too short
  // still returns its empty slice.
  if (!found) return std::string(NO_SERIAL_TEXT);
  std::string serial;
  for (const char32_t point : cpuserial) append_utf8(serial, point);
  return serial;
}

std::uint64_t convert_cpu_serial_no_str_to_seed(const std::string& cpu_serial_no_str) {
  const auto points = code_points(cpu_serial_no_str);
  if (!points) throw std::invalid_argument("the serial text is not UTF-8");
  std::uint64_t cumm_int = 0;
  // Each code point is added once: "AB" gives 65 + 66 = 131. Order does not count, so texts with
  // the same characters share a seed.
  for (const char32_t this_c_int : *points) cumm_int += this_c_int;
  return cumm_int;
}

Bytes generate_random_bytes_from_seed_int(std::uint64_t seed_int, std::size_t length) {
  // Keeps the seed within 32 bits before it reaches the generator.
  if (seed_int > std::numeric_limits<std::uint32_t>::max())
    throw std::out_of_range("seed " + std::to_string(seed_int) + " above 4294967295");
  // The seed-from-one-integer initialisation of MT19937; its raw outputs are
  // the bytes, so every platform draws the same ones.
  std::mt19937 generator(static_cast<std::mt19937::result_type>(seed_int));
  Bytes random_bytes;
  // Each output adds four bytes, so up to three bytes beyond `length` are drawn before the resize
  // trims them.
  random_bytes.reserve(length + 3);
  while (random_bytes.size() < length) {
    const std::uint32_t output = static_cast<std::uint32_t>(generator());
    for (int shift = 0; shift < 32; shift += 8)
      random_bytes.push_back(static_cast<std::uint8_t>(output >> shift));
  }
  // With length 5, two outputs give eight bytes, and the first five are kept.
  random_bytes.resize(length);
  return random_bytes;
}

Bytes device_IV_bytes_from_serial(const std::string& cpu_serial_number_str) {
  return generate_random_bytes_from_seed_int(
      convert_cpu_serial_no_str_to_seed(cpu_serial_number_str), DEVICE_IV_LENGTH_IN_BYTES);
}

std::optional<Bytes> device_key_bytes_from_serial(const cAES_CBC_PKCS7& my_AES,
                                                  const Bytes& keyGen_salt_bytes,
                                                  const std::string& cpu_serial_number_str) {
  // The serial text is the password and the caller gives the salt; the result is whatever the
  // cipher object's derivation returns.
  return my_AES.gen_password_key_bytes_from_password_str(
      keyGen_salt_bytes, DEVICE_KEY_LENGTH_IN_BYTES, cpu_serial_number_str);
}

}  // namespace quorvane::crypto
