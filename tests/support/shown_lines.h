#pragma once

// Checks for information lines that carry text from outside: the text is
// there, escaped, and the line is still one line.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The texts from outside a line carries, as the test knows them.
struct KnownTexts {
  std::vector<std::string> names{};        // shown whole (runtime::shown)
  std::vector<std::string> error_texts{};  // shown trimmed (runtime::shown_error)
};

// The names and each part of them as a path: a line may name a file or a
// folder of a path alone, as an ID folder's name.
inline KnownTexts with_path_parts(const std::vector<std::string>& names) {
  KnownTexts known{.names = names};
  for (const std::string& name : names)
    for (const std::filesystem::path& part : std::filesystem::path(name))
      known.names.push_back(part.string());
  return known;
}

// Whether `line` holds no raw control character and no shown line break but
// those inside the known texts it carries. An error text shown with its final
// line break leaves that break outside its trimmed form, so it is caught
// whatever follows it.
inline ::testing::AssertionResult one_line(const std::string& line, const KnownTexts& known) {
  if (runtime::has_control_characters(line))
    return ::testing::AssertionFailure() << "a raw control character in " << runtime::shown(line);
  std::string rest = line;
  // Error texts first: a name may stand inside one (a file system error).
  std::vector<std::string> shown_texts;
  for (const std::string& text : known.error_texts)
    shown_texts.push_back(runtime::shown_error(text));
  for (const std::string& name : known.names) shown_texts.push_back(runtime::shown(name));
  for (const std::string& text : shown_texts) {
    if (text.empty()) continue;
    // A stand-in that cannot join what is around it into a shown line break.
    for (auto at = rest.find(text); at != std::string::npos; at = rest.find(text, at + 1))
      rest.replace(at, text.size(), "_");
  }
  for (const std::string_view end : {"\\x0A", "\\x0D"})
    if (rest.find(end) != std::string::npos)
      return ::testing::AssertionFailure()
             << "a shown line break outside the known texts in " << line;
  return ::testing::AssertionSuccess();
}

// The same check for a line whose texts the test does not know (an OpenCV
// error text): a shown line break counts as an error text's final one, left
// untrimmed, when the line ends there or its own text goes on with one of
// ". ; , : ) ]" ("...: <text>\x0A; kept as ..."). That is a guess: it takes a
// name whose own line break comes before such a character ("data\x0A.dat")
// for a fault, and misses an untrimmed break followed by anything else ("...:
// <text>\x0A kept as"). Use the form above where the texts are known.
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
