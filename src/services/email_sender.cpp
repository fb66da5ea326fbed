#include "services/email_sender.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "runtime/debug.h"
#include "services/email_message.h"

namespace quorvane::services {

namespace {

using namespace std::chrono_literals;

// The longest the exchange goes without looking at the mode.
constexpr auto mode_poll = 50ms;

// CURL and CURLM are both void, so each handle names its own cleanup.
using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using StringList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl's global set-up is not safe to race, and every worker is a thread.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("the SMTP client could not be set up");
  });
}

bool ascii_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// The server as the host of an SMTP URL, or nothing when it is neither a host
// name nor an address: the text becomes part of a URL, where "/", "@" or "?"
// would change what is connected to.
std::optional<std::string> url_host(const std::string& smtp_server) {
  if (smtp_server.empty()) return std::nullopt;
  if (smtp_server.find(':') != std::string::npos) {
    in6_addr address;
    if (inet_pton(AF_INET6, smtp_server.c_str(), &address) != 1) return std::nullopt;
    return "[" + smtp_server + "]";
  }
  for (char c : smtp_server)
    if (!ascii_host_character(c)) return std::nullopt;
  return smtp_server;
}

// What a header field or address must not hold, named for the line; nothing
// when the job is fit to send.
std::optional<std::string> unsafe_field(const EmailFields& email) {
  if (!fits_in_header(email.sender_email)) return "the sender address";
  for (const auto& receiver : email.receiver_email_list)
    if (!fits_in_header(receiver)) return "a receiver address";
  if (!fits_in_header(email.subject)) return "the subject";
  return std::nullopt;
}

// The error texts come from the client and the server; should either ever
// echo the password, it is blotted out. Very short passwords would blot out
// ordinary letters and are left alone.
std::string without_password(std::string text, const std::string& password) {
  if (password.size() < 4) return text;
  for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at))
    text.replace(at, password.size(), "***");
  return text;
}

// The client's socket, kept so a shutdown can cut the connection: libcurl
// would otherwise wait for the server's answer to QUIT when it lets go of a
// stalled exchange.
struct Connection {
  curl_socket_t fd = CURL_SOCKET_BAD;
};

int note_socket(void* user, curl_socket_t fd, curlsocktype) {
  static_cast<Connection*>(user)->fd = fd;
  return CURL_SOCKOPT_OK;
}

struct Upload {
  const std::string& text;
  std::size_t offset = 0;
  bool login_sent = false;
  bool stopped_without_login = false;
};

// libcurl skips the login when the server offers none and sends the mail
// unauthenticated; the job names an account, so the login is required. The
// commands are watched for AUTH (only its first word is looked at).
int watch_commands(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  constexpr std::string_view auth = "AUTH ";
  if (type == CURLINFO_HEADER_OUT && std::string_view(data, size).substr(0, auth.size()) == auth)
    static_cast<Upload*>(user)->login_sent = true;
  return 0;
}

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& upload = *static_cast<Upload*>(user);
  // The message goes out only after a login; cut off before its end, the
  // server drops it.
  if (!upload.login_sent) {
    upload.stopped_without_login = true;
    return CURL_READFUNC_ABORT;
  }
  const std::size_t length = std::min(size * count, upload.text.size() - upload.offset);
  std::memcpy(buffer, upload.text.data() + upload.offset, length);
  upload.offset += length;
  return length;
}

// Server replies meant for a reader (none come on a mail send) are dropped, not
// printed on the host's standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

struct Outcome {
  CURLcode code = CURLE_OK;
  std::string detail;  // empty on success
};

template <class T>
void set(CURL* easy, CURLoption option, T value) {
  if (const CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK)
    throw std::runtime_error(curl_easy_strerror(code));
}

// One SMTP exchange: connect, (STARTTLS,) EHLO, log in, send, over the multi
// interface so a shutdown is seen between short waits.
Outcome exchange(const EmailFields& email, const std::string& host, const std::string& text,
                 const SmtpTransport& transport) {
  global_init_once();
  // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
  std::string url = email.is_use_SSL_instead_of_TSL ? "smtps://" : "smtp://";
  url += host;
  if (email.port != 0) url.append(":").append(std::to_string(email.port));

  // The multi handle goes last (declared first): it holds the connection.
  MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy || !multi) throw std::runtime_error("the SMTP client could not be set up");
  StringList receivers(nullptr, &curl_slist_free_all);
  for (const auto& receiver : email.receiver_email_list) {
    curl_slist* longer = curl_slist_append(receivers.get(), receiver.c_str());
    if (!longer) throw std::bad_alloc();
    receivers.release();
    receivers.reset(longer);
  }
  Upload upload{text};
  Connection connection;
  char error_buffer[CURL_ERROR_SIZE] = "";

  CURL* e = easy.get();
  set(e, CURLOPT_URL, url.c_str());
  set(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // TLS or nothing: a server that offers no STARTTLS gets no plain login.
  set(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  set(e, CURLOPT_SSL_VERIFYPEER, 1L);
  set(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.ca_file.empty()) set(e, CURLOPT_CAINFO, transport.ca_file.c_str());
  set(e, CURLOPT_USERNAME, email.sender_email.c_str());
  set(e, CURLOPT_PASSWORD, email.password.c_str());
  set(e, CURLOPT_MAIL_FROM, email.sender_email.c_str());
  set(e, CURLOPT_MAIL_RCPT, receivers.get());
  // As with any SMTP client's send: the mail goes to the receivers the server
  // accepts, and fails only when it accepts none.
  set(e, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
  set(e, CURLOPT_UPLOAD, 1L);
  set(e, CURLOPT_READFUNCTION, read_upload);
  set(e, CURLOPT_READDATA, &upload);
  set(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  set(e, CURLOPT_WRITEFUNCTION, discard);
  // Verbose only so the commands reach watch_commands; nothing is printed.
  set(e, CURLOPT_DEBUGFUNCTION, watch_commands);
  set(e, CURLOPT_DEBUGDATA, &upload);
  set(e, CURLOPT_VERBOSE, 1L);
  set(e, CURLOPT_ERRORBUFFER, error_buffer);
  set(e, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM in a threaded host
  set(e, CURLOPT_SOCKOPTFUNCTION, note_socket);
  set(e, CURLOPT_SOCKOPTDATA, &connection);
  set(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport.connect_timeout.count()));
  set(e, CURLOPT_SERVER_RESPONSE_TIMEOUT,
      std::max(1L, static_cast<long>((transport.response_timeout.count() + 999) / 1000)));

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
    throw std::runtime_error("the SMTP client could not be set up");
  int running = 1;
  while (true) {
    if (transport.mode_value && runtime::shutting_down(*transport.mode_value)) {
      // The socket stays libcurl's to close; shut down, it fails every wait at once.
      if (connection.fd != CURL_SOCKET_BAD) ::shutdown(connection.fd, SHUT_RDWR);
      curl_multi_remove_handle(multi.get(), e);
      return {CURLE_ABORTED_BY_CALLBACK, "the service is shutting down"};
    }
    if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), e);
      return {CURLE_SEND_ERROR, curl_multi_strerror(code)};
    }
    if (!running) break;
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(mode_poll.count()), nullptr);
  }

  Outcome outcome{CURLE_SEND_ERROR, "the transfer ended without a result"};
  int waiting = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &waiting)) {
    if (message->msg != CURLMSG_DONE) continue;
    outcome.code = message->data.result;
    outcome.detail.clear();
  }
  if (upload.stopped_without_login) {
    outcome = {CURLE_ABORTED_BY_CALLBACK, "the server offers no login; the e-mail is not sent."};
  } else if (outcome.code != CURLE_OK) {
    outcome.detail = error_buffer[0] ? error_buffer : curl_easy_strerror(outcome.code);
    long reply = 0;
    if (curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK && reply != 0)
      outcome.detail += " (server reply " + std::to_string(reply) + ")";
  }
  // The connection is ended (QUIT) when the handles go; the message is in the
  // server's hands by now, and no failure of the ending is reported after the
  // success line.
  curl_multi_remove_handle(multi.get(), e);
  return outcome;
}

}  // namespace

void handle_send_email(const EmailFields& email, runtime::Queue<std::string>& q_info_msg,
                       const SmtpTransport& transport) {
  runtime::debug_line("email", "Trigger Email Send...");
  const std::string way = email.is_use_SSL_instead_of_TSL ? "SSL" : "TLS";
  const std::string send_error = way + " email send error: ";

  if (const auto field = unsafe_field(email)) {
    q_info_msg.put(send_error + *field + " holds a line break or NUL; the e-mail is not sent.");
    return;
  }
  // The client takes the password as a C string: a NUL would cut it short.
  if (email.password.find('\0') != std::string::npos) {
    q_info_msg.put(send_error + "the password holds a NUL; the e-mail is not sent.");
    return;
  }
  // Without a receiver the client would not send the mail but ask the server
  // for help instead, and report that as a success.
  if (email.receiver_email_list.empty()) {
    q_info_msg.put(send_error + "the e-mail has no receiver.");
    return;
  }
  const auto host = url_host(email.smtp_server);
  if (!host) {
    q_info_msg.put(send_error + "the SMTP server is not a host name or address.");
    return;
  }
  if (email.port < 0 || email.port > 65535) {
    q_info_msg.put(send_error + "the port is not from 0 to 65535.");
    return;
  }

  const std::string text = email_message_text(
      email.sender_email, receiver_email_str(email.receiver_email_list), email.subject,
      email.body_message, email.jpeg_image_bytes, new_mime_boundary());

  Outcome outcome;
  try {
    outcome = exchange(email, *host, text, transport);
  } catch (const std::exception& error) {
    outcome = {CURLE_SEND_ERROR, error.what()};
  }
  if (outcome.code == CURLE_OK) {
    q_info_msg.put(way + " email send successful.");
  } else if (outcome.code == CURLE_LOGIN_DENIED) {
    q_info_msg.put(way + " email SMTP authentication error: " +
                   without_password(outcome.detail, email.password));
  } else {
    q_info_msg.put(send_error + without_password(outcome.detail, email.password));
  }
}

}  // namespace quorvane::services
