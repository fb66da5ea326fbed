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

}  // namespace
}  // namespace quorvane::crypto
