/*
 * Checks the two steps of an upload. split_face_plus_settings_upload cuts a plaintext into face
 * embeddings and a settings JSON object. stage_upload then checks that object against a live
 * settings copy and returns staged settings, paired faces and a status, while the live copy stays
 * as it was. The plaintext is a 4-byte big-endian face count, then 512 bytes per face, then the
 * JSON text. The Staging fixture builds the live copy from written defaults, and a test may change
 * it or the connection snapshot between stage calls.
 */
#include "remote/upload.h"

#include <gtest/gtest.h>

#include <bit>

#include "pipeline/settings_defaults.h"
#include "pipeline/settings_registry.h"
#include "support/remote_client.h"

namespace quorvane::remote {
namespace {

using runtime::Value;

// Writes n big-endian (0x01020304 gives the bytes 01 02 03 04), zero-fills embedding_bytes after
// it, then appends the JSON, which starts at offset 4 + embedding_bytes. The count and the length
// are set separately, so a case can claim more faces than its bytes hold.
crypto::Bytes plaintext(std::uint32_t n, std::size_t embedding_bytes, const std::string& json) {
  // Reserved first: growing a 4-byte vector makes GCC 12 at -O3 warn falsely (-Warray-bounds).
  crypto::Bytes p;
  p.reserve(4 + embedding_bytes + json.size());
  for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(n >> shift));
  p.resize(4 + embedding_bytes, 0);
  p.insert(p.end(), json.begin(), json.end());
  return p;
}

// face[j] = 0.5·j − 3 gives −3.0 at j = 0 and 60.5 at j = 127, both exact, so plain equality holds
// after the split. The infinity at index 5 must pass through unchanged.
TEST(UploadPayload, SplitsFacesFromSettings) {
  std::vector<float> face(128);
  for (int j = 0; j < 128; ++j) face[j] = 0.5f * static_cast<float>(j) - 3.0f;
  face[5] = std::numeric_limits<float>::infinity();  // taken as it is
  const auto split = split_face_plus_settings_upload(
      testing::upload_plaintext({face, face}, R"({"device_id": "X"})"));
  const auto& payload = split.payload;
  ASSERT_TRUE(payload);
  EXPECT_FALSE(split.unreadable);
  ASSERT_EQ(payload->known_faces_embeddings_list.size(), 2u);
  EXPECT_EQ(payload->known_faces_embeddings_list[1][0], -3.0);
  EXPECT_EQ(payload->known_faces_embeddings_list[1][127], 60.5);
  EXPECT_TRUE(std::isinf(payload->known_faces_embeddings_list[0][5]));
  EXPECT_EQ(payload->settings_JSON_obj, Value::parse(R"({"device_id": "X"})"));
}

TEST(UploadPayload, RefusesWhatIsNotInTheLayout) {
  // What is not in the layout at all reads as a wrong key; a JSON text of the
  // wrong kind is a format failure.
  enum Outcome { ok, unreadable, format };
  struct Case {
    const char* what;
    crypto::Bytes plain;
    Outcome outcome;
  };
  // The brackets sit under "a", so the top level is an object and only the depth can fail it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // An ok case wants a payload with unreadable clear, an unreadable case wants no payload with the
  // flag set, and a format case wants neither. plaintext(1, 512, "") is 516 bytes of count and
  // embedding, with no JSON byte left. The 0xFFFFFFFF count claims far more than its 6 bytes.
  const Case cases[] = {
      {"no faces, JSON at offset 4", plaintext(0, 0, "{}"), ok},
      {"a null JSON", plaintext(0, 0, "null"), ok},
      {"fewer than 4 bytes", crypto::Bytes{0, 0, 1}, unreadable},
      {"nothing at all", crypto::Bytes{}, unreadable},
      {"exactly the embeddings, no JSON byte", plaintext(1, 512, ""), unreadable},
      {"shorter than the embeddings", plaintext(2, 512, "{}"), unreadable},
      {"a count far beyond the payload", plaintext(0xFFFFFFFFu, 0, "{}"), unreadable},
      {"not UTF-8", plaintext(0, 0, "{\"a\": \"\xFF\"}"), unreadable},
      {"a byte-order mark", plaintext(0, 0, "\xEF\xBB\xBF{}"), unreadable},
      {"JSON that is a list", plaintext(0, 0, "[1]"), format},
      {"JSON that is a number", plaintext(0, 0, "7"), format},
      {"JSON nested 100,000 deep", plaintext(0, 0, "{\"a\": " + deep + "}"), format},
  };
  for (const auto& c : cases) {
    const auto split = split_face_plus_settings_upload(c.plain);
    EXPECT_EQ(split.payload.has_value(), c.outcome == ok) << c.what;
    EXPECT_EQ(split.unreadable, c.outcome == unreadable) << c.what;
  }
}

// trimmed also strips the multi-byte no-break and ideographic spaces at both ends but keeps inner
// spaces. character_count counts code points: the 5-byte "été" text counts 3, and one 4-byte
// sequence counts 1.
TEST(DeviceId, TrimmedAndCountedInCharacters) {
  EXPECT_EQ(trimmed("  CAM7 \t"), "CAM7");
  EXPECT_EQ(trimmed("\xC2\xA0"
                    "A B"
                    "\xE3\x80\x80"),
            "A B");  // no-break and ideographic spaces
  EXPECT_EQ(trimmed("   "), "");
  EXPECT_EQ(character_count("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_EQ(character_count("\xF0\x9F\x98\x80"), 1u);
}

// The live copy starts as a snapshot of the written defaults, with the connection unprotected and
// 32-byte keys. stage gives each of `faces` embeddings 128 values of 0.25 and builds the context
// from the members on every call, so a change to live or snapshot applies to the next stage.
class Staging : public ::testing::Test {
 protected:
  Staging() {
    pipeline::write_settings_defaults(settings, video, "00000000c0ffee00",
                                      std::vector<std::uint8_t>(32, 7));
    live = settings.snapshot();
    snapshot.current_is_passkey_protected = false;
    snapshot.key_length_in_bytes = 32;
  }

  StagedUpload stage(const std::string& json, std::size_t faces = 0) {
    UploadPayload payload;
    payload.known_faces_embeddings_list.assign(faces, pipeline::Embedding(128, 0.25));
    payload.settings_JSON_obj = Value::parse(json);
    return stage_upload(payload, live, {aes, snapshot, salt, 10});
  }

  runtime::SettingsStore settings;
  runtime::SettingsStore video;
  Value live;
  crypto::cAES_CBC_PKCS7 aes;
  ConnectionSnapshot snapshot;
  crypto::Bytes salt = crypto::bytes_of("0123456789012345678901234567890123456789");
};

TEST_F(Staging, ANullUploadChangesNothingAndFailsNothing) {
  const auto staged = stage("null");
  EXPECT_FALSE(staged.accepted);
  EXPECT_FALSE(staged.format_failure);
  EXPECT_EQ(staged.status.return_type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_EQ(staged.status.err_message, "");
}

// An empty err_message means accepted, and each refusal also carries
// COM_RETURN_ERR_INCORRECT_DATA_FORMAT. Turning protection on needs a non-empty text passkey,
// while staying on needs none. A numeric passkey gets the extra-passkey message while protection
// stays off, but the format message when protection is turned on.
TEST_F(Staging, PasskeyRules) {
  struct Case {
    const char* what;
    bool protected_now;
    const char* json;
    const char* err_message;  // empty: accepted
  };
  const Case cases[] = {
      {"protection on with a passkey", false,
       R"({"is_passkey_protected": true, "new_passKey": "k1"})", ""},
      {"protection on without a passkey", false, R"({"is_passkey_protected": true})",
       "Missing required passkey."},
      {"protection on with a null passkey", false,
       R"({"is_passkey_protected": true, "new_passKey": null})", "Missing required passkey."},
      {"protection on with an empty passkey", false,
       R"({"is_passkey_protected": true, "new_passKey": ""})", "Missing required passkey."},
      {"staying on needs no new passkey", true, R"({"is_passkey_protected": true})", ""},
      {"off and no passkey", false, "{}", ""},
      {"off with a passkey", false, R"({"new_passKey": "k1"})", "Extra new passkey provided."},
      {"a numeric passkey with protection off: the last rule stands", false,
       R"({"new_passKey": 5})", "Extra new passkey provided."},
      {"a numeric passkey with protection on", false,
       R"({"is_passkey_protected": true, "new_passKey": 5})", "Invalid passkey format."},
      {"a numeric ID-server passkey", false, R"({"idserver_passKey": 12})",
       "Invalid IDServer passkey format."},
      {"a protection flag that is no truth value", false,
       R"({"is_passkey_protected": "yes", "new_passKey": "k"})", "Incorrect format."},
  };
  for (const auto& c : cases) {
    snapshot.current_is_passkey_protected = c.protected_now;
    const auto staged = stage(c.json);
    EXPECT_EQ(staged.accepted, std::string(c.err_message).empty()) << c.what;
    EXPECT_EQ(staged.status.err_message, c.err_message) << c.what;
    if (!staged.accepted) {
      EXPECT_EQ(staged.status.return_type,
                static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_DATA_FORMAT))
          << c.what;
    }
  }
}

TEST_F(Staging, PasskeySettingsAreStagedNotApplied) {
  const auto on = stage(R"({"is_passkey_protected": true, "new_passKey": "open sesame",
                            "idserver_passKey": "ids"})");
  ASSERT_TRUE(on.accepted);
  // Derived with the fixture's salt and length 32, so it must equal the binary stored under
  // "smdfw". "ibmmh" holds the key derived the same way from the ID-server text.
  const auto expected_key = aes.gen_password_key_bytes_from_password_str(salt, 32, "open sesame");
  EXPECT_EQ(on.settings["smdfw"], Value::binary(*expected_key));
  EXPECT_EQ(on.settings["mlydq"], true);
  EXPECT_EQ(on.settings["tsmlc"], "ids");
  EXPECT_EQ(on.settings["ibmmh"],
            Value::binary(*aes.gen_password_key_bytes_from_password_str(salt, 32, "ids")));
  EXPECT_EQ(live["smdfw"], Value());  // the live copy is untouched

  // Without the member, protection goes off: null, which counts as off.
  live = on.settings;
  // Against settings that hold all four values, a protected connection and an empty upload make a
  // change from on to off.
  snapshot.current_is_passkey_protected = true;
  const auto off = stage("{}");
  ASSERT_TRUE(off.accepted);
  EXPECT_EQ(off.settings["mlydq"], Value());
  EXPECT_EQ(off.settings["smdfw"], Value());
  EXPECT_EQ(off.settings["ibmmh"], Value());
  EXPECT_EQ(off.settings["tsmlc"], Value());
}

// Ids are trimmed, then limited to 10 characters: ten two-byte characters pass at 20 bytes, but an
// eleventh letter does not. An over-long or blank id still lets the upload through, stores
// "HTD555" and adds one info line. A null id stores "HTD555" with no line, and only a non-text id
// is a format failure.
TEST_F(Staging, DeviceIdIsTrimmedAndLimited) {
  struct Case {
    const char* json;
    const char* stored;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"device_id": "  GATE-1  "})", "GATE-1", {}},
      {R"({"device_id": "ABCDEFGHIJ"})", "ABCDEFGHIJ", {}},
      {R"({"device_id": "ABCDEFGHIJK"})",
       "HTD555",
       {"Received device id is longer than allow 10 characters."}},
      {R"({"device_id": "   "})", "HTD555", {"Received empty device id."}},
      {R"({"device_id": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       {}},
      {R"({"device_id": null})", "HTD555", {}},
  };
  for (const auto& c : cases) {
    const auto staged = stage(c.json);
    ASSERT_TRUE(staged.accepted) << c.json;
    EXPECT_EQ(staged.settings["yfpoj"], c.stored) << c.json;
    EXPECT_EQ(staged.info_lines, c.lines) << c.json;
  }
  const auto not_text = stage(R"({"device_id": 12})");
  EXPECT_TRUE(not_text.format_failure);
}

// The integer 1 given for the zoom ratio must stay an integer. An empty cam_setup and a null left
// camera type come out as "MONO_PICAM" and "USB", with cam_setup_given false, while an empty token
// is stored as it is.
TEST_F(Staging, FieldsKeepTheirJsonKinds) {
  const auto staged = stage(R"({"detect_conf_percent": 90, "mono_usb_cam_zoom_ratio": 1,
      "show_bbox": false, "mono_cam_min_bbox_window_x_pix": 5, "cam_setup": "",
      "stereo_left_cam_type": null, "verification_server_token": "",
      "program": {"program_name": "night", "script_arraylist": []}})");
  ASSERT_TRUE(staged.accepted);
  EXPECT_TRUE(staged.settings["bjely"].is_number_integer());
  EXPECT_EQ(staged.settings["bjely"], 90);
  EXPECT_TRUE(staged.settings["ovojl"].is_number_integer());
  EXPECT_EQ(staged.settings["ionlb"], false);
  EXPECT_EQ(staged.settings["uhfmu"], 5);
  EXPECT_EQ(staged.settings["cam_setup"], "MONO_PICAM");  // the empty text keeps it
  EXPECT_FALSE(staged.cam_setup_given);
  EXPECT_EQ(staged.settings["abiud"], "USB");
  EXPECT_EQ(staged.settings["coqen"], "");  // an empty token is a token
  EXPECT_EQ(staged.settings["eskjb"], "night");
}

// No program, or a null one, stores an empty name, but an empty program object stores a null name.
// The script list is an empty array in every case.
TEST_F(Staging, ProgramNameAndScripts) {
  struct Case {
    const char* json;
    Value program_name;
    Value script_list;
  };
  const Case cases[] = {
      {"{}", "", Value::array()},
      {R"({"program": null})", "", Value::array()},
      {R"({"program": {}})", Value(), Value::array()},
      {R"({"program": {"program_name": "p", "script_arraylist": []}})", "p", Value::array()},
  };
  for (const auto& c : cases) {
    const auto staged = stage(c.json);
    ASSERT_TRUE(staged.accepted) << c.json;
    EXPECT_EQ(staged.settings["eskjb"], c.program_name) << c.json;
    EXPECT_EQ(staged.script_list, c.script_list) << c.json;
  }
}

// Each case is refused whole. Some values are wrong only against the live copy: a left camera
// equal to the live right one, a status pin equal to the live shutdown pin, and an angle minimum
// above the live maximum. Numbers written as 19.0 or as digit text fail where integers are due,
// and the last case reuses status pin 17 as a script's GPIO_num.
TEST_F(Staging, BadValuesRefuseTheWholeUpload) {
  const char* cases[] = {
      R"({"cam_setup": "MONO"})",
      R"({"stereo_left_cam_type": "PICAM"})",  // the same as the live right camera
      R"({"stereo_left_cam_type": "PICAM", "stereo_right_cam_type": "PICAM"})",
      R"({"detect_conf_percent": 101})",
      R"({"detect_conf_percent": "95"})",
      R"({"status_pin_no": 1})",
      R"({"status_pin_no": 26})",  // the live shutdown pin
      R"({"shutdown_pin_no": 19.0})",
      R"({"show_bbox": 0})",
      R"({"mono_cam_max_bbox_width_pix": "480"})",
      R"({"stereo_cam_min_delta_face_angle": 61})",  // above the live maximum
      R"({"mono_picam_cam_zoom_ratio": 0.4})",
      R"({"verification_server_port_no": 70000})",
      R"({"verification_server_token": 5})",
      R"({"enable_video_streaming": "true"})",
      R"({"no_of_camera_read_failures_before_switch_to_no_cam": 2.5})",
      R"({"known_face_version": 3})",
      R"({"program": "p"})",
      R"({"program": {"program_name": 3}})",
      R"({"program": {"script_arraylist": {"a": 1}}})",
      R"({"program": {"script_arraylist": [{"face_trigger_type": 0}]}})",
      R"({"status_pin_no": 17, "program": {"script_arraylist": [{"face_name_arraylist": [],
          "face_trigger_type": 0, "GPIO_is_used": true, "GPIO_num": 17, "GPIO_is_always_OFF": true,
          "GPIO_trigger_duration": 1, "GPIO_min_interval_between_trigger": 1,
          "email_is_used": false, "JSON_is_used": false}]}})",
  };
  // One character past TEXT_SETTING_MAX_LENGTH; each text setting below must refuse it.
  const std::string long_text = std::string(pipeline::TEXT_SETTING_MAX_LENGTH + 1, 'x');
  const std::string over_long[] = {
      R"({"idserver_ipaddress": ")" + long_text + R"("})",
      R"({"known_face_version": ")" + long_text + R"("})",
      R"({"verification_server_token": ")" + long_text + R"("})",
      R"({"idserver_passKey": ")" + long_text + R"("})",
      R"({"program": {"program_name": ")" + long_text + R"("}})",
  };
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(over_long), std::end(over_long));
  for (const std::string& json : all) {
    const auto staged = stage(json);
    EXPECT_FALSE(staged.accepted) << json;
    EXPECT_TRUE(staged.format_failure) << json;
    EXPECT_EQ(staged.status.err_message, "Incorrect format.") << json;
    EXPECT_EQ(staged.status.return_type,
              static_cast<std::uint32_t>(COM_RETURN_ERR_INCORRECT_DATA_FORMAT));
  }
}

// Names beyond the face count stay unpaired, so ["A", "B"] with one face pairs only "A". With no
// faces the list is never read, so 5 passes. With two faces, a missing list, a single name, a text
// or a list inside the list is a format failure.
TEST_F(Staging, FacesPairWithTheirNames) {
  const auto two_alike = stage(R"({"known_face_name_arraylist": ["A", "A"]})", 2);
  ASSERT_TRUE(two_alike.accepted);
  EXPECT_EQ(two_alike.faces.known_id_embedding_dict.size(), 1u);

  const auto extra_names = stage(R"({"known_face_name_arraylist": ["A", "B"]})", 1);
  ASSERT_TRUE(extra_names.accepted);
  ASSERT_EQ(extra_names.faces.known_id_embedding_dict.size(), 1u);
  EXPECT_EQ(extra_names.faces.known_id_embedding_dict[0].first, "A");

  const auto no_faces = stage(R"({"known_face_name_arraylist": 5})", 0);  // not read without faces
  EXPECT_TRUE(no_faces.accepted);

  for (const char* json :
       {R"({})", R"({"known_face_name_arraylist": ["A"]})",
        R"({"known_face_name_arraylist": "AB"})", R"({"known_face_name_arraylist": [["A"], "B"]})"})
    EXPECT_TRUE(stage(json, 2).format_failure) << json;
}

// Equal names are one key whatever their kind of number; the later face
// replaces the earlier one in its place.
TEST_F(Staging, LaterFacesOfAnEqualNameReplaceTheEarlierInTheirPlace) {
  // Five faces, 0 to 4, meet six names. "A" takes face 0, then face 4 in place 0; 1 takes face 1,
  // then 1.0 puts face 3 in its place; "B" keeps face 2. true, the sixth name, has no face, so
  // three pairs remain in first-seen order.
  UploadPayload payload;
  for (int i = 0; i < 5; ++i) payload.known_faces_embeddings_list.push_back({float(i)});
  payload.settings_JSON_obj =
      Value::parse(R"({"known_face_name_arraylist": ["A", 1, "B", 1.0, "A", true]})");
  const auto staged = stage_upload(payload, live, {aes, snapshot, salt, 10});
  ASSERT_TRUE(staged.accepted);
  const auto& pairs = staged.faces.known_id_embedding_dict;
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<Value, pipeline::Embedding>{"A", {4.0f}}));
  EXPECT_EQ(pairs[1], (std::pair<Value, pipeline::Embedding>{1, {3.0f}}));
  EXPECT_EQ(pairs[2], (std::pair<Value, pipeline::Embedding>{"B", {2.0f}}));
}

// Pairing once searched the pairs for every name: 128,000 faces took a
// minute. With 300,000 distinct names that would take far longer than the
// test's time limit; through a hash map it takes a fraction of a second.
TEST_F(Staging, ManyFacesPairInLinearTime) {
  constexpr std::size_t faces = 300'000;
  UploadPayload payload;
  payload.known_faces_embeddings_list.resize(faces);  // empty embeddings: only the pairing counts
  Value names = Value::array();
  for (std::size_t i = 0; i < faces; ++i) names.push_back("face " + std::to_string(i));
  payload.settings_JSON_obj = Value::object();
  payload.settings_JSON_obj["known_face_name_arraylist"] = std::move(names);
  const auto staged = stage_upload(payload, live, {aes, snapshot, salt, 10});
  ASSERT_TRUE(staged.accepted);
  ASSERT_EQ(staged.faces.known_id_embedding_dict.size(), faces);
  // All names differ, so every pair stays, and the last one shows that the pairs follow the list
  // order.
  EXPECT_EQ(staged.faces.known_id_embedding_dict.back().first, "face 299999");
}

TEST(UploadPayload, MoreFacesThanTheCapAreAFormatFailure) {
  const std::string json = "{}";
  // The byte length n × 512 fits each count, so only the cap decides. Neither case is unreadable,
  // which makes the count above the cap a format failure.
  for (const std::uint32_t n : {MAX_FACES_PER_UPLOAD, MAX_FACES_PER_UPLOAD + 1}) {
    const auto split = split_face_plus_settings_upload(plaintext(n, n * 512u, json));
    EXPECT_EQ(split.payload.has_value(), n <= MAX_FACES_PER_UPLOAD) << n;
    EXPECT_FALSE(split.unreadable) << n;
  }
}

}  // namespace
}  // namespace quorvane::remote
