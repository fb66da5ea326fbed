/*
 * Runs a real SMTP server as a child process for the sender tests and reads what it received. A
 * certificate and key are made once per run in a shared temporary folder. Each MailServer spawns
 * the interpreter on the script, talks to it only through its standard input and the port it
 * prints, and stops it by closing that input. Received mail comes back as numbered JSON files in
 * the server's own folder. shared_mail_server starts at most one server per mode and keeps it
 * until the program exits.
 */
#include "mail_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvane::services::testing {

namespace {

using namespace std::chrono_literals;

// Debian's interpreter, where python3-aiosmtpd is installed (a python3 earlier
// on PATH may not have it).
constexpr const char* python = "/usr/bin/python3";

std::filesystem::path script_file() {
  return quorvane::testing::source_dir() / "tests/services/smtp_server.py";
}

// Each enumerator maps to the mode word the script takes as its first argument.
const char* mode_name(MailServerMode mode) {
  switch (mode) {
    case MailServerMode::StartTls: return "starttls";
    case MailServerMode::ImplicitTls: return "implicit";
    case MailServerMode::ImplicitTlsWithoutLogin: return "implicit-noauth";
    case MailServerMode::Plain: return "plain";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

const quorvane::testing::TempDir& certificate_folder() {
  // A function-local static, so the folder is made on first use and lasts until the program exits.
  static const quorvane::testing::TempDir folder;
  return folder;
}

std::filesystem::path key_file() {
  // Called first so the openssl command has already written key.pem into the folder before its
  // path is handed out.
  certificate_file();
  return certificate_folder() / "key.pem";
}

}  // namespace

const std::filesystem::path& certificate_file() {
  // The lambda runs once, on first call, and a throw from it leaves the static uninitialised, so a
  // later call runs openssl again.
  static const std::filesystem::path file = [] {
    const auto& folder = certificate_folder();
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
        " -keyout '" +
        (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
        "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
    return folder / "cert.pem";
  }();
  return file;
}

MailServer::MailServer(MailServerMode mode) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // Both pipes are close-on-exec. dup2 onto descriptors 0 and 1 clears that flag on the copies, so
  // the child inherits only its stdin and stdout ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Its log (handshakes the tests make fail on purpose, among others).
  const std::string log = (folder_ / "server.log").string();
  // folder_ is a member and is already constructed here, so the log lands in this server's own
  // folder and is truncated at each start.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string script = script_file().string(), cert = certificate_file().string(),
                    key = key_file().string(), folder = folder_.path().string();
  const char* argv[] = {python,         script.c_str(), mode_name(mode), cert.c_str(), key.c_str(),
                        folder.c_str(), user,           password,        nullptr};
  // The interpreter is given by absolute path: posix_spawn does no PATH search.
  const int spawned =
      posix_spawn(&pid_, python, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The write end of the child's stdin stays open for the server's whole life. Closing it is the
  // stop signal the destructor uses.
  stdin_fd_ = in[1];
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("could not start " + std::string(python));
  }
  // The server prints its port once it listens.
  std::string line;
  // Reads one byte at a time up to the first newline or end of file, so nothing after the port
  // line is taken. A child that exits early gives end of file and whatever text it printed.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // atoi gives 0 for text that is not a number, so an error message such as a traceback line ends
  // up in the exception. "8025" gives port 8025.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the mail server did not start: " + line);
}

MailServer::~MailServer() {
  ::close(stdin_fd_);  // the server ends when its input closes
  // About two seconds in all (100 polls, 20 ms apart) for a clean exit before SIGKILL. The
  // blocking waitpid then reaps the child.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<nlohmann::json> MailServer::messages() const {
  std::vector<nlohmann::json> records;
  // Files are numbered from 1 in arrival order. The first missing number ends the list, so nothing
  // past a gap is read.
  for (std::size_t n = 1;; ++n) {
    std::ifstream file(folder_ / (std::to_string(n) + ".json"));
    if (!file) return records;
    records.push_back(nlohmann::json::parse(file));
  }
}

std::vector<nlohmann::json> MailServer::wait_for_messages(std::size_t count) const {
  // Polls for about five seconds (500 × 10 ms). When the count is never reached, it returns what
  // is there, and the caller's size check fails.
  for (int i = 0; i < 500; ++i) {
    auto records = messages();
    if (records.size() >= count) return records;
    std::this_thread::sleep_for(10ms);
  }
  return messages();
}

MailServer& shared_mail_server(MailServerMode mode) {
  // One slot per enumerator, indexed by its value 0 to 3. The servers live until static
  // destruction at exit.
  static std::unique_ptr<MailServer> servers[4];
  auto& server = servers[static_cast<int>(mode)];
  if (!server) server = std::make_unique<MailServer>(mode);
  return *server;
}

SmtpTransport trusting_transport() {
  SmtpTransport transport;
  transport.ca_file = certificate_file().string();
  transport.connect_timeout = 5s;
  transport.response_timeout = 5s;
  return transport;
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  // Takes two hex digits at a time, so "4142" gives the two bytes 0x41 and 0x42. A lone trailing
  // digit is dropped, and an empty string gives an empty result.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace quorvane::services::testing
