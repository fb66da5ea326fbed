#include "device/error_logging.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "device/log_line.h"
#include "quorvane/constants.h"
#include "runtime/fault_reporter.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::device {

void p_error_logging(const ErrorLoggingArgs& args) {
  // A file that cannot be written fails with every message.
  runtime::FaultReporter faults([](std::string line) { write_console_line(line); });
  const auto report = [&](const char* kind, const std::string& line) {
    faults.report(kind, line, args.clock.now());
  };
  for (;;) {
    if (runtime::shutting_down(args.mode_value)) return;
    // A message taken is written even when the shutdown began during the
    // wait: it may be the one that tells why the service stops. The next mode
    // check, at the top of the loop, ends the worker then.
    auto pair = args.q_err_msg_shutdown_trigger_tuple.take_for(runtime::mode_check_interval);
    // After the wait, so what fell due during it is told before the next pair.
    faults.flush(args.clock.now());
    if (!pair) continue;
    const auto error = runtime::guarded([&] {
      const std::string line = log_line(log_time_now(), pair->err_msg);
      write_console_line(line);
      if (args.g_need_to_save_log_to_file) {
        if (const auto failed = append_lines(args.err_file_pathname, {line}))
          report("file", "Error logger: " + runtime::shown_error(*failed));
      }
    });
    if (error)
      report("message", "Error logger: message not logged: " + runtime::shown_error(*error));
    // Applied even when the line could not be written: a lost trigger would
    // leave the service running past an error that asked it to stop.
    if (pair->shutdown) {
      args.mode_value.store(SYS_MODE_SHUTTING_DOWN_INT);
      return;
    }
  }
}

void error_logging_need_manual_shutdown(std::string_view err_msg,
                                        const std::filesystem::path& err_file_pathname) {
  errno = 0;
  std::ofstream file(err_file_pathname, std::ios::out | std::ios::trunc);
  if (!file) {
    throw std::runtime_error("cannot open " + err_file_pathname.string() +
                             (errno ? std::string(": ") + std::strerror(errno) : ""));
  }
  const std::string line = log_line(log_time_now(), err_msg);
  file << line << '\n';
  write_console_line(line);
  file.close();
  if (!file) throw std::runtime_error("cannot write " + err_file_pathname.string());
}

}  // namespace quorvane::device
