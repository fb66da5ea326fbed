#pragma once

// The face-plus-settings upload, up to the point of saving: the payload split
// into face embeddings and settings, the passkey rules, and every value staged
// on a copy of the live settings and checked before anything is applied.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "pipeline/records.h"
#include "remote/request_exchange.h"
#include "runtime/settings_store.h"

namespace quorvane::remote {

// face_plus_settings_upload: N, N embeddings of 128 big-endian floats, then
// the settings JSON.

// Faces one upload may carry (5 MB of embeddings); more is a format failure.
// The device does not use them, and each costs memory and time to check.
inline constexpr std::uint32_t MAX_FACES_PER_UPLOAD = 10000;
// Bytes the uploaded script list takes at most as JSON text in the device's
// form; more is a format failure.
inline constexpr std::size_t MAX_SCRIPT_LIST_SIZE = 1024 * 1024;

struct UploadPayload {
  std::vector<pipeline::Embedding> known_faces_embeddings_list;
  // The settings object, or null when the JSON text is null.
  runtime::Value settings_JSON_obj;
};

struct SplitUpload {
  // Nothing when the plaintext is not in that layout.
  std::optional<UploadPayload> payload;
  // Not in the layout at all: shorter than N, no byte left for the JSON, or
  // not one UTF-8 JSON text. Such a plaintext reads as a wrong key. A JSON
  // text nested too deep or neither an object nor null, and more than
  // MAX_FACES_PER_UPLOAD faces, are a format failure.
  bool unreadable = false;
};

SplitUpload split_face_plus_settings_upload(const crypto::Bytes& plaintext);

// What staging needs besides the upload.
struct UploadContext {
  const crypto::cAES_CBC_PKCS7& aes;
  const ConnectionSnapshot& snapshot;
  const crypto::Bytes& salt_bytes_for_keyGen;
  int g_max_device_id_length;
};

struct StagedUpload {
  // False when the upload changes nothing; the status then says why.
  bool accepted = false;
  RequestStatus status;
  // A format failure, reported as "Incorrect format from " and the client.
  bool format_failure = false;
  // Lines about the device id, put whatever becomes of the upload.
  std::vector<std::string> info_lines;

  // When accepted: the live settings with every value of the upload, the
  // checked script list and the faces paired with their names.
  runtime::Value settings;
  runtime::Value script_list;
  pipeline::UploadedFaces faces;
  bool cam_setup_given = false;
};

// Stages `payload` over `live_settings` (a copy of the live settings).
StagedUpload stage_upload(const UploadPayload& payload, const runtime::Value& live_settings,
                          const UploadContext& context);

// A text without white space at either end, as the device id is stored.
std::string trimmed(const std::string& text);

// The number of characters (code points) of a UTF-8 text.
std::size_t character_count(const std::string& text);

}  // namespace quorvane::remote
