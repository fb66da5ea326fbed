#include "device/log_line.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

namespace quorvane::device {

std::string log_time_text(const std::tm& local) {
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return std::string(text, length);
}

std::string log_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return log_time_text(local);
}

std::string log_line(std::string_view time_text, std::string_view message) {
  std::string line;
  line.reserve(time_text.size() + 3 + message.size());
  line.append(time_text).append(":  ").append(message);
  return line;
}

void write_console_line(std::string_view text) {
  static std::mutex mutex;
  std::string piece(text);
  piece.push_back('\n');
  std::lock_guard lock(mutex);
  std::cout << piece << std::flush;
}

std::optional<std::string> append_lines(const std::filesystem::path& path,
                                        const std::vector<std::string>& lines) {
  errno = 0;
  std::ofstream file(path, std::ios::out | std::ios::app);
  if (!file) {
    return "cannot open " + path.string() + (errno ? std::string(": ") + std::strerror(errno) : "");
  }
  for (const std::string& line : lines) file << line << '\n';
  file.close();
  if (!file) {
    return "cannot write " + path.string() +
           (errno ? std::string(": ") + std::strerror(errno) : "");
  }
  return std::nullopt;
}

}  // namespace quorvane::device
