#include "device/info_logging.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "device/log_line.h"
#include "quorvane/constants.h"
#include "runtime/fault_reporter.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::device {

namespace {

using namespace std::chrono_literals;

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
    runtime::Notifier lines;
    lines.watch(args_.q_info_msg);
    for (;;) {
      if (args_.q_info_msg.empty()) args_.clock.wait(lines, runtime::mode_check_interval);
      if (runtime::shutting_down(args_.mode_value)) {
        drain();
        return;
      }
      faults_.flush(args_.clock.now());
      // All of them: one line a pass fell behind any busy producer.
      report_dropped();
      log(args_.q_info_msg.take_all());
    }
  }

 private:
  // Without this the last lines, "Local shutting down." among them, would
  // never reach the file. It also waits out the window for lines put just
  // after the shutdown, such as the controller's "Remote shutting down.".
  void drain() {
    const auto deadline = args_.clock.now() + drain_at_most_time;
    std::size_t taken = 0;
    report_dropped();
    while (taken < drain_at_most_lines && args_.clock.now() < deadline) {
      if (auto message = args_.q_info_msg.try_take()) {
        log({std::move(*message)});
        ++taken;
      } else {
        args_.clock.sleep_for(drain_poll);
      }
    }
  }

  void report_dropped() {
    if (const std::size_t dropped = args_.q_info_msg.take_dropped_count())
      log({std::to_string(dropped) +
           " information lines were dropped: they came faster than they could be logged."});
  }

  // Each message to the console and the list; the file takes them in one write.
  void log(const std::deque<std::string>& messages) {
    std::vector<std::string> file_lines;
    for (const std::string& message : messages) {
      const auto error = runtime::guarded([&] {
        const std::string line = log_line(log_time_now(), message);
        write_console_line(std::to_string(logging_index_) + ") " + line);
        if (args_.g_need_to_save_log_to_file) file_lines.push_back(line);
        args_.m_logs_list.append(logging_index_, line, args_.g_max_no_of_logs_to_store_in_log_list);
      });
      if (error)
        faults_.report("message",
                       "Information logger: message not logged: " + runtime::shown_error(*error),
                       args_.clock.now());
      ++logging_index_;
    }
    if (!file_lines.empty()) save(std::move(file_lines));
  }

  // A failed write must not end the logger: the lines wait and go to the
  // file together with the next message.
  void save(std::vector<std::string> lines) {
    pending_.insert(pending_.end(), std::make_move_iterator(lines.begin()),
                    std::make_move_iterator(lines.end()));
    rotate_when_full();
    if (const auto error =
            append_lines(args_.info_file_pathname, {pending_.begin(), pending_.end()})) {
      faults_.report("file",
                     "Information logger: " + runtime::shown_error(*error) +
                         "; the line is tried again with the next message.",
                     args_.clock.now());
      while (pending_.size() > pending_at_most_lines) pending_.pop_front();
      return;
    }
    pending_.clear();
  }

  // Keeps the file and its one predecessor within about twice the cap.
  void rotate_when_full() {
    std::error_code error;
    const auto size = std::filesystem::file_size(args_.info_file_pathname, error);
    if (error || size < args_.max_file_bytes) return;
    auto previous = args_.info_file_pathname;
    previous += ".1";
    std::filesystem::rename(args_.info_file_pathname, previous, error);
    if (error)
      faults_.report("move aside",
                     "Information logger: cannot move " +
                         runtime::shown(args_.info_file_pathname.string()) +
                         " aside: " + error.message(),
                     args_.clock.now());
  }

  const InfoLoggingArgs& args_;
  std::int64_t logging_index_ = 1;
  std::deque<std::string> pending_;
  // Its own faults go to the console: on the queue they would come back to a
  // file that may be what fails. With a full disk they would come with every
  // message, so a kind is told at once and then at most once an interval.
  runtime::FaultReporter faults_{[](std::string line) { write_console_line(line); }};
};

}  // namespace

void p_info_logging(const InfoLoggingArgs& args) {
  InfoLogger(args).run();
}

}  // namespace quorvane::device
