#pragma once

// The frame of run once everything is built: start the workers in their
// order, hold at the start barriers, wait for the LED and shutdown controller
// to end, then make sure every worker has ended and release the GPIO pins.

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/shared_state.h"
#include "platform/gpio.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::startup {

// One step of the start order.
struct WorkerEntry {
  std::string name;  // the worker's entry operation, e.g. "p_PROM"
  // The worker's loop with its arguments bound. Empty when the worker is not
  // built into this library: it is then neither started nor waited for.
  std::function<void()> body;
  bool start_wanted = true;                    // false: kept, never started
  const runtime::FlagCell* barrier = nullptr;  // the next start waits until this is set
  bool decides_end = false;                    // its end ends the service
  bool logs_information = false;               // the reader of the information queue
};

// The eleven steps in their order, with their barriers, then the workers that
// are created but never started (the JSON report sender and the e-mail
// worker); the callback handler is started only when a callback was given.
// Bodies are left empty for run to fill in.
std::vector<WorkerEntry> start_order_table(const pipeline::SharedState& shared,
                                           bool g_need_to_send_data_to_callback_function);

// The entry named `name`; throws std::out_of_range when there is none.
WorkerEntry& worker_entry(std::vector<WorkerEntry>& table, std::string_view name);

struct FrameEnvironment {
  runtime::ModeCell& mode;
  runtime::Queue<std::string>& info;  // my_q_info_msg
  platform::Gpio& gpio;
  std::ostream& console;  // for lines no information logger is there to write
  std::chrono::milliseconds poll{100};
  // Called with the entry's name right after each start, before its barrier.
  std::function<void(const std::string&)> on_started = {};
};

// Starts the entries that have a body and are wanted, in table order, waiting
// after each one with a barrier until the barrier is set. Then waits until the
// entry that decides the end has ended (at once when there is none), sets the
// mode to shutting down, joins every started worker (the information logger
// last, so it writes what the others put) and releases the GPIO pins.
//
// Throws std::runtime_error, after the same stop, when a worker ends before its
// barrier is set, the deciding worker ends abnormally (by an error, or while
// the mode is not shutting down), any worker ended by an error, or a start
// fails. Each such failure is also put as one line on the information queue,
// or on the console while no information logger runs.
void run_workers(const std::vector<WorkerEntry>& table, const FrameEnvironment& environment);

}  // namespace quorvane::startup
