// The handler's start: stored settings and scripts across restarts, run's
// parameters, the camera set-up check and a busy port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/secure_file.h"
#include "device_fixture.h"
#include "quorvane/constants.h"
#include "support/kept_aside.h"
#include "support/text_files.h"

namespace quorvane::remote::test {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::Json;
using runtime::Value;

// Builds one script entry as JSON that differs only in GPIO_num, so script(17) and script(22) make
// two distinct entries of one shape; the pin alone decides whether a later start accepts the
// entry, as the test that overrides jaksz to 17 shows.
Json script(int pin) {
  return Json::parse(
      R"({"script_name": "door", "creation_date": "2024", "face_name_arraylist": ["al"],
      "face_trigger_type": 0, "GPIO_is_used": true, "GPIO_num": )" +
      std::to_string(pin) + R"(, "GPIO_is_always_OFF": true,
      "GPIO_trigger_duration": 2, "GPIO_min_interval_between_trigger": 5.5,
      "email_is_used": false, "JSON_is_used": true, "JSON_port": 8080,
      "JSON_server_ipaddress": "10.0.0.2", "JSON_min_interval_between_send": 1,
      "JSON_max_send_per_period_count": 3, "JSON_period": 60, "JSON_keyval_int": 7})");
}

// Uploads with an empty first argument under the board's device key and fails when the reply type
// is not COM_RETURN_NO_ERR, printing the reply's JSON if there is one; ASSERT_EQ inside a void
// helper returns only from the helper, so the calling test keeps running after a failure.
void upload_or_fail(Device& device, const Json& settings) {
  const auto reply = device.client().upload({}, settings, device.board.device_key);
  ASSERT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR))
      << (reply.json ? reply.json->dump() : "");
}

// Exact, whole-line match over the collected output lines; an empty vector gives false.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(HandlerStart, SettingsAndScriptsSurviveARestartExactly) {
  // Both devices are built on this one board, so the second reads the files the first one saved.
  Board board;
  const Json scripts = Json::array({script(17), script(22)});
  Value before;
  {
    // The inner block ends the first device's lifetime before the second one is built on the same
    // board.
    Device first(board);
    first.start();
    upload_or_fail(first,
                   Json{{"device_id", "GATE"},
                        {"detect_conf_percent", 90},
                        {"mono_usb_cam_zoom_ratio", 1.5},
                        {"show_fps", false},
                        {"known_face_version", "v2"},
                        {"program", {{"program_name", "p"}, {"script_arraylist", scripts}}}});
    // Taken after the upload and while the first device still exists, so it holds the values in
    // force after the upload.
    before = first.shared.DEC_m_settings_dict.snapshot();
  }
  Device second(board);
  second.start();
  const Value after = second.shared.DEC_m_settings_dict.snapshot();
  // Each key is compared by value and by JSON type, so a number read back as a float instead of an
  // integer fails even when equal; keys found only in after, such as the start stamp, are not
  // checked by this loop.
  for (const auto& [key, value] : before.items()) {
    EXPECT_EQ(after.at(key), value) << key;
    EXPECT_EQ(after.at(key).type(), value.type()) << key;
  }
  EXPECT_TRUE(after.at("bjely").is_number_integer());
  EXPECT_TRUE(after.contains("wbdgu"));  // the start stamp of a loaded file
  // The loaded stamp must equal the video dictionary's lrmvi, so both carry one start time.
  EXPECT_EQ(after.at("wbdgu"), second.shared.DEC_m_video_streaming_request_dict.get("lrmvi"));

  auto& q = second.queues.my_q_script_list_remote_to_user;
  ASSERT_EQ(q.size(), 1u);  // restored once, before ready
  // The restored list must equal the uploaded array entry for entry, in the same order.
  EXPECT_EQ(q.try_take()->script_list, scripts);
  // A clean restart writes no output lines at all.
  EXPECT_TRUE(second.lines().empty());
}

TEST(HandlerStart, NoStoredFilesLeaveTheDefaults) {
  Board board;
  Device device(board);
  // Snapshot before start: with no stored files and no overrides, start must leave every value as
  // it was.
  const Value defaults = device.shared.DEC_m_settings_dict.snapshot();
  device.start();
  EXPECT_EQ(device.shared.DEC_m_settings_dict.snapshot(), defaults);
  // lrmvi is absent because no file was loaded, so no start stamp was written.
  EXPECT_FALSE(device.shared.DEC_m_video_streaming_request_dict.contains("lrmvi"));
  EXPECT_TRUE(device.queues.my_q_script_list_remote_to_user.empty());
  EXPECT_FALSE(std::filesystem::exists(board.settings_file()));  // nothing was given, nothing saved
  EXPECT_TRUE(device.lines().empty());
}

// Writes settings.dat as a device whose key material is `iv` and `key`.
void write_settings(const Board& b, const char* json, const crypto::Bytes& iv,
                    const crypto::Bytes& key) {
  // A local queue, mode cell and not-read record exist only for this write; none of them belongs
  // to a device.
  runtime::Queue<std::string> q;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  crypto::FilesNotRead not_read;
  // ASSERT_TRUE here ends only this helper, so a failed write still lets the caller go on.
  ASSERT_TRUE(crypto::handle_secure_write_object_to_file(
      Value::parse(json), b.settings_file(), crypto::cAES_CBC_PKCS7(), iv, key, q, mode, not_read));
}

// Each case gets a fresh board and writes a settings file that must count as missing, then starts
// with the override ionlb false; the defaults must be live, the old bytes must be moved unchanged
// to the .unreadable name, and a further start must read the newly saved file.
TEST(HandlerStart, UnreadableFilesCountAsMissingAndAreKeptAside) {
  struct Case {
    const char* what;
    std::function<void(const Board&)> write;
  };
  const Case cases[] = {
      {"garbage",
       [](const Board& b) { std::ofstream(b.settings_file()) << "not a secure file at all"; }},
      {"a file of another board",
       [](const Board& b) {
         // Key material that differs from the board's own, so the file is well formed but cannot
         // be read with this board's keys.
         write_settings(b, R"({"yfpoj": "OTHER"})", crypto::Bytes(16, 1), crypto::Bytes(32, 2));
       }},
      {"settings of this board with a bit flipped",
       [](const Board& b) {
         write_settings(b, R"({"yfpoj": "OTHER", "ionlb": true})", b.device_iv, b.device_key);
         // Opened for both reading and writing, which keeps the file's length; only one bit of one
         // byte changes.
         std::fstream file(b.settings_file(), std::ios::binary | std::ios::in | std::ios::out);
         file.seekg(20);
         const char byte = static_cast<char>(file.get() ^ 0x04);
         file.seekp(20);
         file.put(byte);
       }},
      {"a list of this board, not settings",
       [](const Board& b) {
         // Encrypted with this board's keys, but the content is an array rather than a dictionary.
         write_settings(b, R"(["yfpoj", "OTHER"])", b.device_iv, b.device_key);
       }},
  };
  for (const auto& c : cases) {
    Board board;
    c.write(board);
    // Read before the device starts, since start moves the file away.
    std::ifstream original_in(board.settings_file(), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(original_in)), {});
    {
      Device device(board);
      device.overrides = Value::parse(R"({"ionlb": false})");
      device.start();
      // HTD555 is the default, so nothing from the file was used, whatever the case.
      EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "HTD555") << c.what;
      EXPECT_EQ(device.shared.DEC_m_settings_dict.get("ionlb"), false) << c.what;
    }
    // The kept-aside copy sits next to the file, with ".unreadable" appended to its full name.
    const auto aside = std::filesystem::path(board.settings_file().string() + ".unreadable");
    ASSERT_TRUE(std::filesystem::exists(aside)) << c.what;
    std::ifstream aside_in(aside, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside_in)), {}), original) << c.what;

    // The override was saved at start, so this device reads ionlb false back from the new file.
    Device again(board);  // the new file reads back
    again.start();
    EXPECT_EQ(again.shared.DEC_m_settings_dict.get("ionlb"), false) << c.what;
  }
}

TEST(HandlerStart, ParametersOverrideTheStoredValuesAndAreSaved) {
  Board board;
  {
    Device first(board);
    first.start();
    // The first device stores 5 as the shutdown pin, for the next two devices to read.
    upload_or_fail(first, Json{{"shutdown_pin_no", 5}, {"show_bbox", true}});
  }
  {
    Device second(board);
    // A status pin equal to the stored shutdown pin is refused against it.
    second.overrides = Value::parse(R"({"jaksz": 5, "ionlb": false, "yfpoj": "PARAM"})");
    second.start();
    // The refused override leaves jaksz at 19, its value before the overrides, while the other two
    // overrides go through.
    EXPECT_EQ(second.shared.DEC_m_settings_dict.get("jaksz"), 19);
    EXPECT_EQ(second.shared.DEC_m_settings_dict.get("ionlb"), false);
    // Exactly one line: only the pin clash is reported.
    EXPECT_EQ(second.lines(),
              std::vector<std::string>{
                  "Error: Parameter status_pin_num cannot be same as shutdown_pin_num."});
  }
  Device third(board);  // what the parameters changed was saved
  third.start();
  EXPECT_EQ(third.shared.DEC_m_settings_dict.get("ionlb"), false);
  EXPECT_EQ(third.shared.DEC_m_settings_dict.get("yfpoj"), "PARAM");
  // oxncd still holds the 5 uploaded by the first device, since only jaksz was refused.
  EXPECT_EQ(third.shared.DEC_m_settings_dict.get("oxncd"), 5);
}

TEST(HandlerStart, AFailedSaveAtStartIsReportedAndTheStartGoesOn) {
  Board board;
  // A directory in place of the settings file makes every write of it fail.
  std::filesystem::create_directory(board.settings_file());
  Device device(board);
  // A changed value makes start try to save.
  device.overrides = Value::parse(R"({"yfpoj": "X"})");
  device.start();
  // Ready is set even though the save failed.
  EXPECT_TRUE(device.shared.m_remoteInstReceive_ready_value.load());
  const auto lines = device.lines();
  // One line from the writer, with the path and the cause, then one summary line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[0].starts_with("Error during writing " + board.settings_file().string() + ": "));
  EXPECT_EQ(lines[1], "Failed to save settings to file.");
  EXPECT_EQ(device.shared.m_mode_value.load(), SYS_MODE_ERROR_OCCURRED_INT);
  // The override is live in memory though unsaved: the ping reply carries "X" as device_id.
  EXPECT_EQ(device.client().ping().second["device_id"], "X");
}

TEST(HandlerStart, AStoredCameraSetUpIsCheckedOnceBothCamerasAreTested) {
  // usb_found feeds the USB camera test result; live and supported are what the settings download
  // must show once both tests are done.
  struct Case {
    bool usb_found;
    const char* live;
    Json supported;
  };
  const Case cases[] = {
      {true, "MONO_USB", Json::parse(R"(["MONO_USB", "NOCAM"])")},
      {false, "NOCAM", Json::parse(R"(["NOCAM"])")},
  };
  for (const auto& c : cases) {
    Board board;
    {
      Device first(board);
      first.start();
      // Stores MONO_USB for the second device on the same board to load.
      upload_or_fail(first, Json{{"cam_setup", "MONO_USB"}});
    }
    Device device(board);
    device.start();
    // Ready before the cameras are tested, as run starts them only then.
    EXPECT_EQ(device.shared.DEC_m_settings_dict.get("cam_setup"), "MONO_USB");
    // The availability is written before the two completion flags, so once both tests read as done
    // the USB result is already in place.
    device.shared.m_usb_cam_available_value.store(c.usb_found);
    device.shared.m_usb_cam_test_completed_value.store(true);
    device.shared.m_picam_test_completed_value.store(true);
    Json supported;
    // Polls up to 200 times at 10 ms, about two seconds, because the check runs on the handler's
    // own pass and not at once; the loop stops early once both fields match.
    for (int i = 0; i < 200; ++i) {
      const auto reply = device.client().json_request(
          COM_REQUEST_SETTINGS_DOWNLOAD, Json{{"token", device.secrets.settings_download_token}},
          board.device_key);
      // Kept outside the loop so that the last reply can still be checked after a timeout.
      supported = (*reply.json)["supported_cam_setup_list"];
      if (supported == c.supported && (*reply.json)["cam_setup"] == c.live) break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(supported, c.supported);
    // With no USB camera, the stored MONO_USB becomes NOCAM in the live settings too, not only in
    // the reply.
    EXPECT_EQ(device.shared.DEC_m_settings_dict.get("cam_setup"), c.live);
  }
}

TEST(HandlerStart, RunsCameraSetUpIsNotCheckedAgainstTheCameras) {
  Board board;
  Device device(board);
  // cam_setup is given as run's parameter rather than loaded from a file.
  device.overrides = Value::parse(R"({"cam_setup": "STEREO_USB+PICAM"})");
  device.start();
  // The availability flags are left untouched and only the completion flags are set; the set-up
  // from run must still be kept as given.
  device.shared.m_usb_cam_test_completed_value.store(true);
  device.shared.m_picam_test_completed_value.store(true);
  device.client().ping();  // a pass of the loop after both tests
  // The extra wait gives any pass that might change cam_setup time to run before the check.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("cam_setup"), "STEREO_USB+PICAM");
}

TEST(HandlerStart, StoredScriptsThatNoLongerFitAreNotRestored) {
  Board board;
  {
    Device first(board);
    first.start();
    // Stores a single script on pin 17 for the next device to load.
    upload_or_fail(first, Json{{"program", {{"script_arraylist", Json::array({script(17)})}}}});
  }
  Device device(board);
  device.overrides = Value::parse(R"({"jaksz": 17})");  // the script's pin is now the LED's
  device.start();
  // Nothing is queued: one bad script keeps the whole stored list from being restored.
  EXPECT_TRUE(device.queues.my_q_script_list_remote_to_user.empty());
  EXPECT_TRUE(
      contains(device.lines(),
               "Error: Stored scripts are not valid (script 1: \"GPIO_num\" must be a pin from 2 "
               "to 27 other than the status and shutdown pins); no scripts are restored."));
  // The next upload keeps them aside before it replaces them.
  std::ifstream stored_in(board.scripts_file(), std::ios::binary);
  // The stored file's bytes, read before the next upload replaces it.
  const std::string stored((std::istreambuf_iterator<char>(stored_in)), {});
  // An upload with an empty script list must first move the old, unrestored scripts file to its
  // .unreadable name.
  upload_or_fail(device, Json{{"program", {{"script_arraylist", Json::array()}}}});
  std::ifstream aside_in(board.scripts_file().string() + ".unreadable", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside_in)), {}), stored);
}

// settings.dat and scripts.dat both not read, and scripts.dat cannot be kept
// aside: an upload replaces neither and moves neither, and says so once. Once
// a name is free, an upload keeps each aside once.
TEST(HandlerStart, FilesNotReadStayInPlaceTogetherWhileOneCannotBeKeptAside) {
  using quorvane::testing::file_text;
  Board board;
  // Plain text in both files, so neither can be read at start.
  const std::string settings = "settings of another device", scripts = "scripts of another";
  std::ofstream(board.settings_file()) << settings;
  std::ofstream(board.scripts_file()) << scripts;
  // Takes every kept-aside name for scripts.dat, so that file has nowhere to go.
  quorvane::testing::take_every_kept_aside_name(board.scripts_file());
  Device device(board);
  device.start();
  // Each call sends the same settings-only upload under the board's key.
  const auto upload = [&device] {
    return device.client().upload({}, Json{{"device_id", "NEW"}}, device.board.device_key);
  };

  // Two attempts, to show that the refusal repeats and that each upload adds one writing error
  // line and no more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto reply = upload();
    EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_SAVING_FAILED));
    std::vector<std::string> writing;
    for (const auto& line : device.lines())
      if (line.starts_with("Error during writing ")) writing.push_back(line);
    // Lines accumulate over the attempts: one after the first upload, two after the second.
    EXPECT_EQ(writing.size(), attempt + 1u);
    EXPECT_EQ(writing.back(), quorvane::testing::no_name_to_keep_aside_line(board.scripts_file()));
    EXPECT_EQ(file_text(board.settings_file()), settings);
    EXPECT_EQ(file_text(board.scripts_file()), scripts);
    // settings.dat is not moved either; it stays in place together with scripts.dat.
    EXPECT_FALSE(std::filesystem::exists(board.settings_file().string() + ".unreadable"));
    // The upload was refused as a whole, so yfpoj keeps its default HTD555.
    EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "HTD555");
  }

  // Frees exactly one kept-aside name for scripts.dat.
  std::filesystem::remove(board.scripts_file().string() + ".unreadable.7");
  // The first successful upload moves both old files aside; the second must keep nothing aside
  // again, as the absent .unreadable.1 below shows.
  upload_or_fail(device, Json{{"device_id", "NEW"}});
  upload_or_fail(device, Json{{"device_id", "NEWER"}});
  EXPECT_EQ(file_text(board.settings_file().string() + ".unreadable"), settings);
  EXPECT_EQ(file_text(board.scripts_file().string() + ".unreadable.7"), scripts);
  EXPECT_FALSE(std::filesystem::exists(board.settings_file().string() + ".unreadable.1"));
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "NEWER");
}

TEST(HandlerStart, PasskeyProtectionWithoutAPasskeyIsReported) {
  Board board;
  // Protection is on and smdfw is null, a passkey that cannot be used.
  write_settings(board, R"({"mlydq": true, "smdfw": null})", board.device_iv, board.device_key);
  Device device(board);
  device.start();
  EXPECT_TRUE(contains(device.lines(),
                       "Error: Passkey protection is on but no usable passkey is stored, so every "
                       "encrypted request is refused. Deleting settings.dat resets it."));
}

TEST(HandlerStart, ABusyPortDoesNotHoldBackReadyAndIsTriedAgain) {
  Board board;
  Device device(board);
  // The port is held before start, so the first listen attempt must fail.
  runtime::UniqueFd blocker = quorvane::testing::occupy(device.port);

  device.start();
  // Ready does not wait for the listener.
  EXPECT_TRUE(device.shared.m_remoteInstReceive_ready_value.load());
  const std::string port = std::to_string(device.port);
  EXPECT_TRUE(device.wait_for_line(
      "Error: Cannot listen on port " + port +
      " for the controller application: Address already in use. Trying again."));
  // Releasing the port lets a later attempt succeed.
  blocker.reset();
  EXPECT_TRUE(
      device.wait_for_line("Listening on port " + port + " for the controller application."));
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  // Reported once, not once per attempt.
  std::size_t reports = 0;
  // The bool result adds 0 or 1, counting the lines that begin with the listen error.
  for (const auto& line : device.lines()) reports += line.starts_with("Error: Cannot listen");
  EXPECT_EQ(reports, 1u);
}

TEST(HandlerStart, ShutdownEndsAnIdleHandlerAtOnce) {
  Board board;
  Device device(board);
  device.start();
  const auto begun = std::chrono::steady_clock::now();
  // stop must report success within its two-second limit, and for an idle handler it must take
  // well under half a second.
  EXPECT_TRUE(device.stop(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 500ms);
}

TEST(HandlerStart, TemporaryFilesOfInterruptedSavesAreRemoved) {
  Board board;
  // Two leftover files of the temporary-save form, one for each stored file.
  const auto stale = {board.folder / ".settings.dat.tmp-Qx81aB",
                      board.folder / ".scripts.dat.tmp-0pLm2Z"};
  for (const auto& path : stale) std::ofstream(path) << "half a save";
  Device device(board);
  device.start();
  for (const auto& path : stale) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  // The count in the line must match the number of files removed.
  EXPECT_TRUE(device.wait_for_line("Removed 2 temporary files left by interrupted saves."));
}

}  // namespace
}  // namespace quorvane::remote::test
