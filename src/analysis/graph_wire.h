#pragma once

// The protocol-buffer wire format, as far as frozen graph files need it: a
// reader that walks the fields of one message and a writer that appends them.
// Only the encoding is known here; which field means what is the caller's.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::analysis::wire {

// Bytes that are not a well-formed message: truncated, overlong or of a kind
// graph files never use (groups).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::varint;
  std::uint64_t value = 0;  // varint value, or the raw bits of a fixed32/fixed64
  std::string_view bytes;   // payload of a length-delimited field; views the reader's input
};

class Reader {
 public:
  explicit Reader(std::string_view message) : rest_(message) {}
  // Reads the next field into `field`; false at the end of the message.
  bool next(Field& field);

 private:
  std::string_view rest_;
};

// Takes one varint off the front of `data`.
std::uint64_t take_varint(std::string_view& data);
// The values of a packed repeated field.
std::vector<std::int64_t> unpack_varints(std::string_view payload);
std::vector<float> unpack_floats(std::string_view payload);

class Writer {
 public:
  void varint(std::uint32_t number, std::uint64_t value);
  // int64 fields carry negative values in two's complement, ten bytes long.
  void int64(std::uint32_t number, std::int64_t value) {
    varint(number, static_cast<std::uint64_t>(value));
  }
  void bytes(std::uint32_t number, std::string_view payload);
  void fixed32(std::uint32_t number, std::uint32_t bits);
  void float_value(std::uint32_t number, float value);
  void packed_varints(std::uint32_t number, std::span<const std::int64_t> values);
  void packed_floats(std::uint32_t number, std::span<const float> values);
  // A field copied as read, so fields the caller does not know survive a rewrite.
  void field(const Field& field);

  const std::string& data() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void tag(std::uint32_t number, WireType type);
  void raw_varint(std::uint64_t value);
  std::string out_;
};

}  // namespace quorvane::analysis::wire
