#pragma once

// Checks for information lines that carry text from outside: the text is
// there, escaped, and the line is still one line.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/shown_text.h"

namespace quorvane::testing {

// An error text as a library may throw it: a control character inside and
// a line break at the end, as OpenCV's texts have.
inline const std::string error_text = "bad\x1B[2J\nrun\n";

// Whether `line` holds `error_text` escaped and without its final line break.
inline ::testing::AssertionResult shows_error_text(const std::string& line) {
  const std::string shown = "bad\\x1B[2J\\x0Arun";
  const auto at = line.find(shown);
  if (runtime::has_control_characters(line))
    return ::testing::AssertionFailure() << "a raw control character in " << runtime::shown(line);
  if (at == std::string::npos)
    return ::testing::AssertionFailure() << "no shown error text in " << line;
  if (line.compare(at + shown.size(), 4, "\\x0A") == 0)
    return ::testing::AssertionFailure() << "the final line break shown in " << line;
  return ::testing::AssertionSuccess();
}

// Whether `line` holds no raw control character and no shown line break
// where an error text it carries ends: at the end of the line, or where the
// line's own text goes on after it ("...: <text>\x0A; kept as ...").
inline ::testing::AssertionResult one_line(const std::string& line) {
  if (runtime::has_control_characters(line))
    return ::testing::AssertionFailure() << "a raw control character in " << runtime::shown(line);
  for (const std::string_view end : {"\\x0A", "\\x0D"})
    for (auto at = line.find(end); at != std::string::npos; at = line.find(end, at + 1)) {
      const auto next = at + end.size();
      if (next == line.size() || std::string_view(".;,:)]").find(line[next]) != std::string::npos)
        return ::testing::AssertionFailure()
               << "an error text's final line break shown in " << line;
    }
  return ::testing::AssertionSuccess();
}

// Whether `line` holds `name` shown and no raw control character.
inline ::testing::AssertionResult shows_name(const std::string& line, const std::string& name) {
  if (runtime::has_control_characters(line))
    return ::testing::AssertionFailure() << "a raw control character in " << runtime::shown(line);
  if (line.find(runtime::shown(name)) == std::string::npos)
    return ::testing::AssertionFailure() << runtime::shown(name) << " not in " << line;
  return ::testing::AssertionSuccess();
}

}  // namespace quorvane::testing
