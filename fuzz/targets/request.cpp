// The encrypted JSON requests of the controller application other than the
// upload: the video-stream request and the three downloads. The first byte
// picks the request; the rest is its plaintext, sealed under the device key
// so that the JSON reader, the kind checks and each request's own member
// checks all see the fuzzed text.

#include <cstddef>
#include <cstdint>

#include "crypto/secrets.h"
#include "fuzz/fuzz_support.h"
#include "pipeline/records.h"
#include "remote/requests.h"
#include "runtime/log_list.h"

using namespace quorvane;

namespace {

const remote::FrameSizes& frame_sizes() {
  static const remote::FrameSizes sizes{640, 480, 1280, 480};
  return sizes;
}

const runtime::LogList& logs() {
  static runtime::LogList list(10);
  static const bool filled = [] {
    for (const char* line : {"Start.", "Camera ready.", "A face found."}) list.append(line);
    return true;
  }();
  (void)filled;
  return list;
}

const std::vector<pipeline::UnregisteredFace>& new_faces() {
  static const std::vector<pipeline::UnregisteredFace> faces = {
      {{{0xFF, 0xD8, 0xFF, 0xD9}}, {pipeline::Embedding(128, 0.25f)}}};
  return faces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  static const crypto::cAES_CBC_PKCS7 aes;
  static const crypto::BuiltinSecrets secrets;
  fuzz::Device device;
  const remote::ConnectionSnapshot snapshot = remote::take_connection_snapshot(device.settings);
  const std::string client = "192.0.2.7";
  const remote::RequestContext context{aes, snapshot, client, device.info};
  const std::optional<crypto::Bytes> payload = fuzz::sealed(fuzz::bytes_of(data + 1, size - 1));

  remote::Handled handled;
  std::int64_t counter = 0;
  switch (data[0] % 4) {
    case 0:
      handled = remote::handle_video_stream_request(context, payload, device.video, 1.7e9);
      break;
    case 1:
      handled = remote::handle_settings_download(context, payload, device.settings,
                                                 secrets.settings_download_token,
                                                 {"MONO_PICAM", "NOCAM"}, 1, frame_sizes());
      break;
    case 2:
      handled = remote::handle_logs_download(context, payload, logs(), secrets.logs_download_token,
                                             counter);
      break;
    default:
      handled = remote::handle_new_faces_download(context, payload, new_faces(),
                                                  secrets.new_faces_download_token, counter);
      break;
  }
  // Every request is answered, and the answer opens under the key it came with.
  fuzz::expect(handled.reply.payload.has_value(), "a sealed reply");
  fuzz::expect(aes.decode_for_Quorvane(handled.reply.payload, fuzz::device_key()).has_value(),
               "the reply opens under the request key");
  return 0;
}
