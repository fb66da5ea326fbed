#pragma once

// The e-mail worker: takes the e-mail jobs of the trigger scripts one at a
// time, in queue order, and hands each to the e-mail sender, which reports
// its outcome on the information queue.

#include <string>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "services/email_sender.h"

namespace quorvane::services {

struct HandleEmailingArgs {
  runtime::Queue<pipeline::EmailJob>& q_email_packet_processor_to_email_handler;
  runtime::Queue<std::string>& q_info_msg;
  const runtime::ModeCell& mode_value;
  SmtpTransport transport = {};  // the worker adds its mode, so a shutdown cuts a send short
};

// The typed fields of a job; throws std::invalid_argument naming the first
// field that does not hold what a script holds there (never its value).
EmailFields email_fields_from_job(const pipeline::EmailJob& job);

// Runs until it reads the mode shutting down at the top of a pass.
void p_handle_emailing(const HandleEmailingArgs& args);

}  // namespace quorvane::services
