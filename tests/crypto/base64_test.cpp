#include "crypto/base64.h"

#include <gtest/gtest.h>

namespace quorvane::crypto {
namespace {

// RFC 4648's vectors, then bytes that use the last two letters of the alphabet.
TEST(Base64, EncodesInOneLineWithPadding) {
  const struct {
    Bytes in;
    std::string out;
  } cases[] = {
      {bytes_of(""), ""},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg=="},
      {bytes_of("fooba"), "Zm9vYmE="},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {Bytes{0xFB, 0xEF, 0xFF}, "++//"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << text_of(c.in);
}

TEST(Base64, LongInputHasNoLineBreaks) {
  const std::string text = base64_encode(Bytes(3000, 0xAB));
  EXPECT_EQ(text.size(), 4000u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(Base64, DecodesLenientlyAsVerificationClientsSendIt) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9v\nYmFy\r\n", "foobar"},  // line breaks are skipped
      {"Zm 9v!Ym*Fy", "foobar"},     // so is everything outside the alphabet
      {"Zm9vYg==Zm9v", "foob"},      // the first complete pad sequence ends the text
      {"Zm9vY=g==", "foob"},         // a pad after one digit of a group is skipped
      {"Zm9vYm=E=", "fooba"},        // a pad that cannot complete its group too
      {"Zm9vYg=\n=", "foob"},
      {"", ""},
      {"====", ""},
      {"++//", "\xFB\xEF\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(base64_decode_lenient(c.in)), c.out) << c.in;
}

TEST(Base64, AnIncompleteLastGroupFails) {
  for (const char* text : {"Z", "Zm9vY", "Zm9vYg", "Zm9vYmE", "Zm9vYg="})
    EXPECT_THROW(base64_decode_lenient(text), std::invalid_argument) << text;
}

TEST(Base64, DecodingTakesBackWhatEncodingGave) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64_decode_lenient(base64_encode(all)), all);
}

}  // namespace
}  // namespace quorvane::crypto
