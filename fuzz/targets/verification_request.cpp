// The verification server's request body: a JSON text with the token, the
// reference image in Base64 and whether the drawn frame is wanted, read and
// checked as the server does; the image's size is read from its header before
// anything decodes it.

#include "services/verification_request.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "fuzz/fuzz_support.h"
#include "pipeline/run_constants.h"
#include "pipeline/setting_keys.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::Device device;
  static const runtime::Value coqen = device.settings.get(pipeline::key::verification_server_token);
  static const services::ReferenceImageLimits limits{
      .g_min_ref_image_dim = pipeline::g_min_ref_image_dim,
      .g_max_ref_image_dim = pipeline::g_max_ref_image_dim,
      .g_display_image_compression_percentage = pipeline::g_display_image_compression_percentage};
  if (size >= services::VERIFICATION_LENGTH_FIELD_SIZE)
    services::declared_length(
        std::span<const std::uint8_t, services::VERIFICATION_LENGTH_FIELD_SIZE>(data, 4));
  try {
    const services::CheckedRequest checked =
        services::check_verification_request(std::span(data, size), coqen, limits);
    if (!checked.refusal)
      fuzz::expect(!checked.image.RBGimage_jpeg_bytes.empty(), "an accepted image is handed on");
  } catch (const std::exception&) {
    // The server answers it as an exception and serves the next request.
  }
  return 0;
}
