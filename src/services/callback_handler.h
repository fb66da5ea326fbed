#pragma once

// The callback handler: turns the newest waiting callback packet into the
// record the host receives and calls the host's callback with it, on this
// worker's own thread, one call at a time.

#include <string>

#include "pipeline/records.h"
#include "quorvane/callback.h"
#include "quorvane/parameters.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::services {

struct CallbackFunctionHandlerArgs {
  CallbackFunction callback_function;
  runtime::Queue<pipeline::CallbackPacket>& q_packet_user_to_callback_function_handler;
  runtime::Queue<std::string>& q_info_msg;
  const runtime::ModeCell& mode_value;
};

// data_dict: the packet's items under the record's names, the drawn frame as
// the host's image (BGR, rows top to bottom).
CallbackRecord callback_record(pipeline::CallbackPacket packet);

// Runs until it reads the mode shutting down; a callback that is running then
// is not interrupted. A callback that throws gives one information line.
void p_callback_function_handler(const CallbackFunctionHandlerArgs& args);

}  // namespace quorvane::services
