// quorvane-host: stands in for the host application, and runs the service on
// a board. It reads run's parameters from a JSON file, picks the board's
// devices or their stand-ins, and turns SIGINT and SIGTERM into a press of the
// shutdown button so the service ends by its own shutdown path.

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "quorvane/quorvane.h"

namespace {

// Prints the option summary; main sends it to stdout with exit code 0 for --help, and to stderr
// with exit code 2 after any argument error.
void usage(std::ostream& out) {
  out << "usage: quorvane-host [--params FILE] [--module-folder DIR]\n"
         "                     [--picam auto|board|none|synthetic|FILE] [--usbcam FILE|none]\n"
         "                     [--gpio auto|real|simulated] [--secrets FILE]\n"
         "  --params FILE         run's parameters as a JSON object (names as in the API)\n"
         "  --module-folder DIR   folder of the service's files (default: the folder\n"
         "                        quorvane beside the library when there is one, as\n"
         "                        installed, otherwise the library's own folder)\n"
         "  --picam SOURCE        board camera: auto (the camera module when libcamera lists\n"
         "                        one, otherwise none; the default), board (the camera\n"
         "                        module, listed or not), none, synthetic (a moving\n"
         "                        pattern), or an image or video file (looped)\n"
         "  --usbcam SOURCE       USB camera: a video file or image sequence (played once,\n"
         "                        like a camera unplugged at its end) in place of\n"
         "                        /dev/video*, or none (default: the real camera)\n"
         "  --gpio CHOICE         auto (the board's GPIO chip when there is one, otherwise\n"
         "                        the simulated GPIO; the default), real (the board's chip;\n"
         "                        without it every pin is refused) or simulated\n"
         "  --secrets FILE        a JSON object of the deployment's own secrets, replacing\n"
         "                        the built-in keyGen_salt_str, settings_download_token,\n"
         "                        logs_download_token, new_faces_download_token,\n"
         "                        default_requester_code, default_requester_address\n";
}

std::string read_file(const std::string& path);

// A deployment's own secrets: a JSON object whose members replace the
// built-in values of the same name.
void read_secrets(const std::string& path, quorvane::Secrets& secrets) {
  // A malformed file throws from the parser; since main calls this while reading arguments, that
  // ends in the usage message and exit code 2.
  const auto document = nlohmann::json::parse(read_file(path));
  if (!document.is_object()) throw std::invalid_argument(path + " must hold a JSON object");
  // Each accepted member name paired with the field it overwrites; members the file leaves out
  // keep their built-in values.
  const std::pair<const char*, std::string*> members[] = {
      {"keyGen_salt_str", &secrets.keyGen_salt_str},
      {"settings_download_token", &secrets.settings_download_token},
      {"logs_download_token", &secrets.logs_download_token},
      {"new_faces_download_token", &secrets.new_faces_download_token},
      {"default_requester_code", &secrets.default_requester_code},
      {"default_requester_address", &secrets.default_requester_address}};
  for (const auto& [name, value] : document.items()) {
    std::string* target = nullptr;
    for (const auto& [known, field] : members)
      if (name == known) target = field;
    // An unknown name rejects the file, though members read before it are already written into
    // secrets; main then exits with code 2 anyway.
    if (!target) throw std::invalid_argument(path + ": unknown secret '" + name + "'");
    if (!value.is_string()) throw std::invalid_argument(path + ": '" + name + "' must be a text");
    *target = value.get<std::string>();
  }
}

// Reads the whole file in binary mode, so bytes come back untranslated; an unopenable path throws,
// and an empty file gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Reads options into parameters and setup, blocks SIGINT and SIGTERM before the service starts any
// thread, then runs the service; exit code 2 means bad arguments, 1 a failed run.
int main(int argc, char** argv) {
  quorvane::Parameters parameters;
  quorvane::HostSetup setup;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "--help" || option == "-h") {
        usage(std::cout);
        return 0;
      }
      // Checked before the option's name is matched, so an unknown option in last place reports
      // that it needs a value, not that it is unknown.
      if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
      // The next argument is taken as the value whatever it looks like: --picam --gpio sets picam
      // to "--gpio".
      const std::string value = argv[++i];
      // A repeated --params replaces the whole set of parameters with the last file's; it does not
      // merge them.
      if (option == "--params")
        parameters = quorvane::parameters_from_json(read_file(value));
      else if (option == "--module-folder")
        setup.module_folder = value;
      else if (option == "--picam")
        setup.picam = value;
      else if (option == "--usbcam")
        setup.usbcam = value;
      else if (option == "--gpio") {
        if (value != "auto" && value != "real" && value != "simulated")
          throw std::invalid_argument("--gpio takes auto, real or simulated, not '" + value + "'");
        setup.gpio = value;
      } else if (option == "--secrets")
        read_secrets(value, setup.secrets);
      else
        throw std::invalid_argument("unknown option " + option);
    }
  } catch (const std::exception& e) {
    std::cerr << "quorvane-host: " << e.what() << "\n";
    usage(std::cerr);
    return 2;
  }

  // Every thread the service starts inherits this mask, so the signals reach
  // only the waiter below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // sigwait takes a signal only while it is blocked, so this mask also makes the waiter work; a
  // blocked signal stays pending rather than ending the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    // The loop never ends, so each later signal presses the button again; the detached thread
    // stops only with the process.
    for (;;) {
      int received = 0;
      // received is not examined: SIGINT and SIGTERM both lead to the same button press.
      if (sigwait(&signals, &received) == 0) quorvane::press_shutdown_button();
    }
  }).detach();

  try {
    // Exit code 0 only when run returns without throwing; an exception from the run gives 1, kept
    // apart from 2 for argument errors.
    quorvane::run(parameters, setup);
  } catch (const std::exception& e) {
    std::cerr << "quorvane-host: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
