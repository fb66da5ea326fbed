#pragma once

// The information logger: the only reader of the information queue. Each
// message becomes a numbered console line, a line in the information log file
// and an entry of the capped shared log list.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/log_list.h"
#include "runtime/queue.h"

namespace quorvane::device {

// Lines the information queue holds at most; a flood of failure lines from
// the network drops the oldest rather than growing without limit, and the
// logger tells how many went.
inline constexpr std::size_t INFO_QUEUE_MAX_LINES = 10000;
inline constexpr runtime::Bound INFO_QUEUE_BOUND{INFO_QUEUE_MAX_LINES,
                                                 runtime::Overflow::drop_oldest};
// Size at which the information log file is moved to "<name>.1" (replacing
// the one there) and a new one begun, so the two together stay near twice this.
inline constexpr std::uintmax_t INFO_FILE_MAX_BYTES = 5u * 1024u * 1024u;

struct InfoLoggingArgs {
  std::size_t g_max_no_of_logs_to_store_in_log_list;
  runtime::LogList& m_logs_list;
  bool g_need_to_save_log_to_file;
  runtime::Queue<std::string>& q_info_msg;
  std::filesystem::path info_file_pathname;
  const runtime::ModeCell& mode_value;
  runtime::Clock& clock = runtime::steady_clock();
  std::uintmax_t max_file_bytes = INFO_FILE_MAX_BYTES;
};

// Runs until it finds the mode at shutting down, logging every waiting line
// on each pass, then logs what is already queued (at most about a thousand
// lines or a second) and returns. Lines the queue dropped are reported as
// one line saying how many.
void p_info_logging(const InfoLoggingArgs& args);

}  // namespace quorvane::device
