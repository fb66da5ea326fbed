#include "startup/orchestration.h"

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "quorvane/constants.h"
#include "runtime/on_exit.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::startup {

std::vector<WorkerEntry> start_order_table(const pipeline::SharedState& shared,
                                           bool g_need_to_send_data_to_callback_function) {
  std::vector<WorkerEntry> table(13);
  table[0].name = "p_setting_and_remote_instruction_handler";
  table[0].barrier = &shared.m_remoteInstReceive_ready_value;
  table[1].name = "p_info_logging";
  table[1].logs_information = true;
  table[2].name = "p_LED_and_shutdown_control";
  table[2].decides_end = true;
  table[3].name = "p_loading_image_from_picamera";
  table[3].barrier = &shared.m_picam_test_completed_value;
  table[4].name = "p_loading_image_from_usb_camera";
  table[4].barrier = &shared.m_usb_cam_test_completed_value;
  table[5].name = "p_callback_function_handler";
  table[5].start_wanted = g_need_to_send_data_to_callback_function;
  table[6].name = "p_embedding_processor";
  table[7].name = "p_EF";
  table[8].name = "p_PROM";
  table[9].name = "p_http_video_streaming_for_general";
  table[10].name = "p_verification_server";
  // Created with their arguments, never started.
  table[11].name = "p_handle_send_to_jsonserver";
  table[11].start_wanted = false;
  table[12].name = "p_handle_emailing";
  table[12].start_wanted = false;
  return table;
}

WorkerEntry& worker_entry(std::vector<WorkerEntry>& table, std::string_view name) {
  for (auto& entry : table)
    if (entry.name == name) return entry;
  throw std::out_of_range("no worker " + std::string(name) + " in the start order");
}

namespace {

struct Started {
  const WorkerEntry* entry;
  std::unique_ptr<runtime::Worker> worker;
};

enum class BarrierEnd { Set, WorkerEnded, ShuttingDown };

// Reads the cell right after the start and then once per poll. The worker's
// own end is watched too: a worker that ended without setting its cell would
// otherwise hold run here for ever.
BarrierEnd wait_for_barrier(const runtime::FlagCell& barrier, const runtime::Worker& worker,
                            const FrameEnvironment& env) {
  while (true) {
    if (barrier.load()) return BarrierEnd::Set;
    if (worker.finished()) return barrier.load() ? BarrierEnd::Set : BarrierEnd::WorkerEnded;
    if (runtime::shutting_down(env.mode)) return BarrierEnd::ShuttingDown;
    std::this_thread::sleep_for(env.poll);
  }
}

std::string with_reason(std::string line, const std::optional<std::string>& reason) {
  if (reason) line += ": " + runtime::shown_error(*reason);
  return line;
}

}  // namespace

void run_workers(const std::vector<WorkerEntry>& table, const FrameEnvironment& env) {
  std::vector<Started> started;
  started.reserve(table.size());  // a push after a start must not throw
  // Sets the shutting-down mode when the frame is left by any path, before the
  // workers are destroyed (and joined), so no join can wait for ever.
  const runtime::OnExit shutdown_on_exit([&env] { env.mode.store(SYS_MODE_SHUTTING_DOWN_INT); });
  std::vector<std::string> failures;
  std::set<const runtime::Worker*> reported;
  const Started* logger = nullptr;
  const Started* decider = nullptr;

  // While the information logger runs, a line goes on its queue; it must be put
  // before the mode changes, because the logger ends at its first empty pass
  // after that. Without a logger the line goes to the console.
  auto report = [&](std::string line, bool logger_may_write) {
    if (logger_may_write && logger && !logger->worker->finished())
      env.info.put(line);
    else
      env.console << line << std::endl;
    failures.push_back(std::move(line));
  };
  auto report_errors = [&](bool logger_may_write) {
    for (const auto& s : started) {
      if (!s.worker->finished() || reported.contains(s.worker.get())) continue;
      if (auto reason = s.worker->failure()) {
        reported.insert(s.worker.get());
        report("Error: " + s.entry->name + " ended by an error: " + runtime::shown_error(*reason),
               logger_may_write);
      }
    }
  };

  try {
    for (const auto& entry : table) {
      if (!entry.body || !entry.start_wanted) continue;
      if (runtime::shutting_down(env.mode))
        break;  // a shutdown during the start starts nothing more
      auto worker = std::make_unique<runtime::Worker>();
      worker->start(entry.name, entry.body);
      started.push_back({&entry, std::move(worker)});
      const Started& current = started.back();
      if (entry.logs_information) logger = &current;
      if (entry.decides_end) decider = &current;
      if (env.on_started) env.on_started(entry.name);
      if (!entry.barrier) continue;
      if (wait_for_barrier(*entry.barrier, *current.worker, env) == BarrierEnd::WorkerEnded) {
        reported.insert(current.worker.get());
        report(with_reason("Error: " + entry.name + " ended before it was ready",
                           current.worker->failure()),
               true);
        break;
      }
    }
  } catch (...) {
    report("Error: starting the workers failed: " +
               runtime::shown_error(runtime::current_exception_text()),
           true);
  }

  if (failures.empty() && decider) {
    // A worker's error is reported while it happens, when the logger still runs.
    while (!decider->worker->finished()) {
      report_errors(true);
      std::this_thread::sleep_for(env.poll);
    }
    if (!decider->worker->failure() && !runtime::shutting_down(env.mode)) {
      reported.insert(decider->worker.get());
      report("Error: " + decider->entry->name + " ended before the shutdown", true);
    }
  }
  report_errors(true);

  env.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  for (auto it = started.rbegin(); it != started.rend(); ++it)
    if (&*it != logger) it->worker->join();
  report_errors(false);
  if (logger) logger->worker->join();
  report_errors(false);
  env.gpio.release_all();

  if (!failures.empty()) {
    std::string text = failures.front();
    for (std::size_t i = 1; i < failures.size(); ++i) text += "; " + failures[i];
    throw std::runtime_error(text);
  }
}

}  // namespace quorvane::startup
