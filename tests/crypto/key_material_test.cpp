/*
 * Tests how per-device key material is derived from the board. The serial text is pulled from the
 * cpuinfo text, and its code points are summed into a seed. That seed drives MT19937 to produce
 * the IV bytes, while the serial itself goes through PBKDF2 with a built-in salt to produce the
 * key. Each stage is checked on its own with fixed inputs, then end to end for known serials.
 */
#include "crypto/key_material.h"

#include <gtest/gtest.h>

#include "crypto/secrets.h"
#include "platform/cpu_serial.h"
#include "support/hex.h"

namespace quorvane::crypto {
namespace {

using testing::from_hex;
using testing::to_hex;

// The cases fit one rule: take the last line that starts with "Serial" and keep at most 16
// characters from character 10 on, line end included when the line is shorter, with a carriage
// return dropped. No such line gives the zero text, and unreadable or non-UTF-8 text gives the
// error text.
TEST(CpuSerialTest, SerialTextAsTheCpuinfoLinesGiveIt) {
  const struct {
    const char* name;
    std::optional<std::string> cpuinfo;
    std::string serial;
  } cases[] = {
      {"raspberry pi",
       "processor\t: 0\nHardware\t: BCM2835\nSerial\t\t: 10000000f3b2a1c9\nModel\t: Pi\n",
       "10000000f3b2a1c9"},
      {"last line without line end", "Hardware\t: BCM2835\nSerial\t\t: 10000000f3b2a1c9",
       "10000000f3b2a1c9"},
      {"no serial line", "processor\t: 0\nHardware\t: BCM2835\n", "0000000000000000"},
      {"empty text", "", "0000000000000000"},
      {"unreadable file", std::nullopt, "ERROR000000000"},
      {"last serial line wins", "Serial\t\t: 1111111111111111\nSerial\t\t: 2222222222222222\n",
       "2222222222222222"},
      {"short value keeps the line end", "Serial\t\t: 12345678\nModel\t: Pi\n", "12345678\n"},
      {"longer value is cut at 16", "Serial\t\t: 0123456789abcdefXYZ\n", "0123456789abcdef"},
      {"other letters after Serial", "SerialNo: 0123456789abcdef\n", "0123456789abcdef"},
      {"line shorter than the label", "Serial\n", ""},
      {"label not at the line start", " Serial\t\t: 10000000f3b2a1c9\n", "0000000000000000"},
      {"windows line ends", "Serial\t\t: 12345678\r\nModel\t: Pi\r\n", "12345678\n"},
      {"non-ascii characters count once",
       "Serial\t\t: \xc3\xa4"
       "23456789abcdef0\n",
       "\xc3\xa4"
       "23456789abcdef0"},
      {"text that is not utf-8",
       "Serial\t\t: \xff"
       "0000000f3b2a1c9\n",
       "ERROR000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_cpu_serial_number_for_RPI(c.cpuinfo), c.serial);
  }
}

TEST(CpuSerialTest, BoardSerialIsReadFromThePlatformAndStable) {
  // The no-argument call reads the platform's cpuinfo itself. It must match the result of passing
  // that text in, and repeated calls must agree.
  const std::string serial = get_cpu_serial_number_for_RPI();
  EXPECT_EQ(serial, get_cpu_serial_number_for_RPI(platform::read_cpuinfo_text()));
  EXPECT_EQ(serial, get_cpu_serial_number_for_RPI());
}

TEST(SeedTest, SeedIsTheSumOfCodePoints) {
  // Each seed is the sum of the code points: "abc" is 97 + 98 + 99 = 294, and "ERROR000000000" is
  // 69 + 82 + 82 + 79 + 82 + 9 × 48 = 826.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"abc", 294},
      {"", 0},
      {"10000000f3b2a1c9", 988},
      {"0000000000000000", 768},
      {"ERROR000000000", 826},
      {"\xc3\xa4", 0xe4},  // one character, not two bytes
  };
  for (const auto& [text, seed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(convert_cpu_serial_no_str_to_seed(text), seed);
  }
  // A lone 0xff byte is not valid UTF-8, so it has no code point and the call throws.
  EXPECT_THROW(convert_cpu_serial_no_str_to_seed("\xff"), std::invalid_argument);
}

// Rebuilds a 32-bit word from four bytes, least significant first, so the byte stream can be
// compared with known MT19937 outputs.
std::uint32_t little_endian_word(const Bytes& bytes, std::size_t offset) {
  return std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
         (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
}

TEST(SeededBytesTest, BytesAreTheRawMt19937OutputsLeastSignificantFirst) {
  // 3499211612 is MT19937's first output for seed 5489, and 4123659995 its
  // 10000th, as the C++ standard and the algorithm's authors publish them.
  EXPECT_EQ(little_endian_word(generate_random_bytes_from_seed_int(5489, 4), 0), 3499211612u);
  // Word 10000 starts at byte 9999 × 4 = 39996, which makes it the last four of the 40000 bytes.
  EXPECT_EQ(little_endian_word(generate_random_bytes_from_seed_int(5489, 40000), 39996),
            4123659995u);
  // Seed 294 ("abc"): outputs 2869147098 (0xab03b5da) and 1558248213 (0x5ce0fb15)
  // from the reference implementation; 5 bytes are the first output and the
  // low byte of the second.
  EXPECT_EQ(to_hex(generate_random_bytes_from_seed_int(294, 5)), "dab503ab15");
  // Asking for zero bytes gives an empty result. The same seed always repeats its bytes, and a
  // neighbouring seed gives different ones.
  EXPECT_TRUE(generate_random_bytes_from_seed_int(294, 0).empty());
  EXPECT_EQ(generate_random_bytes_from_seed_int(294, 16),
            generate_random_bytes_from_seed_int(294, 16));
  EXPECT_NE(generate_random_bytes_from_seed_int(294, 16),
            generate_random_bytes_from_seed_int(295, 16));
  EXPECT_EQ(generate_random_bytes_from_seed_int(4294967295u, 7).size(), 7u);
  // Seeds must fit in 32 bits: 4294967295 is the largest accepted, and one more is out of range.
  EXPECT_THROW(generate_random_bytes_from_seed_int(4294967296u, 16), std::out_of_range);
}

// IVs from the reference MT19937 (init_genrand, genrand_int32) seeded with the
// code-point sum; keys computed with
//   openssl kdf -keylen 32 -kdfopt pass:<serial> -kdfopt salt:<default salt>
//       -kdfopt iter:100000 -kdfopt digest:SHA1 PBKDF2
TEST(DeviceKeyMaterialTest, IvAndKeyOfFixedSerialTexts) {
  const struct {
    const char* serial;
    const char* iv_hex;
    const char* key_hex;
  } cases[] = {
      {"10000000f3b2a1c9", "f9b1ca6567f1af0e63aec2f87f4ba21f",
       "85b2a4f89f1ccd647941b6e03eb408aacc607a10336a2c208327f51b0a64e623"},
      {"0000000000000000", "7e90fb9cbd6d2aa7c40078b5e6e2b258",
       "453a7b8bd1891f98b9d7797a90adef03766f0d9baeb46c811d536f0e5f91e33e"},
  };
  const cAES_CBC_PKCS7 aes;
  const BuiltinSecrets secrets;
  // The built-in salt must be 40 bytes, or every derived key below would change.
  ASSERT_EQ(keyGen_salt_bytes(secrets).size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(to_hex(device_IV_bytes_from_serial(c.serial)), c.iv_hex);
    const auto key = device_key_bytes_from_serial(aes, keyGen_salt_bytes(secrets), c.serial);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(to_hex(*key), c.key_hex);
  }
  // Even the error text from an unreadable cpuinfo yields a fixed IV, here from seed 826.
  EXPECT_EQ(to_hex(device_IV_bytes_from_serial("ERROR000000000")),
            "31f436ffcd86b61a5256787a0b301347");
}

}  // namespace
}  // namespace quorvane::crypto
