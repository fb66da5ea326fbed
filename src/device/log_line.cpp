/*
 * Builds the loggers' lines and writes them: the time through strftime, the line from time and
 * message, a console write under one mutex, and a file append that opens, writes fully and closes
 * the file on each call.
 */
#include "device/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

namespace quorvane::device {

std::string log_time_text(const std::tm& local) {
  char text[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which would give an empty string;
  // this form needs 19 characters for a four-digit year.
  const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return std::string(text, length);
}

std::string log_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own tm, so workers logging at the same moment cannot overwrite
  // each other's time.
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
  // The line end is added before locking, so the lock covers only the single stream write.
  std::string piece(text);
  piece.push_back('\n');
  std::lock_guard lock(mutex);
  std::cout << piece << std::flush;
}

std::optional<std::string> append_lines(const std::filesystem::path& path,
                                        const std::vector<std::string>& lines) {
  // 0640: the lines name client addresses and the device's doings, which are
  // no business of other users of the board.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return "cannot open " + path.string() + ": " + std::strerror(errno);
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  std::optional<std::string> failure;
  // A write may take only part of the text or be interrupted by a signal; the loop retries on
  // EINTR and resumes at `written` until every byte is out.
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes leaves errno unset, so the message then carries EIO's text.
      failure = "cannot write " + path.string() + ": " + std::strerror(n < 0 ? errno : EIO);
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // A failing close is reported only when no write failed before it, so the first reason is the
  // one returned.
  if (::close(fd) != 0 && !failure)
    failure = "cannot write " + path.string() + ": " + std::strerror(errno);
  return failure;
}

}  // namespace quorvane::device
