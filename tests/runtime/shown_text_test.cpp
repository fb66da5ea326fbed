#include "runtime/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::runtime {
namespace {

TEST(ShownText, ControlCharactersAreWrittenOut) {
  EXPECT_EQ(shown("a\nb\x7f"
                  "c\t"),
            "a\\x0Ab\\x7Fc\\x09");
  EXPECT_EQ(shown("plain/ünïcode.png"), "plain/ünïcode.png");
  EXPECT_TRUE(has_control_characters(std::string("a\0b", 3)));
  EXPECT_FALSE(has_control_characters("anna smith"));
}

}  // namespace
}  // namespace quorvane::runtime
