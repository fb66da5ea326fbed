#pragma once

// The line form both loggers write: the local time, ":  ", the message.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::device {

// `local` as "%d/%m/%Y %H:%M:%S": day first, every two-digit field zero-padded.
std::string log_time_text(const std::tm& local);
// The local time of this moment in that form.
std::string log_time_now();
// The time text, ":  " (a colon and two blanks) and the message unchanged.
std::string log_line(std::string_view time_text, std::string_view message);

// Writes `text` and a line end on standard output as one piece, so lines of
// different workers never interleave.
void write_console_line(std::string_view text);

// Appends each line and "\n" to the file at `path`, creating it with mode
// 0640 (less what the umask takes) when missing; the file is open only for
// this call. Returns the reason when it failed.
std::optional<std::string> append_lines(const std::filesystem::path& path,
                                        const std::vector<std::string>& lines);

}  // namespace quorvane::device
