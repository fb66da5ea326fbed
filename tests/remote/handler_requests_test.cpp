// The handler's requests, spoken over loopback by a client that behaves like
// the controller application.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "crypto/cipher.h"
#include "crypto/packet.h"
#include "device_fixture.h"
#include "net/json_text.h"
#include "pipeline/settings_registry.h"
#include "quorvane/constants.h"
#include "remote/settings_members.h"
#include "remote/upload.h"
#include "support/hex.h"

namespace quorvane::remote::test {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::Json;
using quorvane::testing::RemoteConnection;
using runtime::Value;

// A request record sealed under `sender_key` that `device_key` cannot open.
// Without a check on the device side a wrong key passes the padding test once
// in about 256 tries, which would make a wrong-key test flaky.
crypto::Bytes record_refused_by(const std::string& plain, const crypto::Bytes& sender_key,
                                const crypto::Bytes& device_key) {
  crypto::cAES_CBC_PKCS7 aes;
  while (true) {
    auto record = *aes.encode_for_Quorvane(crypto::bytes_of(plain), sender_key);
    if (!aes.decode_for_Quorvane(record, device_key)) return record;
  }
}

crypto::Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

class Handler : public ::testing::Test {
 protected:
  void SetUp() override { device.start(); }

  Json token_request(const std::string& token) { return Json{{"token", token}}; }
  quorvane::testing::EncryptedReply settings_download(const crypto::Bytes& key) {
    return device.client().json_request(COM_REQUEST_SETTINGS_DOWNLOAD,
                                        token_request(device.secrets.settings_download_token), key);
  }

  Board board;
  Device device{board};
};

TEST_F(Handler, PingAnswersInPlainTextWithoutAKey) {
  const auto [type, reply] = device.client().ping();
  EXPECT_EQ(type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(reply, Json::parse(R"({"device_id": "HTD555", "device_type": 1,
      "system_version_code": 2, "brain_version_code": 1, "is_passkey_protected": false,
      "cpu_serial_no": "00000000c0ffee00"})"));

  // Byte for byte, in the application's JSON form; any payload is ignored.
  RemoteConnection connection(device.port);
  connection.send_frame(COM_REQUEST_PING, crypto::bytes_of("anything at all"));
  const auto frame = connection.receive_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(
      crypto::text_of(frame->payload),
      R"({"device_id": "HTD555", "device_type": 1, "system_version_code": 2, )"
      R"("brain_version_code": 1, "is_passkey_protected": false, "cpu_serial_no": "00000000c0ffee00"})");
}

TEST_F(Handler, VideoStreamRequestRegistersTheClient) {
  auto& video = device.shared.DEC_m_video_streaming_request_dict;
  const auto reply = device.client().json_request(
      COM_REQUEST_VIDEO_STREAM, Json{{"requester_code", "abcd"}, {"x", 1}}, board.device_key);
  EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(reply.json, Json::parse(R"({"is_successful": true, "err_message": ""})"));
  EXPECT_EQ(video.get("wdolf"), "abcd");
  EXPECT_EQ(video.get("boagr"), "127.0.0.1");
  const Value stamp = video.get("lrmvi");
  EXPECT_TRUE(stamp.is_number_float());

  // The same again changes nothing, the stamp included.
  device.client().json_request(COM_REQUEST_VIDEO_STREAM, Json{{"requester_code", "abcd"}},
                               board.device_key);
  EXPECT_EQ(video.get("lrmvi"), stamp);

  const auto missing = device.client().json_request(
      COM_REQUEST_VIDEO_STREAM, Json{{"requester_code", nullptr}}, board.device_key);
  EXPECT_EQ(missing.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_KEY_VALUE));
  EXPECT_EQ(missing.json,
            Json::parse(R"({"is_successful": false, "err_message": "Missing key value."})"));
  EXPECT_TRUE(device.wait_for_line("Missing key value from 127.0.0.1"));

  const auto null_json = device.client().encrypted_request(
      COM_REQUEST_VIDEO_STREAM, crypto::bytes_of("null"), board.device_key);
  EXPECT_EQ(null_json.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(null_json.json, Json::parse(R"({"is_successful": false, "err_message": ""})"));
  EXPECT_EQ(video.get("wdolf"), "abcd");
}

TEST_F(Handler, SettingsDownloadReportsTheSettingsInTheirOrder) {
  const auto reply = settings_download(board.device_key);
  ASSERT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  ASSERT_TRUE(reply.json);
  const Json& j = *reply.json;
  ASSERT_EQ(j.size(), 60u);
  const char* first[] = {"is_successful", "err_message", "device_id", "is_passkey_protected",
                         "cam_setup"};
  auto it = j.begin();
  for (const char* name : first) EXPECT_EQ((it++).key(), name);
  const char* last[] = {"mono_picam_cam_zoom_ratio", "supported_cam_setup_list", "no_of_new_faces",
                        "stream_frame_height", "stream_frame_width"};
  auto back = j.end();
  std::advance(back, -5);
  for (const char* name : last) EXPECT_EQ((back++).key(), name);
  EXPECT_EQ(j["detect_conf_percent"], 95);
  EXPECT_EQ(j["supported_cam_setup_list"], Json::parse(R"(["NOCAM"])"));  // cameras not tested yet
  EXPECT_EQ(j["no_of_new_faces"], 0);
  EXPECT_EQ(j["stream_frame_height"], 216);
  EXPECT_EQ(j["stream_frame_width"], 288);
  // Key material never leaves the device.
  const std::string text = crypto::text_of(*reply.plain);
  for (const char* secret : {"utzjh", "smdfw", "ibmmh", "l4AVj60Lm11tkftd5gPYybyeekcwErvTNWX3gFpa"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  device.shared.DEC_m_settings_dict.set("cam_setup", "STEREO_USB+PICAM");
  const auto stereo = settings_download(board.device_key);
  EXPECT_EQ((*stereo.json)["stream_frame_height"], 176);
  EXPECT_EQ((*stereo.json)["stream_frame_width"], 352);
}

TEST_F(Handler, DownloadTokensAreChecked) {
  struct Case {
    std::uint32_t type;
    Json request;
    const char* err_message;
  };
  const std::string good = device.secrets.settings_download_token;
  const Case cases[] = {
      {COM_REQUEST_SETTINGS_DOWNLOAD, Json::object(), "Invalid key."},
      {COM_REQUEST_SETTINGS_DOWNLOAD, Json{{"token", nullptr}}, "Invalid key."},
      {COM_REQUEST_SETTINGS_DOWNLOAD, Json{{"token", good + " "}}, "Invalid token."},
      {COM_REQUEST_SETTINGS_DOWNLOAD, Json{{"token", 5}}, "Invalid token."},
      {COM_REQUEST_LOGS, Json{{"token", good}}, "Invalid token."},  // each download has its own
      {COM_REQUEST_NEW_FACES_DOWNLOAD, Json{{"token", "x"}}, "Invalid token."},
  };
  for (const auto& c : cases) {
    const auto reply = device.client().json_request(c.type, c.request, board.device_key);
    EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_KEY_VALUE))
        << c.request;
    ASSERT_TRUE(reply.json) << c.request;
    EXPECT_EQ((*reply.json)["is_successful"], false);
    EXPECT_EQ((*reply.json)["err_message"], c.err_message);
    EXPECT_EQ(reply.json->size(), c.type == COM_REQUEST_LOGS ? 3u : 2u);
  }
}

// Every uploadable setting with a value of its own, so a member read into the
// wrong key shows in the download.
Json distinct_upload() {
  return Json::parse(R"({
    "device_id": " DEV-42 ", "is_passkey_protected": false, "idserver_passKey": "idpk",
    "cam_setup": "MONO_USB", "stereo_left_cam_type": "PICAM", "stereo_right_cam_type": "USB",
    "detect_conf_percent": 81, "known_face_version": "kv-3", "status_pin_no": 5,
    "shutdown_pin_no": 6, "idserver_ipaddress": "10.1.2.3",
    "program": {"program_name": "prog-x", "creation_date": "d", "brain_version": 1,
                "script_arraylist": []},
    "tracking_unknown_faces": true, "show_bbox": false, "show_faceid": false,
    "show_camid": false, "show_fps": false, "show_measurements": false,
    "show_positioning_guides": true,
    "mono_cam_min_bbox_width_pix": 41, "mono_cam_max_bbox_width_pix": 42,
    "mono_cam_min_bbox_height_pix": 43, "mono_cam_max_bbox_height_pix": 44,
    "mono_cam_min_bbox_window_x_pix": 45, "mono_cam_max_bbox_window_x_pix": 46,
    "mono_cam_min_bbox_window_y_pix": 47, "mono_cam_max_bbox_window_y_pix": 48,
    "stereo_left_cam_min_bbox_width_pix": 51, "stereo_left_cam_max_bbox_width_pix": 52,
    "stereo_left_cam_min_bbox_height_pix": 53, "stereo_left_cam_max_bbox_height_pix": 54,
    "stereo_right_cam_min_bbox_width_pix": 55, "stereo_right_cam_max_bbox_width_pix": 56,
    "stereo_right_cam_min_bbox_height_pix": 57, "stereo_right_cam_max_bbox_height_pix": 58,
    "stereo_left_cam_min_bbox_window_x_pix": 61, "stereo_left_cam_max_bbox_window_x_pix": 62,
    "stereo_left_cam_min_bbox_window_y_pix": 63, "stereo_left_cam_max_bbox_window_y_pix": 64,
    "stereo_right_cam_min_bbox_window_x_pix": 65, "stereo_right_cam_max_bbox_window_x_pix": 66,
    "stereo_right_cam_min_bbox_window_y_pix": 67, "stereo_right_cam_max_bbox_window_y_pix": 68,
    "stereo_cam_max_delta_bbox_width_percent": 33.5, "stereo_cam_max_delta_bbox_height_percent": 34.5,
    "stereo_cam_min_delta_face_angle": 12.5, "stereo_cam_max_delta_face_angle": 77.5,
    "mono_usb_cam_zoom_ratio": 1.25, "mono_picam_cam_zoom_ratio": 0.75,
    "in_verification_server_mode": true, "verification_server_port_no": 9123,
    "verification_server_token": "tok-9", "enable_video_streaming": false,
    "no_of_camera_read_failures_before_switch_to_no_cam": 7})");
}

TEST_F(Handler, EveryUploadedSettingComesBackUnderItsOwnName) {
  const Json upload = distinct_upload();
  const auto reply = device.client().upload({}, upload, board.device_key);
  ASSERT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(reply.json, Json::parse(R"({"is_successful": true, "err_message": ""})"));

  const auto download = settings_download(board.device_key);
  ASSERT_TRUE(download.json);
  const Json& j = *download.json;
  int compared = 0;
  for (const auto& [name, value] : j.items()) {
    if (name == "is_successful" || name == "err_message" || name == "supported_cam_setup_list" ||
        name == "no_of_new_faces" || name.starts_with("stream_frame"))
      continue;
    Json expected;
    if (name == "device_id")
      expected = "DEV-42";
    else if (name == "program_name")
      expected = "prog-x";
    else
      expected = upload.at(name);
    EXPECT_EQ(value, expected) << name;
    EXPECT_EQ(value.type(), expected.type()) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 54);
  // The scripts went to the identification worker; the faces (none) to their queue.
  const auto scripts = device.queues.my_q_script_list_remote_to_user.try_take();
  ASSERT_TRUE(scripts);
  EXPECT_EQ(scripts->script_list, Value::array());
}

// An upload of every setting the registry lets the upload read, each with a
// value of its own made from the row's rule, comes back in the download under
// the row's member: a row added later is covered without touching this test.
TEST_F(Handler, EveryRegistryUploadMemberRoundTrips) {
  Json upload = Json::object();
  const double places = static_cast<double>(UPLOAD_SETTINGS_MEMBERS.size() + 2);
  for (const auto& row : pipeline::SETTINGS) {
    if (row.upload_position < 0) continue;
    const double share = (row.upload_position + 1) / places;  // distinct, and rising
    Json value;
    switch (row.kind) {
      case pipeline::SettingKind::Integer:
        value = row.bounds
                    ? static_cast<std::int64_t>(row.bounds->lower +
                                                (row.bounds->upper - row.bounds->lower) * share)
                    : 1000 + row.upload_position;
        break;
      case pipeline::SettingKind::Number:
        value = row.bounds ? row.bounds->lower + (row.bounds->upper - row.bounds->lower) * share
                           : 1000.5 + row.upload_position;
        break;
      case pipeline::SettingKind::Boolean: value = !row.default_value.boolean; break;
      case pipeline::SettingKind::Choice: {
        // The last choice other than the default; the two stereo cameras swap.
        for (const auto choice : row.choices)
          if (choice != row.default_value.text) value = std::string(choice);
        break;
      }
      default: value = "v-" + std::string(row.member); break;
    }
    upload[std::string(row.member)] = value;
  }
  const auto reply = device.client().upload({}, upload, board.device_key);
  ASSERT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR)) << upload.dump();

  const auto download = settings_download(board.device_key);
  ASSERT_TRUE(download.json);
  for (const auto& [member, value] : upload.items()) {
    ASSERT_TRUE(download.json->contains(member)) << member;
    EXPECT_EQ(download.json->at(member), value) << member;
  }
  EXPECT_EQ(upload.size(), UPLOAD_SETTINGS_MEMBERS.size());
}

TEST_F(Handler, PasskeyProtectionChangesTheKeyFromTheNextConnection) {
  const auto passkey_key = *crypto::cAES_CBC_PKCS7().gen_password_key_bytes_from_password_str(
      board.salt, 32, "open sesame");
  const auto on = device.client().upload(
      {}, Json{{"is_passkey_protected", true}, {"new_passKey", "open sesame"}}, board.device_key);
  EXPECT_EQ(on.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_TRUE(on.json);  // still answered under the key it came with

  EXPECT_EQ(device.client().ping().second["is_passkey_protected"], true);

  const auto old_key = device.client().raw_request(
      COM_REQUEST_SETTINGS_DOWNLOAD,
      record_refused_by(Json{{"token", device.secrets.settings_download_token}}.dump(),
                        board.device_key, passkey_key),
      board.device_key);
  EXPECT_EQ(old_key.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_PASSKEY));
  EXPECT_FALSE(old_key.json);  // the reply is sealed under the passkey key
  EXPECT_EQ(crypto::cAES_CBC_PKCS7().decode_for_Quorvane(old_key.payload, passkey_key).has_value(),
            true);

  const auto new_key = settings_download(passkey_key);
  EXPECT_EQ(new_key.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ((*new_key.json)["is_passkey_protected"], true);

  // Off again, asked under the passkey key; the device key works from then on.
  const auto off = device.client().upload({}, Json{{"is_passkey_protected", false}}, passkey_key);
  EXPECT_EQ(off.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(settings_download(board.device_key).type,
            static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("smdfw"), Value());

  // Files stay under the device key whatever the passkey.
  EXPECT_TRUE(std::filesystem::exists(board.settings_file()));
}

TEST_F(Handler, BadRequestsGetTheirReplyAndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::optional<crypto::Bytes> payload;  // sent as it is
    std::uint32_t type;
    const char* err_message;
  };
  crypto::cAES_CBC_PKCS7 aes;
  const auto sealed = [&](const std::string& plain) {
    return *aes.encode_for_Quorvane(crypto::bytes_of(plain), board.device_key);
  };
  crypto::Bytes long_iv = sealed("{}");
  long_iv[3] = 17;  // an IV length other than 16
  const crypto::Bytes wrong_key_record =
      record_refused_by("{}", crypto::Bytes(32, 9), board.device_key);
  const Case passkey_cases[] = {
      {"no payload", std::nullopt, COM_RETURN_ERR_INCORRECT_PASSKEY, "Incorrect passKey."},
      {"three bytes", crypto::Bytes{0, 0, 0}, COM_RETURN_ERR_INCORRECT_PASSKEY,
       "Incorrect passKey."},
      {"a wrong IV length", long_iv, COM_RETURN_ERR_INCORRECT_PASSKEY, "Incorrect passKey."},
      {"a wrong key", wrong_key_record, COM_RETURN_ERR_INCORRECT_PASSKEY, "Incorrect passKey."},
  };
  // JSON texts of the wrong kind; an upload carries them after its face count.
  const char* format_texts[] = {"[1, 2]", "7", "[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]"};
  // Four keys that fail stay below the lock-out; each format case goes to every request.
  const std::uint32_t requests[] = {COM_REQUEST_SETTINGS_DOWNLOAD,
                                    COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD,
                                    COM_REQUEST_VIDEO_STREAM};
  const auto check = [](const quorvane::testing::EncryptedReply& reply, const Case& c,
                        std::uint32_t request) {
    ASSERT_TRUE(reply.received) << c.what;
    EXPECT_EQ(reply.type, c.type) << c.what << " " << request;
    ASSERT_TRUE(reply.json) << c.what;  // sealed under the request key, opened with it
    EXPECT_EQ((*reply.json)["is_successful"], false);
    EXPECT_EQ((*reply.json)["err_message"], c.err_message) << c.what;
  };
  for (std::size_t i = 0; i < std::size(passkey_cases); ++i) {
    const std::uint32_t request = requests[i % 3];
    const Case& c = passkey_cases[i];
    check(device.client().raw_request(request, c.payload, board.device_key), c, request);
  }
  for (const char* text : format_texts) {
    for (const std::uint32_t request : requests) {
      const crypto::Bytes plain = request == COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD
                                      ? quorvane::testing::upload_plaintext({}, text)
                                      : crypto::bytes_of(text);
      const Case c{text, std::nullopt, COM_RETURN_ERR_INCORRECT_DATA_FORMAT, "Incorrect format."};
      check(device.client().encrypted_request(request, plain, board.device_key), c, request);
    }
  }
  device.client().ping();
  std::size_t passkey_lines = 0, format_lines = 0;
  for (const auto& line : device.lines()) {
    passkey_lines += line == "Incorrect passKey from 127.0.0.1";
    format_lines += line == "Incorrect format from 127.0.0.1";
  }
  EXPECT_EQ(passkey_lines, 4u);
  EXPECT_EQ(format_lines, 9u);
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "HTD555");
}

// A fault inside the server that recurs with every connection of a client is
// told at once and then counted, and each request still gets its reply.
TEST_F(Handler, AFaultWhileServingIsToldOnceWithinTheIntervalAndEachRequestAnswered) {
  // A setting in bytes has no JSON form: every settings download fails.
  device.shared.DEC_m_settings_dict.set("qcviq", Value::binary({1, 2}));
  for (int i = 0; i < 3; ++i) {
    const auto reply = settings_download(board.device_key);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_DATA_FORMAT));
  }
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  std::size_t fault_lines = 0;
  for (const auto& line : device.lines())
    fault_lines += line == "Error while serving the request from 127.0.0.1";
  EXPECT_EQ(fault_lines, 1u);
}

// A plaintext that is not a JSON text reads exactly as a wrong key: with a
// different answer, a client could tell a good padding from a good key and
// decrypt a captured request one guess at a time.
TEST_F(Handler, WhatDoesNotOpenToAJsonTextIsAWrongKey) {
  crypto::cAES_CBC_PKCS7 aes;
  const auto sealed = [&](const crypto::Bytes& plain) {
    return *aes.encode_for_Quorvane(plain, board.device_key);
  };
  crypto::Bytes garbage(45);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
  struct Case {
    const char* what;
    crypto::Bytes payload;
    std::uint32_t request;
  };
  const Case cases[] = {
      {"bytes with a good padding", sealed(garbage), COM_REQUEST_SETTINGS_DOWNLOAD},
      {"not JSON", sealed(crypto::bytes_of("token=1")), COM_REQUEST_VIDEO_STREAM},
      {"a byte-order mark", sealed(crypto::bytes_of("\xEF\xBB\xBF{}")), COM_REQUEST_LOGS},
      {"an upload of garbage", sealed(garbage), COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD},
  };
  for (const auto& c : cases) {
    const auto reply = device.client().raw_request(c.request, c.payload, board.device_key);
    ASSERT_TRUE(reply.received) << c.what;
    EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_PASSKEY)) << c.what;
    ASSERT_TRUE(reply.json) << c.what;
    EXPECT_EQ((*reply.json)["err_message"], "Incorrect passKey.") << c.what;
  }
  // The fifth such payload locks the address out, as a wrong key does.
  EXPECT_EQ(device.client()
                .raw_request(COM_REQUEST_SETTINGS_DOWNLOAD, sealed(garbage), board.device_key)
                .type,
            static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_PASSKEY));
  EXPECT_TRUE(
      device.wait_for_line("Too many requests that do not decrypt from 127.0.0.1; its connections "
                           "are closed for 5 minutes."));
}

// A request under the right key nested a million levels deep is answered
// "Incorrect format." and the service goes on; it once overflowed the stack.
// A download nests only as deep as its payload cap lets it.
TEST_F(Handler, DeeplyNestedRequestsAreRefusedAndSurvived) {
  const struct {
    std::uint32_t request;
    std::size_t levels;
  } cases[] = {
      {COM_REQUEST_SETTINGS_DOWNLOAD, 30'000},
      {COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD, 100'000},
      {COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD, 1'000'000},
  };
  for (const auto& [request, levels] : cases) {
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    const auto plain =
        request == COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD
            ? quorvane::testing::upload_plaintext({}, "{\"device_id\": " + deep + "}")
            : crypto::bytes_of("{\"token\": " + deep + "}");
    const auto reply = device.client().encrypted_request(request, plain, board.device_key);
    ASSERT_TRUE(reply.received) << levels;
    EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_DATA_FORMAT));
    ASSERT_TRUE(reply.json);
    EXPECT_EQ((*reply.json)["err_message"], "Incorrect format.");
  }
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "HTD555");
}

// Text settings once had no limit: three texts of 20 MB made settings.dat
// 60 MB and its download take seconds.
TEST_F(Handler, AnOverLongTextSettingIsRefused) {
  const auto reply = device.client().upload(
      {}, Json{{"idserver_ipaddress", std::string(100'000, 'a')}}, board.device_key);
  EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_DATA_FORMAT));
  EXPECT_EQ(reply.json,
            Json::parse(R"({"is_successful": false, "err_message": "Incorrect format."})"));
  EXPECT_FALSE(std::filesystem::exists(board.settings_file()));
  const auto at_cap = device.client().upload(
      {}, Json{{"idserver_ipaddress", std::string(pipeline::TEXT_SETTING_MAX_LENGTH, 'a')}},
      board.device_key);
  EXPECT_EQ(at_cap.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
}

TEST_F(Handler, AnUploadThatCannotBeSavedChangesNothing) {
  std::filesystem::create_directory(board.settings_file());  // a folder where the file should be
  const auto reply = device.client().upload({}, distinct_upload(), board.device_key);
  EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_SAVING_FAILED));
  EXPECT_EQ(
      reply.json,
      Json::parse(
          R"({"is_successful": false, "err_message": "Failed to save changes to setting."})"));
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "HTD555");
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("qcviq"), true);
  EXPECT_TRUE(device.queues.my_q_script_list_remote_to_user.empty());
  EXPECT_TRUE(device.wait_for_line("Failed to save settings to file."));
  EXPECT_EQ(device.shared.m_mode_value.load(), SYS_MODE_ERROR_OCCURRED_INT);
}

// settings.dat and scripts.dat are saved as one: when scripts.dat cannot be
// replaced, settings.dat keeps its old content and no new setting is live, so
// the "saving failed" reply tells the truth.
TEST_F(Handler, AnUploadWhoseScriptsCannotBeSavedChangesNothing) {
  ASSERT_EQ(device.client().upload({}, Json{{"device_id", "OLD"}}, board.device_key).type,
            static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  ASSERT_TRUE(device.queues.my_q_script_list_remote_to_user.try_take());
  const auto settings_before = read_file(board.settings_file());
  std::filesystem::remove(board.scripts_file());
  std::filesystem::create_directory(board.scripts_file());  // a folder where the file should be

  const auto reply = device.client().upload({}, Json{{"device_id", "NEW"}}, board.device_key);
  EXPECT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_ERR_SAVING_FAILED));
  EXPECT_EQ((*reply.json)["err_message"], "Failed to save scripts to file.");
  EXPECT_TRUE(device.wait_for_line("Failed to save scripts to file."));
  EXPECT_EQ(device.shared.DEC_m_settings_dict.get("yfpoj"), "OLD");
  EXPECT_EQ(read_file(board.settings_file()), settings_before);
  EXPECT_TRUE(device.queues.my_q_script_list_remote_to_user.empty());
  // No temporary file is left beside them.
  for (const auto& entry : std::filesystem::directory_iterator(board.folder.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// Uploaded faces are checked, then let go: no worker reads them, and the
// last upload's faces once stayed in memory until the next.
TEST_F(Handler, UploadedFacesAreCheckedButNotKept) {
  const std::vector<std::vector<float>> faces(2, std::vector<float>(128, 0.5f));
  for (const char* name : {"A", "B", "C"})
    EXPECT_EQ(device.client()
                  .upload(faces, Json{{"known_face_name_arraylist", {name, "Z"}}}, board.device_key)
                  .type,
              static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  auto& q =
      device.queues
          .my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller;
  EXPECT_EQ(q.size(), 0u);
  EXPECT_TRUE(device.wait_for_line(
      "Uploaded face embeddings are checked but not kept: this device does not use them."));
  // Faces without a name each are still refused.
  EXPECT_EQ(device.client()
                .upload(faces, Json{{"known_face_name_arraylist", {"A"}}}, board.device_key)
                .type,
            static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_DATA_FORMAT));
}

TEST_F(Handler, LogsDownloadReturnsTheLinesAboveTheClientsIndex) {
  const auto logs = [&](Json aux) {
    Json request = {{"token", device.secrets.logs_download_token}};
    if (!aux.is_discarded()) request["aux_value"] = aux;
    return device.client().json_request(COM_REQUEST_LOGS, request, board.device_key);
  };
  const auto empty = logs(-1);
  EXPECT_EQ(empty.type, static_cast<std::uint32_t>(COM_RETURN_NO_DATA));
  EXPECT_EQ(empty.json, Json::parse(R"({"is_successful": true, "err_message": "", "logs": []})"));

  for (int i = 1; i <= 3; ++i)
    device.shared.m_logs_list.append("01/01/2024 10:00:0" + std::to_string(i) + ":  line " +
                                     std::to_string(i));
  const auto all = logs(0);
  EXPECT_EQ(all.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ((*all.json)["logs"], Json::parse(R"(["1:01/01/2024 10:00:01:  line 1",
      "2:01/01/2024 10:00:02:  line 2", "3:01/01/2024 10:00:03:  line 3"])"));
  EXPECT_EQ((*logs(2).json)["logs"], Json::parse(R"(["3:01/01/2024 10:00:03:  line 3"])"));
  EXPECT_EQ(logs(3).type, static_cast<std::uint32_t>(COM_RETURN_NO_NEW_DATA));
  EXPECT_EQ((*logs("three").json)["logs"].size(), 3u);  // not a number: every line
  EXPECT_EQ((*logs(Json(Json::value_t::discarded)).json)["logs"].size(), 3u);
}

TEST_F(Handler, NewFacesDownloadSendsTheByteRecord) {
  const auto faces_request = [&] {
    return device.client().json_request(COM_REQUEST_NEW_FACES_DOWNLOAD,
                                        Json{{"token", device.secrets.new_faces_download_token}},
                                        board.device_key);
  };
  const auto empty = faces_request();
  EXPECT_EQ(empty.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(empty.plain, (crypto::Bytes{0, 0, 0, 0}));

  pipeline::UnregisteredFace person;
  person.jpeg_bytes_list = {crypto::Bytes(1000, 0xAA), crypto::Bytes(1200, 0xBB)};
  person.embeddings = {pipeline::Embedding(130, 1.0), pipeline::Embedding(128, -2.0)};
  device.shared.m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote.append(person);
  const auto one = faces_request();
  ASSERT_TRUE(one.plain);
  ASSERT_EQ(one.plain->size(), 3240u);
  const auto& r = *one.plain;
  EXPECT_EQ(crypto::Bytes(r.begin(), r.begin() + 12),
            (crypto::Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0x03, 0xE8}));
  EXPECT_EQ(r[12], 0xAA);
  EXPECT_EQ(crypto::Bytes(r.begin() + 1012, r.begin() + 1016), (crypto::Bytes{0, 0, 0x04, 0xB0}));
  // Both embeddings after both JPEGs: 1.0f and -2.0f, big-endian.
  EXPECT_EQ(crypto::Bytes(r.begin() + 2216, r.begin() + 2220), (crypto::Bytes{0x3F, 0x80, 0, 0}));
  EXPECT_EQ(crypto::Bytes(r.begin() + 2728, r.begin() + 2732), (crypto::Bytes{0xC0, 0, 0, 0}));

  // The counter is shared with the logs download and counts every request.
  device.client().json_request(COM_REQUEST_LOGS, Json{{"token", "wrong"}}, board.device_key);
  faces_request();
  EXPECT_TRUE(device.wait_for_line("0) Request for new faces from cam device."));
  EXPECT_TRUE(device.wait_for_line("1) Request for new faces from cam device."));
  EXPECT_TRUE(device.wait_for_line("3) Request for new faces from cam device."));
}

TEST_F(Handler, FrameReaderFailuresAreReportedWithoutReply) {
  { RemoteConnection closes_at_once(device.port); }
  EXPECT_TRUE(device.wait_for_line(
      "Empty packet received from 127.0.0.1. Possible socket not ready when packet reached or "
      "bad network connection."));
  {
    RemoteConnection type_only(device.port);
    type_only.send_bytes({0, 0, 0x0B, 0xD7});
  }
  EXPECT_TRUE(device.wait_for_line("Error reading bytes from 127.0.0.1"));
  {
    RemoteConnection status_type(device.port);
    status_type.send_frame(COM_RETURN_ERR_READ_SOCKET, std::nullopt);
    EXPECT_TRUE(device.wait_for_line("Packet read time out from 127.0.0.1."));
  }
  // A request type without a handler: no reply and no line; the connection
  // stays open until the next client comes.
  RemoteConnection unhandled(device.port);
  unhandled.send_frame(COM_REQUEST_SETTINGS_UPLOAD, crypto::bytes_of("x"));
  EXPECT_FALSE(unhandled.receive_frame(300ms));
  EXPECT_FALSE(unhandled.closed_by_device(100ms));
  device.client().ping();
  EXPECT_TRUE(unhandled.closed_by_device(2s));
  const auto lines = device.lines();
  EXPECT_EQ(lines.size(), 3u);
}

// One client opening empty connections in a loop once put a line for each,
// thousands a second; its lines are now limited per address.
TEST_F(Handler, AFloodOfEmptyConnectionsPutsABoundedNumberOfLines) {
  constexpr int connections = 50;
  for (int i = 0; i < connections; ++i) {
    // An empty frame, then wait until it is served, so the one-place backlog never overflows.
    RemoteConnection empty(device.port);
    ::shutdown(empty.fd(), SHUT_WR);
    ASSERT_TRUE(empty.closed_by_device(2s));
  }
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  const auto lines = device.lines();
  EXPECT_GT(lines.size(), 0u);
  EXPECT_LE(lines.size(), 10u);
}

TEST_F(Handler, AnOverCapFrameIsRefusedWithoutReading) {
  RemoteConnection connection(device.port);
  connection.send_bytes({0, 0, 0x0B, 0xE5, 0x7F, 0xFF, 0xFF, 0xFF});  // 2 GiB announced
  EXPECT_TRUE(device.wait_for_line(
      "Request too large from 127.0.0.1: 2147483647 bytes announced, at most 65536 taken."));
  EXPECT_TRUE(connection.closed_by_device(2s));
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
}

TEST(HandlerDeadlines, ASilentClientIsDroppedAfterTheReadDeadline) {
  Board board;
  Device device{board};
  device.framing_limits.first_byte_timeout = 300ms;
  device.start();
  RemoteConnection silent(device.port);
  const auto opened = std::chrono::steady_clock::now();
  EXPECT_TRUE(device.wait_for_line("Packet read time out from 127.0.0.1.", 8s));
  // Not before the deadline.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 300ms);
  EXPECT_TRUE(silent.closed_by_device(1s));
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
}

// A client trickling a frame once held the one-at-a-time server for a
// minute; the frame's deadline now ends it after a few seconds (here 500 ms).
TEST(HandlerDeadlines, ASlowClientCannotHoldTheServerPastTheFrameDeadline) {
  EXPECT_LE(crypto::FramingLimits{}.frame_timeout, 5s);
  Board board;
  Device device{board};
  device.framing_limits.frame_timeout = 500ms;
  device.start();
  RemoteConnection slow(device.port);
  slow.send_bytes({0, 0, 0x0B, 0xE5, 0, 0, 0, 100});  // 100 bytes announced, sent at 20 a second
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    try {
      while (!stop) {
        slow.send_bytes({1});
        std::this_thread::sleep_for(50ms);
      }
    } catch (const std::exception&) {
      // the device has closed the connection
    }
  });
  std::this_thread::sleep_for(100ms);  // the server is reading the slow frame
  std::uint32_t type = 0;
  EXPECT_NO_THROW(type = device.client().ping().first);  // waits for the reply up to 10 s
  stop = true;
  trickle.join();
  EXPECT_EQ(type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_TRUE(device.wait_for_line("Request not complete in time from 127.0.0.1."));
}

// A frame kept just above the minimum rate once held the server for as long
// as its size earned: 64 MiB for over four minutes.
TEST(HandlerDeadlines, AFrameAboveTheRateIsStillCutOffAtTheLongestFrameTime) {
  Board board;
  Device device{board};
  device.framing_limits.frame_timeout = 500ms;
  device.framing_limits.min_bytes_per_second = 128 * 1024;
  device.framing_limits.longest_frame = 1s;
  device.start();
  RemoteConnection steady(device.port);
  // An upload of 4 MiB sent in pieces of 64 KiB, one each 300 ms (213 KiB/s):
  // above the rate, so only the longest frame time ends it, long before its 19 s.
  steady.send_bytes({0, 0, 0x0B, 0xE2, 0, 0x40, 0, 0});
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    try {
      while (!stop) {
        steady.send_bytes(crypto::Bytes(64 * 1024, 7));
        std::this_thread::sleep_for(300ms);
      }
    } catch (const std::exception&) {
      // the device has closed the connection
    }
  });
  EXPECT_TRUE(device.wait_for_line("Request not complete in time from 127.0.0.1.", 8s));
  stop = true;
  sender.join();
  EXPECT_EQ(device.client().ping().first, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
}

// Frames cut off by a deadline each held the server without counting as a
// failure, so one address could send them for ever.
TEST(HandlerDeadlines, FramesCutOffByTheirDeadlineLockTheAddressOut) {
  Board board;
  Device device{board};
  device.framing_limits.frame_timeout = 200ms;
  device.start();
  for (int i = 0; i < 5; ++i) {
    RemoteConnection stalled(device.port);
    stalled.send_bytes({0, 0, 0x0B, 0xD7, 0, 0, 0, 100, 1, 2});  // a ping that never completes
    ASSERT_TRUE(stalled.closed_by_device(5s)) << i;
  }
  EXPECT_TRUE(device.wait_for_line("Request not complete in time from 127.0.0.1."));
  EXPECT_TRUE(device.wait_for_line(
      "Too many requests not complete in time from 127.0.0.1; its connections are closed for 5 "
      "minutes."));
  RemoteConnection refused(device.port);
  refused.send_frame(COM_REQUEST_PING, std::nullopt);
  EXPECT_TRUE(refused.closed_by_device(2s));
  EXPECT_FALSE(refused.receive_frame(100ms));
}

// Every frame type could announce 64 MiB; each type now has a cap that fits
// its largest real request, and a frame above it is refused unread.
TEST_F(Handler, AFrameAboveItsTypesCapIsRefusedUnread) {
  const struct {
    const char* name;
    std::uint32_t type;
    std::uint32_t cap;
  } cases[] = {
      {"ping", COM_REQUEST_PING, MAX_OTHER_REQUEST_SIZE},
      {"settings download", COM_REQUEST_SETTINGS_DOWNLOAD, MAX_OTHER_REQUEST_SIZE},
      {"new-faces download", COM_REQUEST_NEW_FACES_DOWNLOAD, MAX_OTHER_REQUEST_SIZE},
      {"a type without a handler", COM_REQUEST_PROGRAM_UPLOAD, MAX_OTHER_REQUEST_SIZE},
      {"upload", COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD, MAX_UPLOAD_REQUEST_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteConnection connection(device.port);
    crypto::Bytes header;
    for (const std::uint32_t field : {c.type, c.cap + 1})
      for (int shift = 24; shift >= 0; shift -= 8)
        header.push_back(static_cast<std::uint8_t>(field >> shift));
    connection.send_bytes(header);
    EXPECT_TRUE(
        device.wait_for_line("Request too large from 127.0.0.1: " + std::to_string(c.cap + 1) +
                             " bytes announced, at most " + std::to_string(c.cap) + " taken."));
    EXPECT_TRUE(connection.closed_by_device(2s));
  }
  // At the cap a frame is read.
  EXPECT_EQ(device.client().ping(crypto::Bytes(MAX_OTHER_REQUEST_SIZE, 1)).first,
            static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
}

// The upload cap holds the largest real upload: 10,000 named faces and a
// script list at its own bound, which is refused one byte beyond.
TEST_F(Handler, TheLargestRealUploadFitsItsCapAndScriptsHaveABound) {
  const std::vector<std::vector<float>> faces(MAX_FACES_PER_UPLOAD, std::vector<float>(128, 0.25f));
  Json names = Json::array();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    std::string name = "Person " + std::to_string(i) + " ";
    name.resize(64, 'n');
    names.push_back(name);
  }
  const auto script_list_of_size = [](std::size_t size) {
    Json script = {{"script_name", ""},
                   {"creation_date", "2026-12-14"},
                   {"face_name_arraylist", Json::array()},
                   {"face_trigger_type", 0},
                   {"GPIO_is_used", false},
                   {"email_is_used", false},
                   {"JSON_is_used", false}};
    const std::size_t bare = net::json_text(Json::array({script})).size();
    script["script_name"] = std::string(size - bare, 's');
    return Json::array({script});
  };
  const struct {
    std::size_t script_list_size;
    std::uint32_t reply_type;
  } cases[] = {
      {MAX_SCRIPT_LIST_SIZE, COM_RETURN_NO_ERR},
      {MAX_SCRIPT_LIST_SIZE + 1, COM_RETURN_ERR_INCORRECT_DATA_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script_list_size);
    const Json settings = {
        {"device_id", std::string(10, 'd')},
        {"idserver_ipaddress", std::string(pipeline::TEXT_SETTING_MAX_LENGTH, 'a')},
        {"known_face_name_arraylist", names},
        {"program",
         {{"program_name", "p"}, {"script_arraylist", script_list_of_size(c.script_list_size)}}}};
    // The frame's payload: length field, IV and the padded ciphertext.
    const std::size_t plain = quorvane::testing::upload_plaintext(faces, settings.dump()).size();
    EXPECT_LE(4 + 16 + (plain / 16 + 1) * 16, MAX_UPLOAD_REQUEST_SIZE);
    auto client = device.client();
    client.set_reply_wait(std::chrono::seconds(60));
    const auto reply = client.upload(faces, settings, board.device_key);
    EXPECT_EQ(reply.type, c.reply_type);
  }
}

TEST_F(Handler, ShutdownEndsTheHandlerWhileAClientHoldsAConnection) {
  RemoteConnection stalled(device.port);
  stalled.send_bytes({0, 0, 0x0B, 0xE5, 0, 0, 0, 100, 1, 2});  // a frame that never completes
  std::this_thread::sleep_for(200ms);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE(device.stop(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

TEST_F(Handler, RepeatedDecryptionFailuresLockTheAddressOut) {
  const crypto::Bytes wrong(32, 9);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(settings_download(wrong).type,
              static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_PASSKEY));
  EXPECT_TRUE(
      device.wait_for_line("Too many requests that do not decrypt from 127.0.0.1; its connections "
                           "are closed for 5 minutes."));
  RemoteConnection refused(device.port);
  refused.send_frame(COM_REQUEST_PING, std::nullopt);
  EXPECT_TRUE(refused.closed_by_device(2s));
}

// A table full of locked addresses once closed every other address unread,
// the owner's controller that had just opened a request included.
TEST(HandlerLockOut, AKnownGoodAddressIsServedWhileTheTableIsFullOfLockedOnes) {
  Board board;
  Device device{board};
  device.lockout_limits.max_addresses = 2;
  device.start();
  const auto download = [&](const std::string& address, const crypto::Bytes& key) {
    return device.client(address)
        .json_request(COM_REQUEST_SETTINGS_DOWNLOAD,
                      Json{{"token", device.secrets.settings_download_token}}, key)
        .type;
  };
  ASSERT_EQ(download("127.0.0.10", board.device_key),
            static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  const crypto::Bytes wrong(32, 9);
  for (const std::string address : {"127.0.0.2", "127.0.0.3"}) {
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(download(address, wrong),
                static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_PASSKEY));
    ASSERT_TRUE(device.wait_for_line("Too many requests that do not decrypt from " + address +
                                     "; its connections are closed for 5 minutes."));
  }
  EXPECT_EQ(download("127.0.0.10", board.device_key),
            static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  RemoteConnection stranger(device.port, "127.0.0.4");
  stranger.send_frame(COM_REQUEST_PING, std::nullopt);
  EXPECT_TRUE(stranger.closed_by_device(2s));
  EXPECT_TRUE(device.wait_for_line(
      "Too many addresses are locked out; connections from other addresses are closed until a "
      "lock-out ends."));
}

// Runs `command`; true when it exits 0.
bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

TEST_F(Handler, ARequestSealedByOpensslIsUnderstoodAndItsReplyOpensThere) {
  quorvane::testing::TempDir work;
  const crypto::Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  {
    std::ofstream(work / "request.json")
        << R"({"token": ")" << device.secrets.settings_download_token << R"("})";
  }
  ASSERT_TRUE(run("openssl enc -aes-256-cbc -K " + quorvane::testing::to_hex(board.device_key) +
                  " -iv " + quorvane::testing::to_hex(iv) + " -in " +
                  (work / "request.json").string() + " -out " + (work / "request.bin").string()));
  crypto::Bytes record = {0, 0, 0, 16};
  record.insert(record.end(), iv.begin(), iv.end());
  const auto cipher = read_file(work / "request.bin");
  record.insert(record.end(), cipher.begin(), cipher.end());

  const auto reply =
      device.client().raw_request(COM_REQUEST_SETTINGS_DOWNLOAD, record, board.device_key);
  ASSERT_EQ(reply.type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  ASSERT_GT(reply.payload.size(), 20u);
  const crypto::Bytes reply_iv(reply.payload.begin() + 4, reply.payload.begin() + 20);
  {
    std::ofstream out(work / "reply.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(reply.payload.data()) + 20,
              static_cast<std::streamsize>(reply.payload.size() - 20));
  }
  ASSERT_TRUE(run("openssl enc -d -aes-256-cbc -K " + quorvane::testing::to_hex(board.device_key) +
                  " -iv " + quorvane::testing::to_hex(reply_iv) + " -in " +
                  (work / "reply.bin").string() + " -out " + (work / "reply.json").string()));
  const auto plain = read_file(work / "reply.json");
  EXPECT_EQ(Json::parse(plain.begin(), plain.end())["device_id"], "HTD555");
}

TEST_F(Handler, NoLineEverShowsKeyMaterial) {
  device.client().upload(
      {}, Json{{"is_passkey_protected", true}, {"new_passKey", "pk"}, {"idserver_passKey", "ids"}},
      board.device_key);
  settings_download(board.device_key);
  device.client().raw_request(COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD, crypto::Bytes{1, 2},
                              board.device_key);
  device.client().ping();
  for (const auto& line : device.lines())
    for (const char* secret :
         {"utzjh", "smdfw", "ibmmh", "l4AVj60Lm11tkftd5gPYybyeekcwErvTNWX3gFpa", "pk\"", "ids"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace quorvane::remote::test
