#pragma once

// Reading what a test's service wrote: whole files, their lines, and the
// message of a time-stamped log line.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// The bytes of a file, as text; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The message after a "dd/mm/YYYY HH:MM:SS:  " stamp, or nothing without one.
inline std::optional<std::string> after_stamp(const std::string& line) {
  const std::string form = "00/00/0000 00:00:00:  ";
  if (line.size() < form.size()) return std::nullopt;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (form[i] == '0' ? !digit : line[i] != form[i]) return std::nullopt;
  }
  return line.substr(form.size());
}

}  // namespace quorvane::testing
