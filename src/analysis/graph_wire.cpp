/*
 * Reads and writes the protocol buffer wire format by hand. Reader::next takes one tagged field at
 * a time off the front of its remaining view, leaving bytes fields as views into that same data,
 * and Writer appends encoded fields to its own string. Writer::field re-encodes a Field as Reader
 * produced it, which lets a caller copy fields through without understanding them. Truncated or
 * malformed input surfaces as FormatError.
 */
#include "analysis/graph_wire.h"

#include <bit>

namespace quorvane::analysis::wire {

namespace {

// Little-endian: byte i lands at bits 8i, so bytes 01 02 00 00 give 0x0201 = 513; `data` is
// advanced past the field.
std::uint64_t take_fixed(std::string_view& data, std::size_t size) {
  if (data.size() < size) throw FormatError("message ends inside a fixed-size field");
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  data.remove_prefix(size);
  return value;
}

}  // namespace

// Seven bits per byte, lowest group first, the high bit meaning another byte follows: bytes 0xAC
// 0x02 give 0x2C + (2 << 7) = 300; `data` is advanced past the varint.
std::uint64_t take_varint(std::string_view& data) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (data.empty()) throw FormatError("message ends inside a varint");
    const auto byte = static_cast<unsigned char>(data.front());
    data.remove_prefix(1);
    // The tenth byte may hold only the top bit of a 64-bit value.
    if (i == 9 && byte > 1) throw FormatError("varint longer than 64 bits");
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  throw FormatError("varint longer than 10 bytes");
}

bool Reader::next(Field& field) {
  if (rest_.empty()) return false;
  const std::uint64_t key = take_varint(rest_);
  // The low three bits of the key are the wire type and the rest the field number: key 0x0A is
  // field 1 of type 2.
  const std::uint64_t number = key >> 3;
  // Field numbers run from 1 to 2^29 - 1.
  if (number == 0 || number > 0x1fffffff) throw FormatError("invalid field number");
  // Reset so a value or bytes left from the previous field never carries into this one.
  field = Field{};
  field.number = static_cast<std::uint32_t>(number);
  switch (key & 7) {
    case 0:
      field.type = WireType::varint;
      field.value = take_varint(rest_);
      break;
    case 1:
      field.type = WireType::fixed64;
      field.value = take_fixed(rest_, 8);
      break;
    case 2: {
      field.type = WireType::bytes;
      const std::uint64_t length = take_varint(rest_);
      // The length is checked against what remains before slicing, so a corrupt length fails here
      // instead of reading past the data.
      if (length > rest_.size()) throw FormatError("length-delimited field runs past the end");
      field.bytes = rest_.substr(0, static_cast<std::size_t>(length));
      rest_.remove_prefix(static_cast<std::size_t>(length));
      break;
    }
    case 5:
      field.type = WireType::fixed32;
      field.value = take_fixed(rest_, 4);
      break;
    // Group types 3 and 4, and the undefined types 6 and 7, end the read here.
    default: throw FormatError("unsupported wire type " + std::to_string(key & 7));
  }
  return true;
}

std::vector<std::int64_t> unpack_varints(std::string_view payload) {
  std::vector<std::int64_t> values;
  while (!payload.empty()) values.push_back(static_cast<std::int64_t>(take_varint(payload)));
  return values;
}

std::vector<float> unpack_floats(std::string_view payload) {
  if (payload.size() % 4 != 0) throw FormatError("packed floats of a length not a multiple of 4");
  std::vector<float> values;
  values.reserve(payload.size() / 4);
  while (!payload.empty())
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(take_fixed(payload, 4))));
  return values;
}

// Emits seven bits at a time with the continuation bit set until the rest fits in one byte: 300
// gives 0xAC then 0x02.
void Writer::raw_varint(std::uint64_t value) {
  while (value >= 0x80) {
    out_.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<char>(value));
}

void Writer::tag(std::uint32_t number, WireType type) {
  raw_varint((static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(type));
}

void Writer::varint(std::uint32_t number, std::uint64_t value) {
  tag(number, WireType::varint);
  raw_varint(value);
}

void Writer::bytes(std::uint32_t number, std::string_view payload) {
  tag(number, WireType::bytes);
  // Length prefix, then the payload copied in, so the caller's view need not outlive the call.
  raw_varint(payload.size());
  out_.append(payload);
}

void Writer::fixed32(std::uint32_t number, std::uint32_t bits) {
  tag(number, WireType::fixed32);
  // Least significant byte first, the order take_fixed reads.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

void Writer::float_value(std::uint32_t number, float value) {
  fixed32(number, std::bit_cast<std::uint32_t>(value));
}

void Writer::packed_varints(std::uint32_t number, std::span<const std::int64_t> values) {
  Writer inner;
  // The unsigned cast makes a negative value a ten-byte varint, which unpack_varints casts back to
  // the same negative number.
  for (std::int64_t v : values) inner.raw_varint(static_cast<std::uint64_t>(v));
  bytes(number, inner.data());
}

void Writer::packed_floats(std::uint32_t number, std::span<const float> values) {
  std::string payload;
  payload.reserve(values.size() * 4);
  for (float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  bytes(number, payload);
}

void Writer::field(const Field& field) {
  switch (field.type) {
    case WireType::varint: varint(field.number, field.value); break;
    case WireType::bytes: bytes(field.number, field.bytes); break;
    case WireType::fixed32: fixed32(field.number, static_cast<std::uint32_t>(field.value)); break;
    case WireType::fixed64:
      tag(field.number, WireType::fixed64);
      // The eight bytes go out least significant first, the order take_fixed reads for fixed64
      // fields.
      for (int i = 0; i < 8; ++i)
        out_.push_back(static_cast<char>((field.value >> (8 * i)) & 0xff));
      break;
  }
}

}  // namespace quorvane::analysis::wire
