// The face-plus-settings upload after decryption: the plaintext split into
// faces (N embeddings of 128 big-endian floats) and the settings JSON, then
// staged over the live settings with every check the handler makes before
// it saves anything (passkey rules, setting rules, clashing pairs, scripts).

#include "remote/upload.h"

#include <cstddef>
#include <cstdint>

#include "crypto/secrets.h"
#include "fuzz/fuzz_support.h"
#include "pipeline/run_constants.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const crypto::cAES_CBC_PKCS7 aes;
  static const crypto::Bytes salt = crypto::keyGen_salt_bytes(crypto::BuiltinSecrets{});
  static const fuzz::Device device;
  static const runtime::Value live = device.settings.snapshot();
  // Without a key length every passkey is refused as malformed: deriving a
  // key takes 100,000 rounds, which would slow the fuzzer a thousandfold,
  // and nothing after the derivation reads the passkey's text.
  static const remote::ConnectionSnapshot snapshot = [] {
    remote::ConnectionSnapshot s = remote::take_connection_snapshot(device.settings);
    s.key_length_in_bytes = nullptr;
    return s;
  }();

  const remote::SplitUpload split =
      remote::split_face_plus_settings_upload(fuzz::bytes_of(data, size));
  if (split.unreadable) fuzz::expect(!split.payload, "an unreadable upload has no payload");
  if (!split.payload) return 0;
  const remote::StagedUpload staged = remote::stage_upload(
      *split.payload, live, {aes, snapshot, salt, pipeline::g_max_device_id_length});
  if (staged.accepted) {
    fuzz::expect(staged.script_list.is_array(), "an accepted upload has a script list");
    fuzz::expect(staged.faces.known_id_embedding_dict.size() <=
                     split.payload->known_faces_embeddings_list.size(),
                 "no more faces than uploaded");
  }
  return 0;
}
