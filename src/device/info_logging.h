#pragma once

// The information logger: the only reader of the information queue. Each
// message becomes a numbered console line, a line in the information log file
// and an entry of the capped shared log list.

#include <cstddef>
#include <filesystem>
#include <string>

#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/log_list.h"
#include "runtime/queue.h"

namespace quorvane::device {

struct InfoLoggingArgs {
  std::size_t g_max_no_of_logs_to_store_in_log_list;
  runtime::LogList& m_logs_list;
  bool g_need_to_save_log_to_file;
  runtime::Queue<std::string>& q_info_msg;
  std::filesystem::path info_file_pathname;
  const runtime::ModeCell& mode_value;
  runtime::Clock& clock = runtime::steady_clock();
};

// Runs until it finds the mode at shutting down, then logs what is already
// queued (at most about a thousand lines or a second) and returns.
void p_info_logging(const InfoLoggingArgs& args);

}  // namespace quorvane::device
