#pragma once

// A real SMTP server on loopback (aiosmtpd, run by tests/services/smtp_server.py)
// with a certificate made by the openssl command line for this test run.

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/email_sender.h"
#include "support/test_paths.h"

namespace quorvane::services::testing {

enum class MailServerMode { StartTls, ImplicitTls, ImplicitTlsWithoutLogin, Plain };

// A receiver whose mail the server accepts and then cuts the connection at QUIT.
inline constexpr const char* drop_at_quit_receiver = "drop-at-quit@example.org";

// The certificate (for "localhost" and 127.0.0.1) and its key, made once.
const std::filesystem::path& certificate_file();

class MailServer {
 public:
  static constexpr const char* user = "camera@example.org";
  static constexpr const char* password = "s3cret-pass";

  explicit MailServer(MailServerMode mode);
  ~MailServer();
  MailServer(const MailServer&) = delete;
  MailServer& operator=(const MailServer&) = delete;

  int port() const { return port_; }
  // The messages received so far, in arrival order; each is the record the
  // server wrote (envelope, raw message, the message as Python parses it).
  std::vector<nlohmann::json> messages() const;
  // Waits (bounded) until `count` messages have arrived.
  std::vector<nlohmann::json> wait_for_messages(std::size_t count) const;

 private:
  quorvane::testing::TempDir folder_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// One server of each mode for the whole test program, started at first use:
// starting one takes about a second.
MailServer& shared_mail_server(MailServerMode mode);

// Sending options that trust the test's certificate, and only it.
SmtpTransport trusting_transport();

std::string from_hex(const std::string& hex);

}  // namespace quorvane::services::testing
