#pragma once

// Sends one e-mail job of a trigger script over SMTP, with TLS from the first
// byte (the SSL way) or on a plain connection upgraded with STARTTLS (the TLS
// way), and reports the outcome as one line on the information queue.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::services {

// The nine fields of an e-mail job in their order, typed.
struct EmailFields {
  bool is_use_SSL_instead_of_TSL = false;
  std::int64_t port = 0;  // 0: the way's standard port (465 or 25)
  std::string smtp_server;
  std::string sender_email;
  std::vector<std::string> receiver_email_list;
  std::string password;
  std::string subject;
  std::string body_message;
  std::optional<crypto::Bytes> jpeg_image_bytes;  // nothing: no attachment
};

// How the sender reaches mail servers. The server's certificate is always
// verified; tests name a trust store of their own here.
struct SmtpTransport {
  std::string ca_file;  // empty: the system's trust store
  std::chrono::milliseconds connect_timeout{30'000};
  // Longest silence of the server before the exchange is given up.
  std::chrono::milliseconds response_timeout{60'000};
  // When set, the exchange is given up as soon as the mode is shutting down.
  const runtime::ModeCell* mode_value = nullptr;
};

// Builds and sends the message and puts one line on `q_info_msg`: the success
// line, or the way's authentication-error or send-error line. A header field
// or address holding CR, LF or NUL, or a server that is not a host name or
// address, is refused with the send-error line before any connection is made;
// a server that offers no login gets no message (send-error line). Once the
// server has accepted the message, nothing more is reported. The password
// never appears in a line.
void handle_send_email(const EmailFields& email, runtime::Queue<std::string>& q_info_msg,
                       const SmtpTransport& transport = {});

}  // namespace quorvane::services
