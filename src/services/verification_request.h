#pragma once

// The verification service's messages, apart from any socket: the reading and
// checking of one request body (token, reference image, whether the drawn
// frame is wanted), and the framing of replies. The server feeds these the
// bytes it received; a fuzz target can feed them anything.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pipeline/records.h"
#include "runtime/settings_store.h"

namespace quorvane::services {

// Reply and request frames start with the body's byte count in 4 bytes,
// unsigned, big-endian.
inline constexpr std::size_t VERIFICATION_LENGTH_FIELD_SIZE = 4;

std::uint32_t declared_length(std::span<const std::uint8_t, VERIFICATION_LENGTH_FIELD_SIZE> field);

// The reply frame of a verification_response: its JSON text (one line of
// pure ASCII, members in insertion order) after its length field.
pipeline::Bytes verification_reply_frame(const runtime::Value& verification_response);

// {"isSuccessful": false, "errMessage": text}.
runtime::Value error_reply(const std::string& errMessage);

// The size tests of a reference image, in their order; the text of the first
// that fails, nothing when all pass.
std::optional<std::string> image_dim_error_message(std::int64_t height, std::int64_t width,
                                                   int depth, int g_min_ref_image_dim,
                                                   int g_max_ref_image_dim);

struct ReferenceImageLimits {
  int g_min_ref_image_dim = 0;
  int g_max_ref_image_dim = 0;
  int g_display_image_compression_percentage = 0;
};

// One request read and checked: either a refusal with the error reply's
// text, or the verification image to hand to detection (its request_no left
// for the server to set).
struct CheckedRequest {
  std::optional<std::string> refusal;
  pipeline::VerificationImage image;
};

// Reads the verification_request in `body` and checks it against the token
// `coqen` and the limits: a missing token or image, a wrong token, an image
// that does not decode (a JPEG cut short, without its end marker, among
// them) and an image of the wrong size are refusals. The image is decoded in
// colour only after the size its header states has passed the size tests,
// then handed on as a JPEG of the RGB image. Throws
// std::runtime_error for what the server answers as an exception: a body
// that is not UTF-8 JSON text, not an object, an image that is not a text or
// not Base64.
CheckedRequest check_verification_request(std::span<const std::uint8_t> body,
                                          const runtime::Value& coqen,
                                          const ReferenceImageLimits& limits);

}  // namespace quorvane::services
