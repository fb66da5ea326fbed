/*
 * Decodes and checks the controller's face-plus-settings upload. split_face_plus_settings_upload
 * reads a big-endian face count, then that many 512-byte embeddings of 128 big-endian floats, then
 * a trailing JSON text. stage_upload checks the face names, passkey rules, device id, settings
 * members, program and script list. From these it builds a complete staged copy of the live
 * settings and a name-to-embedding list. Any refusal sets a status and leaves accepted false, so
 * nothing takes effect until the caller applies an accepted result. trimmed and character_count
 * work on UTF-8 code points rather than bytes.
 */
#include "remote/upload.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "net/json_text.h"
#include "pipeline/script_record.h"
#include "quorvane/constants.h"
#include "remote/setting_rules.h"
#include "remote/settings_members.h"
#include "runtime/debug.h"

namespace quorvane::remote {
namespace {

using runtime::Value;
namespace key = pipeline::key;

constexpr std::uint64_t VALUES_PER_EMBEDDING = 128;
constexpr std::uint64_t EMBEDDING_SIZE = VALUES_PER_EMBEDDING * 4;

// Reads big-endian; the caller must keep offset + 4 within bytes. For example, 00 00 00 02 reads
// as 2.
std::uint32_t read_u32(const crypto::Bytes& bytes, std::size_t offset) {
  return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
         (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

Value member_of(const Value& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? Value() : *it;
}

// A passkey member is supplied when it is neither absent, null nor empty text.
bool supplied(const Value& v) {
  // A passkey member sent as "" counts as not sent, the same as an absent one.
  return !v.is_null() && !(v.is_string() && v.get_ref<const std::string&>().empty());
}

// Decodes one code point of valid UTF-8 at `i` (the JSON reader has checked it).
std::uint32_t code_point_at(const std::string& s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  // An ASCII byte is one code point of one byte.
  if (lead < 0x80) return ++i, lead;
  // The lead byte's high bits give the sequence length. A continuation byte or an invalid lead
  // gets length 1.
  int length = (lead & 0xE0) == 0xC0   ? 2
               : (lead & 0xF0) == 0xE0 ? 3
               : (lead & 0xF8) == 0xF0 ? 4
                                       : 1;
  // A stray byte, or a sequence cut off at the end of the text, yields U+FFFD and advances one
  // byte, so the callers' loops always make progress.
  if (length == 1 || i + length > s.size()) return ++i, 0xFFFD;
  // The lead keeps its low bits: 5 for a 2-byte lead, 4 for 3, 3 for 4, and each continuation adds
  // 6 bits. For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
  std::uint32_t cp = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += length;
  return cp;
}

// White space as the controller application's platform strips it.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Equal names hash alike: numbers compare by value whatever their kind
// (1 == 1.0), so they hash by their value as a double.
struct NameHash {
  std::size_t operator()(const Value& name) const {
    if (name.is_number()) return std::hash<double>{}(name.get<double>());
    return std::hash<Value>{}(name);
  }
};

void refuse_format(StagedUpload& staged, const std::string& why) {
  runtime::debug_line("remote", "upload refused: " + why);
  // format_failure marks the payload itself as malformed, which the passkey-rule failures do not
  // set.
  staged.format_failure = true;
  staged.status = {COM_RETURN_ERR_INCORRECT_DATA_FORMAT, false, "Incorrect format."};
}

}  // namespace

std::string trimmed(const std::string& text) {
  // start begins at the size as a "none found" mark, and end follows the byte just past the last
  // non-space code point, so inner spaces stay. For example, "  ab " gives start 2 and end 4,
  // which is "ab".
  std::size_t start = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!is_white_space(code_point_at(text, i))) {
      if (start == text.size()) start = at;
      end = i;
    }
  }
  // An empty text, or one made only of white space, gives an empty text.
  return start == text.size() ? std::string() : text.substr(start, end - start);
}

std::size_t character_count(const std::string& text) {
  std::size_t count = 0;
  // Counts code points, not bytes: "é" (2 bytes) counts as 1, and a stray byte counts as one.
  for (std::size_t i = 0; i < text.size(); ++count) code_point_at(text, i);
  return count;
}

SplitUpload split_face_plus_settings_upload(const crypto::Bytes& plaintext) {
  SplitUpload split;
  // The result stays unreadable until both the face block and the JSON text have been read.
  split.unreadable = true;
  if (plaintext.size() < 4) return split;
  const std::uint64_t n = read_u32(plaintext, 0);
  // 64-bit arithmetic: N up to 2^32 - 1 cannot wrap.
  const std::uint64_t json_offset = 4 + n * EMBEDDING_SIZE;
  // The JSON text may not be empty, so a payload that ends right after the faces is unreadable.
  if (plaintext.size() <= json_offset) return split;
  const auto* text = reinterpret_cast<const char*>(plaintext.data()) + json_offset;
  net::JsonReading settings =
      net::read_json_text(std::string_view(text, plaintext.size() - json_offset));
  // A text that is too deep counts as readable without a value. It then returns with no payload,
  // as does a value that is neither an object nor null.
  if (!settings.value && !settings.too_deep) return split;
  split.unreadable = false;
  if (!settings.value || !(settings.value->is_object() || settings.value->is_null())) return split;
  // The face cap is tested only after the size test, which has already shown that all n embeddings
  // are present.
  if (n > MAX_FACES_PER_UPLOAD) return split;

  UploadPayload payload;
  payload.known_faces_embeddings_list.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    pipeline::Embedding embedding(VALUES_PER_EMBEDDING);
    for (std::uint64_t j = 0; j < VALUES_PER_EMBEDDING; ++j)
      embedding[j] = std::bit_cast<float>(read_u32(plaintext, 4 + i * EMBEDDING_SIZE + 4 * j));
    payload.known_faces_embeddings_list.push_back(std::move(embedding));
  }
  payload.settings_JSON_obj = std::move(*settings.value);
  split.payload = std::move(payload);
  return split;
}

StagedUpload stage_upload(const UploadPayload& payload, const Value& live_settings,
                          const UploadContext& context) {
  StagedUpload staged;
  const Value& obj = payload.settings_JSON_obj;
  if (obj.is_null()) return staged;  // a null upload changes nothing and fails nothing
  const std::size_t n = payload.known_faces_embeddings_list.size();

  // Every face needs a name that can stand as a key.
  const Value names = n > 0 ? member_of(obj, "known_face_name_arraylist") : Value::array();
  // With no faces the names member is not required. Names beyond the face count are ignored.
  if (!names.is_array() || names.size() < n) {
    refuse_format(staged, "fewer face names than faces");
    return staged;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Arrays and objects are refused as names. Numbers, texts, booleans and null may stand as
    // names.
    if (names[i].is_array() || names[i].is_object()) {
      refuse_format(staged, "a face name is not a plain value");
      return staged;
    }
  }

  // The four passkey rules, all of them; the last failing one is reported.
  const Value is_passkey_protected = member_of(obj, "is_passkey_protected");
  const Value new_passKey = member_of(obj, "new_passKey");
  const Value idserver_passKey = member_of(obj, "idserver_passKey");
  // derive needs a text passkey and an integer key length from the snapshot; otherwise it gives
  // nullopt, which counts as a format error.
  const auto derive = [&](const Value& passkey) -> std::optional<crypto::Bytes> {
    const Value& length = context.snapshot.key_length_in_bytes;
    if (!passkey.is_string() || !length.is_number_integer()) return std::nullopt;
    return context.aes.gen_password_key_bytes_from_password_str(
        context.salt_bytes_for_keyGen, length.get<std::int64_t>(),
        passkey.get_ref<const std::string&>());
  };
  bool data_is_bad = false;
  // Each failing rule overwrites the status, so every rule runs and the text of the last failing
  // one is reported.
  const auto rule_fails = [&](const char* text) {
    data_is_bad = true;
    staged.status = {COM_RETURN_ERR_INCORRECT_DATA_FORMAT, false, text};
  };
  std::optional<crypto::Bytes> new_key;
  std::optional<crypto::Bytes> idserver_key;
  if (supplied(new_passKey)) {
    new_key = derive(new_passKey);
    if (!new_key) rule_fails("Invalid passkey format.");
  }
  // Turning protection on needs a new passkey, unless protection is already on and the live key is
  // kept.
  if (runtime::truthy(is_passkey_protected) &&
      !runtime::truthy(context.snapshot.current_is_passkey_protected) && !supplied(new_passKey))
    rule_fails("Missing required passkey.");
  if (!runtime::truthy(is_passkey_protected) && supplied(new_passKey))
    rule_fails("Extra new passkey provided.");
  if (supplied(idserver_passKey)) {
    idserver_key = derive(idserver_passKey);
    if (!idserver_key) rule_fails("Invalid IDServer passkey format.");
  }
  if (data_is_bad) return staged;

  Value settings = live_settings;
  // given_keys lists the keys that the validity rules check later. Live values this upload leaves
  // alone are not checked again.
  std::vector<std::string> given_keys = {key::idserver_passkey, key::is_passkey_protected};
  settings[key::idserver_passkey] = idserver_passKey;
  settings[key::is_passkey_protected] = is_passkey_protected;
  // The IDServer key bytes are always replaced: with null when no IDServer passkey was supplied.
  settings[key::idserver_passkey_key] = idserver_key ? Value::binary(*idserver_key) : Value();
  if (runtime::truthy(is_passkey_protected)) {
    // With protection on and no new passkey, the live key bytes are kept. With protection off, the
    // key bytes are cleared.
    if (new_key) settings[key::passkey_key] = Value::binary(*new_key);
  } else {
    settings[key::passkey_key] = nullptr;
  }

  const Value device_id = member_of(obj, "device_id");
  if (!device_id.is_null()) {
    if (!device_id.is_string()) {
      refuse_format(staged, "device_id is not a text");
      return staged;
    }
    // The id is trimmed before it is counted, so surrounding space neither counts toward the limit
    // nor gets stored.
    const std::string id = trimmed(device_id.get<std::string>());
    const std::size_t length = character_count(id);
    const auto max_length = static_cast<std::size_t>(context.g_max_device_id_length);
    // An empty or overlong id is reported in info_lines but does not refuse the upload; the live
    // id stays in place.
    if (length == 0) {
      staged.info_lines.push_back("Received empty device id.");
    } else if (length > max_length) {
      staged.info_lines.push_back("Received device id is longer than allow " +
                                  std::to_string(max_length) + " characters.");
    } else {
      settings[key::device_id] = id;
      given_keys.push_back(key::device_id);
    }
  }

  for (const auto& [name, stored_key, skips_empty_text] : UPLOAD_SETTINGS_MEMBERS) {
    Value value = member_of(obj, std::string(name).c_str());
    if (value.is_null()) continue;
    // For the members marked this way, empty text means "leave as is". Empty text in any other
    // member is stored.
    if (skips_empty_text && value == "") continue;
    if (stored_key == key::video_streaming_enabled)
      runtime::debug_line("remote", net::debug_pair("Saved enable_video_streaming:", value));
    settings[std::string(stored_key)] = std::move(value);
    given_keys.emplace_back(stored_key);
    if (stored_key == key::cam_setup) staged.cam_setup_given = true;
  }

  const Value program_JSON_obj = member_of(obj, "program");
  Value script_list = Value::array();
  // With no program, the program name is cleared and the script list stays empty.
  if (program_JSON_obj.is_null()) {
    settings[key::program_name] = "";
  } else if (!program_JSON_obj.is_object()) {
    refuse_format(staged, "program is not an object");
    return staged;
  } else {
    // A missing program_name becomes null here and is then judged by the validity rules.
    settings[key::program_name] = member_of(program_JSON_obj, "program_name");
    // A program without scripts has none; the identification worker needs a list.
    const Value scripts = member_of(program_JSON_obj, "script_arraylist");
    if (!scripts.is_null()) script_list = scripts;
  }
  given_keys.push_back(key::program_name);

  // Validity is checked only after every key has been staged, so one bad value, even a passkey or
  // the program name, refuses the whole upload.
  for (const auto& key : given_keys) {
    if (!setting_is_valid(key, settings[key])) {
      refuse_format(staged, setting_name(key) + " is not valid");
      return staged;
    }
  }
  // Pairs are checked on the staged copy, so an uploaded value can clash with a live value that
  // the upload leaves in place.
  const auto staged_value = [&](std::string_view key) { return settings.at(std::string(key)); };
  if (const auto clashes = clashing_pairs(staged_value); !clashes.empty()) {
    refuse_format(staged, setting_name(clashes.front().first_key) + " and " +
                              setting_name(clashes.front().second_key) + " clash");
    return staged;
  }
  // The cap is measured on the list's serialized JSON text.
  if (net::json_text(script_list).size() > MAX_SCRIPT_LIST_SIZE) {
    refuse_format(staged, "the script list is longer than " + std::to_string(MAX_SCRIPT_LIST_SIZE) +
                              " bytes");
    return staged;
  }
  // Scripts are read against the staged pins, which are the pins this upload would put in force.
  const auto reading = pipeline::read_script_list(
      script_list, {settings[key::status_led_pin], settings[key::shutdown_button_pin]});
  if (!reading.records) {
    refuse_format(staged, reading.problem);
    return staged;
  }

  // The names pair with the faces as dictionary keys: a later face of the
  // same name replaces the earlier one in its place. Through a hash map: a
  // search of the pairs for each name took a minute for 128,000 faces.
  auto& pairs = staged.faces.known_id_embedding_dict;
  std::unordered_map<Value, std::size_t, NameHash> place_of;
  place_of.reserve(n);
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // try_emplace keeps the first place of a name, and a repeat only swaps in the later embedding.
    // For example, names A, B, A give A paired with the third face, then B with the second.
    const auto [at, is_new] = place_of.try_emplace(names[i], pairs.size());
    if (is_new)
      pairs.emplace_back(names[i], payload.known_faces_embeddings_list[i]);
    else
      pairs[at->second].second = payload.known_faces_embeddings_list[i];
  }

  // accepted becomes true only here, after every check has passed.
  staged.accepted = true;
  staged.settings = std::move(settings);
  staged.script_list = std::move(script_list);
  return staged;
}

}  // namespace quorvane::remote
