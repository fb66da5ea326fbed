/*
 * Produces the text of /proc/cpuinfo with a "Serial" line added where none exists. The added line
 * comes from hashing a fixed prefix plus the trimmed machine id with SHA-256. The first 8 digest
 * bytes become 16 lowercase hex digits.
 */
#include "platform/cpu_serial.h"

#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>

namespace quorvane::platform {

namespace {

bool has_serial_line(const std::string& cpuinfo) {
  std::istringstream lines(cpuinfo);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Serial", 0) == 0) return true;
  return false;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Nothing when the file cannot be opened or read.
std::optional<std::string> file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // Only a hard read error counts as failure; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return out.str();
}

}  // namespace

std::string with_board_serial(std::string cpuinfo, std::string_view machine_id) {
  const std::string id = trimmed(machine_id);
  // An existing Serial line wins even when the machine id is known, and an id of only whitespace
  // trims to empty and adds nothing.
  if (has_serial_line(cpuinfo) || id.empty()) return cpuinfo;
  // Hashed, so the machine id itself never becomes part of a key input.
  const std::string material = "quorvane board serial:" + id;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest);
  // 17 bytes hold 16 hex digits plus the terminator. Each snprintf writes two digits and a NUL,
  // and the next call overwrites that NUL.
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  // A missing final newline is added first, so the new line starts on a line of its own and
  // has_serial_line finds it next time.
  if (!cpuinfo.empty() && cpuinfo.back() != '\n') cpuinfo += '\n';
  cpuinfo += "Serial\t\t: ";
  cpuinfo += hex;
  cpuinfo += '\n';
  return cpuinfo;
}

std::string read_cpuinfo_text() {
  auto cpuinfo = file_text("/proc/cpuinfo");
  if (!cpuinfo) throw std::runtime_error("cannot read /proc/cpuinfo");
  // An unreadable machine-id file counts as an empty id, so only the cpuinfo read can throw.
  return with_board_serial(std::move(*cpuinfo), file_text("/etc/machine-id").value_or(""));
}

}  // namespace quorvane::platform
