/*
 * Checks two text filters: shown writes each control character as a backslash-x escape with two
 * upper-case hex digits and leaves other bytes, UTF-8 included, as they are, while shown_error
 * also drops the whitespace the text ends in.
 */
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

TEST(ShownText, AnErrorTextLosesTheWhitespaceItEndsIn) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"cannot open\n", "cannot open"},
      {"OpenCV(4.6) x.cpp:1: error: (-215) a\nb in function 'f'\r\n \t",
       "OpenCV(4.6) x.cpp:1: error: (-215) a\\x0Ab in function 'f'"},
      {"\x1B[2J gone \n", "\\x1B[2J gone"},
      {"  kept in front", "  kept in front"},
      {"\n\r ", ""},
      {"", ""},
  };
  // The failure report passes the case's text through shown, so a line break or escape in it
  // cannot split the report line.
  for (const Case& c : cases) EXPECT_EQ(shown_error(c.text), c.shown) << shown(c.text);
  // A name keeps what it ends in.
  EXPECT_EQ(shown("photo.png "), "photo.png ");
}

}  // namespace
}  // namespace quorvane::runtime
