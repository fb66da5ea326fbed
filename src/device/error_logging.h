#pragma once

// The error log: a logger worker over a queue of (message, shutdown trigger)
// pairs, and a direct call that replaces the file with one line. The running
// service starts neither; they are here for the routines that report errors.

#include <filesystem>
#include <string>
#include <string_view>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"

namespace quorvane::device {

struct ErrorLoggingArgs {
  bool g_need_to_save_log_to_file;
  runtime::Queue<pipeline::ErrMsgShutdownTrigger>& q_err_msg_shutdown_trigger_tuple;
  std::filesystem::path err_file_pathname;
  runtime::ModeCell& mode_value;
  // Times the lines about its own faults; tests pass a clock of their own.
  runtime::Clock& clock = runtime::steady_clock();
};

// Logs one pair per pass to the console and the error log file; a pair with
// the trigger set switches the mode to shutting down and ends the worker. It
// also ends at a pass that finds the mode already at shutting down. Its own
// faults go to the console, a kind at once and then at most once an interval
// with the count since the last line.
void p_error_logging(const ErrorLoggingArgs& args);

// Replaces the error log file with the one time-stamped line, then writes the
// line to the console. Throws std::runtime_error when the file cannot be written.
void error_logging_need_manual_shutdown(std::string_view err_msg,
                                        const std::filesystem::path& err_file_pathname);

}  // namespace quorvane::device
