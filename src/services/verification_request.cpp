/*
 * Turns one verification request body into either a refusal text or a JPEG of the reference image,
 * and frames replies behind a four-byte big-endian length. check_verification_request parses the
 * JSON and compares its token with coqen. It then Base64-decodes the image, tests the size its
 * header states, rejects a JPEG cut short, decodes it with OpenCV, tests the decoded size again
 * and re-encodes it from RGB. image_dim_error_message serves both size tests, and refused builds
 * each CheckedRequest that carries no image.
 */
#include "services/verification_request.h"

#include <algorithm>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string_view>

#include "crypto/base64.h"
#include "imaging/image_header.h"
#include "imaging/jpeg.h"
#include "net/json_text.h"
#include "quorvane/constants.h"

namespace quorvane::services {

// Reads the four bytes most significant first: the bytes 00 00 01 2C give 300.
std::uint32_t declared_length(std::span<const std::uint8_t, VERIFICATION_LENGTH_FIELD_SIZE> field) {
  return (std::uint32_t{field[0]} << 24) | (std::uint32_t{field[1]} << 16) |
         (std::uint32_t{field[2]} << 8) | std::uint32_t{field[3]};
}

pipeline::Bytes verification_reply_frame(const runtime::Value& verification_response) {
  const std::string text = net::json_text(verification_response);
  const auto size = static_cast<std::uint32_t>(text.size());
  pipeline::Bytes frame(VERIFICATION_LENGTH_FIELD_SIZE + text.size());
  // Byte i takes bits 8*(3-i) upward, so a 300-byte text gets the field 00 00 01 2C, the same
  // layout declared_length reads.
  for (std::size_t i = 0; i < VERIFICATION_LENGTH_FIELD_SIZE; ++i)
    frame[i] = static_cast<std::uint8_t>(size >> (8 * (VERIFICATION_LENGTH_FIELD_SIZE - 1 - i)));
  std::copy(text.begin(), text.end(), frame.begin() + VERIFICATION_LENGTH_FIELD_SIZE);
  return frame;
}

runtime::Value error_reply(const std::string& errMessage) {
  runtime::Value reply = runtime::Value::object();
  reply["isSuccessful"] = false;
  reply["errMessage"] = errMessage;
  return reply;
}

// The tests run in a fixed order and the first failure wins. With limits 100 and 2000, an image
// 3000 high and 50 wide reports its too-small width, not its too-large height.
std::optional<std::string> image_dim_error_message(std::int64_t height, std::int64_t width,
                                                   int depth, int g_min_ref_image_dim,
                                                   int g_max_ref_image_dim) {
  const std::string min_text = std::to_string(g_min_ref_image_dim);
  const std::string max_text = std::to_string(g_max_ref_image_dim);
  if (height < g_min_ref_image_dim)
    return "Reference image height must be equal or larger than " + min_text;
  if (width < g_min_ref_image_dim)
    return "Reference image width must be equal or larger than " + min_text;
  if (height > g_max_ref_image_dim)
    return "Reference image height must be equal or smaller than " + max_text;
  if (width > g_max_ref_image_dim)
    return "Reference image width must be equal or smaller than " + max_text;
  // The header check passes 3 here, so only the decoded image can fail on depth.
  if (depth != 3) return "Reference image depth (channel) must be equal to 3";
  return std::nullopt;
}

namespace {

// A refusal carries a default image, which the server does not use.
CheckedRequest refused(std::string text) {
  return {.refusal = std::move(text), .image = {}};
}

// An absent key yields a null Value, so a missing member and an explicit null are checked alike.
runtime::Value member(const runtime::Value& request, const char* key) {
  const auto found = request.find(key);
  return found == request.end() ? runtime::Value() : *found;
}

}  // namespace

CheckedRequest check_verification_request(std::span<const std::uint8_t> body,
                                          const runtime::Value& coqen,
                                          const ReferenceImageLimits& limits) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const net::JsonReading reading = net::read_json_text(text);
  // A body that does not parse throws rather than refuses, so the server answers it with an
  // exception reply.
  if (!reading.value) {
    if (reading.too_deep) throw std::runtime_error("the request nests too deep");
    throw std::runtime_error("the request is not a UTF-8 JSON text");
  }
  const runtime::Value& request = *reading.value;
  if (!request.is_object()) throw std::runtime_error("the request is not a JSON object");

  const runtime::Value token = member(request, "token");
  const runtime::Value image = member(request, "image");
  const bool need_return_image = runtime::truthy(member(request, "need_return_image"));
  // This test comes before the token comparison, so a request missing both gets the empty-member
  // refusal, not "Incorrect token.".
  if (token.is_null() || image.is_null()) return refused("Token and image cannot be empty.");
  if (token != coqen) return refused("Incorrect token.");
  // This is tested only after the token matches, so a non-text image sent with a wrong token is
  // refused, not thrown.
  if (!image.is_string()) throw std::runtime_error("the image is not a text");

  const pipeline::Bytes file = crypto::base64_decode_lenient(image.get_ref<const std::string&>());
  // The int bound is needed because the size becomes the column count of the Mat built below.
  if (file.empty() || file.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return refused("Error during decode of reference image.");
  // A file of a few hundred bytes can state an image of gigabytes: its stated
  // size is tested before anything is decoded, and a format whose size cannot
  // be read first is not decoded at all.
  const auto stated = imaging::image_size_from_header(file);
  if (!stated) return refused("Error during decode of reference image.");
  // Depth 3 is passed for the header's size, so only the four dimension tests can fail at this
  // point.
  if (auto message = image_dim_error_message(
          stated->height, stated->width, 3, limits.g_min_ref_image_dim, limits.g_max_ref_image_dim))
    return refused(std::move(*message));
  // A JPEG cut short decodes to the part that was read, with only a warning.
  if (imaging::jpeg_cut_short(file)) return refused("Error during decode of reference image.");

  // Wraps the file's bytes without copying them; file must outlive buffer, which it does within
  // this call.
  const cv::Mat buffer(1, static_cast<int>(file.size()), CV_8UC1,
                       const_cast<std::uint8_t*>(file.data()));
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(buffer, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    decoded.release();  // a corrupt file is an undecodable image, not a failure
  }
  if (decoded.empty()) return refused("Error during decode of reference image.");
  // The decoder may turn the image by its orientation tag: the tests hold for
  // the image as decoded.
  if (auto message =
          image_dim_error_message(decoded.rows, decoded.cols, decoded.channels(),
                                  limits.g_min_ref_image_dim, limits.g_max_ref_image_dim))
    return refused(std::move(*message));

  // Handed on as a camera frame is: the RGB array through the codec, which
  // takes channel 0 as blue.
  cv::Mat rgb;
  cv::cvtColor(decoded, rgb, cv::COLOR_BGR2RGB);
  // request_no stays 0 for the server to set; imgType records whether the request asked for the
  // drawn image back.
  return {.refusal = std::nullopt,
          .image = {.imgType = need_return_image ? eImageType_VER_W_IMG_REQ : eImageType_VER,
                    .RBGimage_jpeg_bytes = imaging::encode_image_to_jpeg_np(
                        rgb, limits.g_display_image_compression_percentage),
                    .request_no = 0}};
}

}  // namespace quorvane::services
