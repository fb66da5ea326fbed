/*
 * Turns queued e-mail jobs into typed fields and sends them one after another. p_handle_emailing
 * waits on the job queue in slices of mode_check_interval, reading the mode before and after each
 * wait. It takes one job, converts it with email_fields_from_job and passes it to
 * handle_send_email, using a transport that carries the worker's mode. Any exception from either
 * step is caught by runtime::guarded and becomes one line on the information queue, so a bad job
 * does not end the loop.
 */
#include "services/emailing.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::services {

namespace {

using namespace std::chrono_literals;

// Returns a reference into `value`, so the caller copies it; the exception names only the field,
// never its content.
const std::string& text_field(const runtime::Value& value, const char* name) {
  if (!value.is_string()) throw std::invalid_argument(std::string(name) + " is not a text");
  return value.get_ref<const std::string&>();
}

}  // namespace

EmailFields email_fields_from_job(const pipeline::EmailJob& job) {
  EmailFields email;
  if (!job.email_is_use_SSL_instead_of_TSL.is_boolean())
    throw std::invalid_argument("email_is_use_SSL_instead_of_TSL is not a truth value");
  email.is_use_SSL_instead_of_TSL = job.email_is_use_SSL_instead_of_TSL.get<bool>();
  // The integer test comes first, so text or a fraction such as 25.5 is refused before any range
  // check; 0 passes and stands for the way's standard port.
  if (!job.email_port.is_number_integer() || job.email_port.get<std::int64_t>() < 0 ||
      job.email_port.get<std::int64_t>() > 65535)
    throw std::invalid_argument("email_port is not a port from 0 to 65535");
  email.port = job.email_port.get<std::int64_t>();
  email.smtp_server = text_field(job.email_smtp_server, "email_smtp_server");
  email.sender_email = text_field(job.email_sender_address, "email_sender_address");
  if (!job.email_receiver_address_arraylist.is_array())
    throw std::invalid_argument("email_receiver_address_arraylist is not a list");
  // Every entry must be text, and the first one that is not aborts the whole job; an empty list
  // passes this check unchanged.
  for (const auto& receiver : job.email_receiver_address_arraylist)
    email.receiver_email_list.push_back(
        text_field(receiver, "an entry of email_receiver_address_arraylist"));
  email.password = text_field(job.email_password, "email_password");
  email.subject = text_field(job.email_subject, "email_subject");
  email.body_message = text_field(job.email_body, "email_body");
  email.jpeg_image_bytes = job.this_attached_jpeg_bytes;
  return email;
}

void p_handle_emailing(const HandleEmailingArgs& args) {
  SmtpTransport transport = args.transport;
  transport.mode_value = &args.mode_value;
  while (true) {
    if (runtime::shutting_down(args.mode_value)) return;
    if (!args.q_email_packet_processor_to_email_handler.wait_for(runtime::mode_check_interval))
      continue;
    // Read again after the wait, so a job that arrives while the mode is shutting down stays on
    // the queue.
    if (runtime::shutting_down(args.mode_value)) return;
    auto job = args.q_email_packet_processor_to_email_handler.try_take();
    // An empty take just starts the next pass with a fresh mode check.
    if (!job) continue;
    // A job the sender cannot use is reported and dropped; the next one goes on.
    if (const auto error = runtime::guarded(
            [&] { handle_send_email(email_fields_from_job(*job), args.q_info_msg, transport); }))
      args.q_info_msg.put("Email job not sent: " + runtime::shown_error(*error) + ".");
  }
}

}  // namespace quorvane::services
