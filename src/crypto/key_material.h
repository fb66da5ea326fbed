#pragma once

// Key material bound to the board: the CPU serial text, its seed, the 16-byte
// device IV drawn from a generator seeded with it, and the 32-byte device key
// derived from it. The same board gives the same values at every start.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/cipher.h"

namespace quorvane::crypto {

// Serial texts of boards that report none, and of an unreadable cpuinfo.
inline constexpr std::string_view NO_SERIAL_TEXT = "0000000000000000";
inline constexpr std::string_view SERIAL_READ_ERROR_TEXT = "ERROR000000000";

inline constexpr std::size_t DEVICE_IV_LENGTH_IN_BYTES = 16;
inline constexpr std::int64_t DEVICE_KEY_LENGTH_IN_BYTES = 32;

// The serial text of this board, from platform::read_cpuinfo_text().
std::string get_cpu_serial_number_for_RPI();

// The serial text of a cpuinfo text (nothing: the file could not be read).
// Every line whose first six characters are "Serial" sets the text to the
// characters 10 to 25 of the line, line end included when the line is shorter;
// the last such line wins.
std::string get_cpu_serial_number_for_RPI(const std::optional<std::string>& cpuinfo_text);

// The sum of the text's Unicode code points. Throws std::invalid_argument for
// bytes that are not UTF-8.
std::uint64_t convert_cpu_serial_no_str_to_seed(const std::string& cpu_serial_no_str);

// `length` bytes of std::mt19937 seeded with `seed_int`: its raw 32-bit
// outputs, least significant byte first. Throws std::out_of_range for a seed
// above 4294967295.
Bytes generate_random_bytes_from_seed_int(std::uint64_t seed_int, std::size_t length);

// The device IV of a serial text: 16 seeded bytes.
Bytes device_IV_bytes_from_serial(const std::string& cpu_serial_number_str);

// The device key of a serial text: PBKDF2-HMAC-SHA1 under the salt, 32 bytes;
// nothing when the derivation fails.
std::optional<Bytes> device_key_bytes_from_serial(const cAES_CBC_PKCS7& my_AES,
                                                  const Bytes& keyGen_salt_bytes,
                                                  const std::string& cpu_serial_number_str);

}  // namespace quorvane::crypto
