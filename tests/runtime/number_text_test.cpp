/*
 * Checks float_text's number forms and quoted_text's choice of quote.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::runtime {
namespace {

TEST(FloatText, ReadsLikeTheServiceMessages) {
  // Whole values keep ".0". Exponent form, with a sign and two digits, starts below 1e-4 and at
  // 1e16.
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {95.25, "95.25"},
      {0.1, "0.1"},
      {1e-4, "0.0001"},
      {1e-5, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(float_text(value), expected) << expected;
}

TEST(QuotedText, PicksTheQuote) {
  // Single quotes are used unless the text holds a single quote and no double one. With both
  // kinds, single quotes are used and the inner one is escaped.
  EXPECT_EQ(quoted_text("abc"), "'abc'");
  EXPECT_EQ(quoted_text("This face's bbox :"), "\"This face's bbox :\"");
  EXPECT_EQ(quoted_text("it's \"x\""), "'it\\'s \"x\"'");
}

}  // namespace
}  // namespace quorvane::runtime
