/*
 * Drives handle_send_email against loopback mail servers that record each message, one shared
 * server per mode, and checks both the info lines the sender puts and what the server received.
 * Each test builds an EmailFields with job(), changes only the fields it examines, runs send() to
 * completion and drains the info queue into a vector. The servers are shared across tests, so
 * every check on stored messages counts from a `before` taken first rather than from zero. The
 * cases cover STARTTLS and implicit TLS delivery, failures before the message is accepted, jobs
 * refused before any connection, and a shutdown that cuts a stalled exchange short.
 */
#include "services/email_sender.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "loopback.h"
#include "mail_server.h"
#include "quorvane/constants.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;
using testing::MailServer;
using testing::MailServerMode;

// Each accessor returns the one shared server of its mode, so calling it twice in a test gives the
// same object, and its stored messages still hold what earlier tests sent.
class EmailSender : public ::testing::Test {
 protected:
  MailServer& starttls() { return testing::shared_mail_server(MailServerMode::StartTls); }
  MailServer& implicit() { return testing::shared_mail_server(MailServerMode::ImplicitTls); }
  MailServer& plain() { return testing::shared_mail_server(MailServerMode::Plain); }
  MailServer& without_login() {
    return testing::shared_mail_server(MailServerMode::ImplicitTlsWithoutLogin);
  }

  // A job that succeeds against `server`: the flag picks implicit TLS when true and STARTTLS when
  // false, the port comes from the server, and the login uses the server's own account, so only
  // the fields a test overwrites can make it fail.
  static EmailFields job(bool ssl, const MailServer& server) {
    EmailFields email;
    email.is_use_SSL_instead_of_TSL = ssl;
    email.port = server.port();
    email.smtp_server = "localhost";
    email.sender_email = MailServer::user;
    email.receiver_email_list = {"guard@example.org"};
    email.password = MailServer::password;
    email.subject = "Door camera";
    email.body_message = "Someone is at the door.";
    return email;
  }

  // Sends with the test's certificate as the only trusted one and returns the
  // lines the sender put.
  std::vector<std::string> send(const EmailFields& email,
                                SmtpTransport transport = testing::trusting_transport()) {
    runtime::Queue<std::string> info;
    // The call runs synchronously, so when it returns every line is already queued, and the loop
    // below drains them until try_take finds nothing.
    handle_send_email(email, info, transport);
    std::vector<std::string> lines;
    while (auto line = info.try_take()) lines.push_back(*line);
    return lines;
  }

  // Headers come as [name, value] pairs and the first pair whose name matches exactly wins;
  // "<absent>" lets a test assert that a header was never written, as the Date check does.
  static std::string header(const nlohmann::json& headers, const std::string& name) {
    for (const auto& pair : headers)
      if (pair[0] == name) return pair[1];
    return "<absent>";
  }
};

TEST_F(EmailSender, StartTlsSendArrivesWithTextAndAttachment) {
  EmailFields email = job(false, starttls());
  // Three receivers, a subject outside ASCII and a bare \n in the body exercise receiver joining,
  // header encoding and line-ending conversion in one message.
  email.receiver_email_list = {"a@example.org", "b@example.org", "c@example.org"};
  email.subject = "Tür 3: Jürgen erkannt ✓";
  email.body_message = "First line\nsecond line";
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  // The loop appends 300 more bytes, the first of them NUL, so the attachment must pass through
  // base64 unchanged, which the payload comparison at the end checks.
  for (int i = 0; i < 300; ++i) jpeg += static_cast<char>(i);
  jpeg += "\xFF\xD9";
  email.jpeg_image_bytes = crypto::bytes_of(jpeg);
  // Taken before sending because the server is shared: exactly one more message must appear.
  const std::size_t before = starttls().messages().size();

  EXPECT_EQ(send(email), std::vector<std::string>{"TLS email send successful."});

  // Waits for the count to reach before + 1; the ASSERT stops the test before back() could read a
  // message from an earlier test.
  const auto messages = starttls().wait_for_messages(before + 1);
  ASSERT_EQ(messages.size(), before + 1);
  const auto& received = messages.back();
  EXPECT_TRUE(received["tls"]);
  EXPECT_EQ(received["login"], MailServer::user);
  EXPECT_EQ(received["mail_from"], MailServer::user);
  EXPECT_EQ(received["rcpt_tos"],
            nlohmann::json({"a@example.org", "b@example.org", "c@example.org"}));
  const auto& message = received["message"];
  EXPECT_EQ(message["defects"], nlohmann::json::array());
  EXPECT_EQ(message["content_type"], "multipart/mixed");
  EXPECT_EQ(header(message["headers"], "From"), MailServer::user);
  // The parser shows addresses and parameters in its own normal form; the raw
  // message shows what was written.
  const std::string raw = testing::from_hex(received["raw_hex"]);
  // The raw text shows the receivers joined by commas without spaces and the filename written
  // after a space, while the parsed header below shows the same disposition in quoted form.
  EXPECT_NE(raw.find("\r\nTo: a@example.org,b@example.org,c@example.org\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\nContent-Disposition: attachment; filename= image.jpg\r\n"),
            std::string::npos);
  EXPECT_EQ(header(message["headers"], "Subject"), email.subject);
  EXPECT_EQ(header(message["headers"], "Date"), "<absent>");
  ASSERT_EQ(message["parts"].size(), 2u);
  const auto& text = message["parts"][0];
  EXPECT_EQ(text["content_type"], "text/plain");
  // The body's \n arrives as \r\n, so the sender converts line endings before transmission.
  EXPECT_EQ(testing::from_hex(text["payload_hex"]), "First line\r\nsecond line");
  const auto& attachment = message["parts"][1];
  EXPECT_EQ(attachment["content_type"], "application/octet-stream");
  EXPECT_EQ(header(attachment["headers"], "Content-Transfer-Encoding"), "base64");
  EXPECT_EQ(header(attachment["headers"], "Content-Disposition"),
            "attachment; filename=\"image.jpg\"");
  // Decoding the base64 part gives back exactly the bytes that were attached.
  EXPECT_EQ(testing::from_hex(attachment["payload_hex"]), jpeg);
}

TEST_F(EmailSender, SslSendWithoutImageHasOnlyTheTextPart) {
  const std::size_t before = implicit().messages().size();
  // With the SSL flag set the line begins with "SSL", and without an image the message has only
  // the text part.
  EXPECT_EQ(send(job(true, implicit())), std::vector<std::string>{"SSL email send successful."});
  const auto messages = implicit().wait_for_messages(before + 1);
  ASSERT_EQ(messages.size(), before + 1);
  const auto& received = messages.back();
  EXPECT_TRUE(received["tls"]);
  EXPECT_EQ(received["rcpt_tos"], nlohmann::json({"guard@example.org"}));
  EXPECT_EQ(header(received["message"]["headers"], "To"), "guard@example.org");
  ASSERT_EQ(received["message"]["parts"].size(), 1u);
  EXPECT_EQ(testing::from_hex(received["message"]["parts"][0]["payload_hex"]),
            "Someone is at the door.");
}

TEST_F(EmailSender, WrongPasswordIsAnAuthenticationErrorThatNeverShowsThePassword) {
  // Both modes run in one test; the prefix of the line names the mode, so the same checks hold for
  // each.
  for (bool ssl : {false, true}) {
    MailServer& server = ssl ? implicit() : starttls();
    const std::size_t before = server.messages().size();
    EmailFields email = job(ssl, server);
    email.password = "wrong-password-123";
    const auto lines = send(email);
    ASSERT_EQ(lines.size(), 1u);
    // rfind starting at position 0 can only match at the beginning, so this asserts that the line
    // starts with the prefix.
    EXPECT_EQ(
        lines[0].rfind(std::string(ssl ? "SSL" : "TLS") + " email SMTP authentication error: ", 0),
        0u)
        << lines[0];
    // The error line must not contain the password that was tried.
    EXPECT_EQ(lines[0].find(email.password), std::string::npos);
    // No message is stored: the failed login ends the exchange before any mail goes out.
    EXPECT_EQ(server.messages().size(), before);
  }
}

TEST_F(EmailSender, FailuresBeforeTheMessageIsAcceptedAreSendErrors) {
  // Holds a port with nothing accepting on it, so connections to it are refused.
  const testing::HeldPort refused;
  const struct {
    const char* what;
    bool ssl;
    MailServer* server;  // nothing: the refused port
    bool trusted;
  } cases[] = {
      {"refused connection, TLS way", false, nullptr, true},
      {"refused connection, SSL way", true, nullptr, true},
      // Verification stays on: the test's certificate is not in the system's store.
      {"untrusted certificate, TLS way", false, &starttls(), false},
      {"untrusted certificate, SSL way", true, &implicit(), false},
      // Never a login or a message in the clear when STARTTLS is not offered.
      {"server without STARTTLS", false, &plain(), true},
      // The job names an account to log in with: a server that offers no
      // login does not get the mail unauthenticated instead.
      {"server without login", true, &without_login(), true},
  };
  for (const auto& c : cases) {
    // Cases without a server still take their fields from the STARTTLS server and then swap in the
    // refused port.
    EmailFields email = job(c.ssl, c.server ? *c.server : starttls());
    if (!c.server) email.port = refused.port();
    const std::size_t before = c.server ? c.server->messages().size() : 0;
    SmtpTransport transport = testing::trusting_transport();
    // Clearing ca_file leaves only the system's trust store, which does not hold the test
    // certificate, so the handshake must fail.
    if (!c.trusted) transport.ca_file.clear();
    const auto lines = send(email, transport);
    ASSERT_EQ(lines.size(), 1u) << c.what;
    // Every failure before acceptance yields exactly one line, prefixed by the mode and "email
    // send error: ", and a server's count stays unchanged.
    EXPECT_EQ(lines[0].rfind(std::string(c.ssl ? "SSL" : "TLS") + " email send error: ", 0), 0u)
        << c.what << ": " << lines[0];
    if (c.server) {
      EXPECT_EQ(c.server->messages().size(), before) << c.what;
    }
    // Only the no-login case pins the whole text of the line.
    if (c.server == &without_login()) {
      EXPECT_EQ(lines[0],
                "SSL email send error: the server offers no login; the e-mail is not sent.");
    }
  }
}

TEST_F(EmailSender, ALostConnectionAfterTheMessageWasAcceptedAddsNoLine) {
  for (bool ssl : {false, true}) {
    MailServer& server = ssl ? implicit() : starttls();
    const std::size_t before = server.messages().size();
    EmailFields email = job(ssl, server);
    // As the test's name says, adding this receiver makes the connection drop after the message
    // was accepted; the output must still be only the success line, and the message must be
    // stored.
    email.receiver_email_list = {"guard@example.org", testing::drop_at_quit_receiver};
    EXPECT_EQ(send(email), std::vector<std::string>{std::string(ssl ? "SSL" : "TLS") +
                                                    " email send successful."});
    EXPECT_EQ(server.wait_for_messages(before + 1).size(), before + 1);
  }
}

// Each case spoils one field of a working STARTTLS job; the sender must answer with one fixed line
// and the server's count must not move, so the check happens before any connection.
TEST_F(EmailSender, UnfitJobsAreRefusedBeforeAnyConnection) {
  const struct {
    const char* what;
    void (*spoil)(EmailFields&);
    std::string line;
  } cases[] = {
      {"subject", [](EmailFields& e) { e.subject = "Hi\r\nBcc: everyone@example.org"; },
       "TLS email send error: the subject holds a line break or NUL; the e-mail is not sent."},
      {"sender", [](EmailFields& e) { e.sender_email += "\n"; },
       "TLS email send error: the sender address holds a line break or NUL; the e-mail is not "
       "sent."},
      {"receiver",
       [](EmailFields& e) {
         // A line break inside an address would otherwise start a second SMTP command.
         e.receiver_email_list.push_back("x@example.org>\r\nRCPT TO:<y@example.org");
       },
       "TLS email send error: a receiver address holds a line break or NUL; the e-mail is not "
       "sent."},
      {"server", [](EmailFields& e) { e.smtp_server = "evil.example.org/path"; },
       "TLS email send error: the SMTP server is not a host name or address."},
      // The client would otherwise ask the server for help and call it a success.
      {"no receiver", [](EmailFields& e) { e.receiver_email_list.clear(); },
       "TLS email send error: the e-mail has no receiver."},
  };
  for (const auto& c : cases) {
    EmailFields email = job(false, starttls());
    // spoil is a capture-less lambda converted to a function pointer, which is what lets the table
    // hold it.
    c.spoil(email);
    const std::size_t before = starttls().messages().size();
    EXPECT_EQ(send(email), std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(starttls().messages().size(), before) << c.what;
  }
}

// SilentServer never answers and response_timeout is 60 s, so only the mode change can end the
// exchange early.
TEST_F(EmailSender, ShutdownCutsAStalledExchangeShort) {
  testing::SilentServer silent;
  EmailFields email = job(false, starttls());
  email.port = silent.port();
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  SmtpTransport transport = testing::trusting_transport();
  transport.response_timeout = 60s;
  // The sender reads the mode through this pointer while it waits; after 100 ms the stopper thread
  // sets it to shutting down.
  transport.mode_value = &mode;
  runtime::Queue<std::string> info;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  });
  const auto start = std::chrono::steady_clock::now();
  handle_send_email(email, info, transport);
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the checks, so the thread has ended whichever way they go.
  stopper.join();
  // Far below the 60 s timeout, so the wait ended because of the mode and not because of the
  // timeout.
  EXPECT_LT(took, 2s);
  EXPECT_EQ(info.try_take(), "TLS email send error: the service is shutting down");
}

}  // namespace
}  // namespace quorvane::services
