#include "device/info_logging.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "device/log_line.h"
#include "quorvane/constants.h"
#include "runtime/worker.h"

namespace quorvane::device {

namespace {

using namespace std::chrono_literals;

const auto logging_sleep = std::chrono::duration_cast<runtime::Clock::duration>(
    std::chrono::duration<double>(LOGGING_SLEEP_TIME));
// What is still queued at shutdown is logged within these bounds, so a
// producer that keeps putting cannot hold the logger for ever.
constexpr std::size_t drain_at_most_lines = 1000;
constexpr auto drain_at_most_time = 1s;
constexpr auto drain_poll = 10ms;
// Lines the file could not take wait for the next message, up to this many.
constexpr std::size_t pending_at_most_lines = 1000;

class InfoLogger {
 public:
  explicit InfoLogger(const InfoLoggingArgs& args) : args_(args) {}

  void run() {
    for (;;) {
      args_.clock.sleep_for(logging_sleep);
      if (args_.q_info_msg.size() > 0) {
        if (auto message = args_.q_info_msg.try_take()) handle(*message);
      }
      if (runtime::shutting_down(args_.mode_value)) {
        drain();
        return;
      }
    }
  }

 private:
  // Without this the last lines, "Local shutting down." among them, would
  // never reach the file. It also waits out the window for lines put just
  // after the shutdown, such as the controller's "Remote shutting down.".
  void drain() {
    const auto deadline = args_.clock.now() + drain_at_most_time;
    std::size_t taken = 0;
    while (taken < drain_at_most_lines && args_.clock.now() < deadline) {
      if (auto message = args_.q_info_msg.try_take()) {
        handle(*message);
        ++taken;
      } else {
        args_.clock.sleep_for(drain_poll);
      }
    }
  }

  void handle(const std::string& message) {
    const auto error = runtime::guarded([&] {
      const std::string line = log_line(log_time_now(), message);
      write_console_line(std::to_string(logging_index_) + ") " + line);
      if (args_.g_need_to_save_log_to_file) save(line);
      args_.m_logs_list.append(logging_index_, line, args_.g_max_no_of_logs_to_store_in_log_list);
    });
    if (error) write_console_line("Information logger: message not logged: " + *error);
    ++logging_index_;
  }

  // A failed write must not end the logger: the line waits and goes to the
  // file together with the next message.
  void save(const std::string& line) {
    pending_.push_back(line);
    if (const auto error =
            append_lines(args_.info_file_pathname, {pending_.begin(), pending_.end()})) {
      write_console_line("Information logger: " + *error +
                         "; the line is tried again with the next message.");
      while (pending_.size() > pending_at_most_lines) pending_.pop_front();
      return;
    }
    pending_.clear();
  }

  const InfoLoggingArgs& args_;
  std::int64_t logging_index_ = 1;
  std::deque<std::string> pending_;
};

}  // namespace

void p_info_logging(const InfoLoggingArgs& args) {
  InfoLogger(args).run();
}

}  // namespace quorvane::device
