// The checks of one verification request body, apart from any socket.

#include "services/verification_request.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "crypto/base64.h"
#include "quorvane/constants.h"

namespace quorvane::services {
namespace {

using runtime::Value;

// The bounds are 320 to 512 pixels in each dimension, and they reappear in the refusal texts
// below.
const ReferenceImageLimits limits{.g_min_ref_image_dim = 320,
                                  .g_max_ref_image_dim = 512,
                                  .g_display_image_compression_percentage = 99};

// A uniform grey image (value 120) of the given size, file type and channel layout, encoded and
// then base64'd.
std::string image_base64(int height, int width, const std::string& extension = ".png",
                         int type = CV_8UC3) {
  const cv::Mat image(height, width, type, cv::Scalar::all(120));
  std::vector<std::uint8_t> file;
  cv::imencode(extension, image, file);
  return crypto::base64_encode(file);
}

// A JPEG of a gradient: its scan holds most of the file.
std::vector<std::uint8_t> gradient_jpeg(int height, int width) {
  // Each pixel differs from its neighbours, so cutting the file removes real scan data rather than
  // trailing padding.
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, (x + y) % 256);
  std::vector<std::uint8_t> file;
  cv::imencode(".jpg", image, file);
  return file;
}

// The first `kept` bytes of `file`, as a copy broken off leaves them.
std::string cut_base64(const std::vector<std::uint8_t>& file, std::size_t kept) {
  // `kept` must not exceed the file size, and the full size gives the whole file.
  return crypto::base64_encode({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kept)});
}

// Serialises the request as JSON and passes its bytes with `coqen` as the configured token. Any
// exception from the check reaches the test.
CheckedRequest check(const Value& request, const Value& coqen = "tok") {
  const std::string body = request.dump();
  return check_verification_request(
      std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), coqen, limits);
}

std::string refusal(const Value& request, const Value& coqen = "tok") {
  // An accepted request gives the marker "(accepted)" in place of a refusal text.
  return check(request, coqen).refusal.value_or("(accepted)");
}

// The order the cases show: a missing or null token or image is refused first, even next to a
// wrong token. A wrong token comes next, before the image is looked at. Then comes a decode
// failure. Last come the dimensions: minimum height, minimum width, maximum height, maximum width.
// For example, 513 high by 300 wide is refused for its width, not its height. An empty image
// string counts as present and fails to decode. A cut JPEG is refused even though it decodes with
// a warning, and so is one missing only its last two bytes, where a JPEG's end marker sits. A cut
// 300-high JPEG is refused for its height. One- and four-channel PNGs are accepted.
TEST(VerificationRequest, RefusalsInTheOrderOfTheTests) {
  const std::string fine = image_base64(400, 400);
  const std::vector<std::uint8_t> jpeg = gradient_jpeg(400, 400);
  const std::vector<std::uint8_t> low = gradient_jpeg(300, 400);
  const std::string min_h = "Reference image height must be equal or larger than 320";
  const std::string min_w = "Reference image width must be equal or larger than 320";
  const std::string max_h = "Reference image height must be equal or smaller than 512";
  const std::string max_w = "Reference image width must be equal or smaller than 512";
  const struct {
    Value request;
    std::string expected;
  } cases[] = {
      {{{"image", fine}}, "Token and image cannot be empty."},
      {{{"token", nullptr}, {"image", fine}}, "Token and image cannot be empty."},
      {{{"token", "tok"}}, "Token and image cannot be empty."},
      {{{"token", "nope"}, {"image", nullptr}}, "Token and image cannot be empty."},
      {{{"token", "nope"}, {"image", "not even base64"}}, "Incorrect token."},
      {{{"token", "tok"}, {"image", crypto::base64_encode({'p', 'l', 'a', 'i', 'n'})}},
       "Error during decode of reference image."},
      {{{"token", "tok"}, {"image", ""}}, "Error during decode of reference image."},
      {{{"token", "tok"}, {"image", image_base64(320, 320)}}, "(accepted)"},
      {{{"token", "tok"}, {"image", image_base64(512, 512, ".jpg")}}, "(accepted)"},
      {{{"token", "tok"}, {"image", cut_base64(jpeg, jpeg.size())}}, "(accepted)"},
      // A JPEG cut short decodes, to the part that was read, with a warning.
      {{{"token", "tok"}, {"image", cut_base64(jpeg, jpeg.size() / 2)}},
       "Error during decode of reference image."},
      {{{"token", "tok"}, {"image", cut_base64(jpeg, jpeg.size() - 2)}},
       "Error during decode of reference image."},
      {{{"token", "tok"}, {"image", image_base64(400, 319)}}, min_w},
      {{{"token", "tok"}, {"image", image_base64(513, 300)}}, min_w},
      {{{"token", "tok"}, {"image", image_base64(600, 600)}}, max_h},
      {{{"token", "tok"}, {"image", image_base64(400, 513, ".bmp")}}, max_w},
      {{{"token", "tok"}, {"image", image_base64(100, 600, ".jpg")}}, min_h},
      {{{"token", "tok"}, {"image", cut_base64(low, low.size() / 2)}}, min_h},
      {{{"token", "tok"}, {"image", image_base64(400, 400, ".png", CV_8UC1)}}, "(accepted)"},
      {{{"token", "tok"}, {"image", image_base64(400, 400, ".png", CV_8UC4)}}, "(accepted)"},
  };
  // Each failing case shows its request as JSON.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.request), c.expected) << c.request.dump();
}

// Only a string equal to the setting matches: an empty token matches an empty setting, a number
// never matches, and the comparison is case-sensitive.
TEST(VerificationRequest, OnlyATextEqualToTheSettingIsTheToken) {
  const std::string image = image_base64(400, 400);
  EXPECT_EQ(refusal({{"token", ""}, {"image", image}}, ""), "(accepted)");
  EXPECT_EQ(refusal({{"token", 1234}, {"image", image}}, "1234"), "Incorrect token.");
  EXPECT_EQ(refusal({{"token", "TOK"}, {"image", image}}), "Incorrect token.");
}

TEST(VerificationRequest, LineBreaksInTheImageChangeNothing) {
  std::string text = image_base64(400, 400, ".jpg");
  // Inserts a newline every 76 characters. The step is 77 because each insertion shifts the rest
  // by one.
  for (std::size_t at = 76; at < text.size(); at += 77) text.insert(at, "\n");
  const CheckedRequest wrapped = check({{"token", "tok"}, {"image", text}});
  const CheckedRequest whole = check({{"token", "tok"}, {"image", image_base64(400, 400, ".jpg")}});
  ASSERT_FALSE(wrapped.refusal);
  // The wrapped and unwrapped texts give the same bytes, so line breaks are skipped before
  // decoding.
  EXPECT_EQ(wrapped.image.RBGimage_jpeg_bytes, whole.image.RBGimage_jpeg_bytes);
}

// Null, false, zero, an empty string and empty containers count as false. Any other value,
// including the string "false" and the array [0], asks for the image back. A missing key counts as
// false too.
TEST(VerificationRequest, OnlyTheTruthOfNeedReturnImageCounts) {
  const std::string image = image_base64(400, 400);
  const struct {
    Value need_return_image;
    int imgType;
  } cases[] = {
      {nullptr, eImageType_VER},
      {false, eImageType_VER},
      {0, eImageType_VER},
      {0.0, eImageType_VER},
      {"", eImageType_VER},
      {Value::array(), eImageType_VER},
      {Value::object(), eImageType_VER},
      {true, eImageType_VER_W_IMG_REQ},
      {1, eImageType_VER_W_IMG_REQ},
      {"false", eImageType_VER_W_IMG_REQ},
      {Value::array({0}), eImageType_VER_W_IMG_REQ},
  };
  for (const auto& c : cases) {
    const CheckedRequest checked =
        check({{"token", "tok"}, {"image", image}, {"need_return_image", c.need_return_image}});
    EXPECT_EQ(checked.image.imgType, c.imgType) << c.need_return_image.dump();
  }
  EXPECT_EQ(check({{"token", "tok"}, {"image", image}}).image.imgType, eImageType_VER);
}

// A small file that states a huge image is refused from its header: the
// decoder never sees it (decoding this cut-off file would fail instead).
TEST(VerificationRequest, AHugeStatedSizeIsRefusedBeforeDecoding) {
  // A valid 8 × 8 PNG whose header is then edited to state a much larger size. Only the header is
  // changed, not the image data.
  cv::Mat small(8, 8, CV_8UC3, cv::Scalar::all(0));
  std::vector<std::uint8_t> file;
  cv::imencode(".png", small, file);
  file[18] = 0x10;  // width 4096 + 8
  file[22] = 0x10;  // height 4096 + 8
  // Both stated sizes exceed 512, and the height is named because the maximum height is checked
  // before the maximum width.
  EXPECT_EQ(refusal({{"token", "tok"}, {"image", crypto::base64_encode(file)}}),
            "Reference image height must be equal or smaller than 512");
}

TEST(VerificationRequest, WhatIsNotARequestIsAFailure) {
  const std::string image = image_base64(400, 400);
  // Bodies that throw instead of giving a refusal: no JSON or broken JSON, JSON that is not an
  // object, an object preceded by extra bytes, a non-string image, and a base64 text of a bad
  // length.
  const std::string bodies[] = {
      "",
      "{\"token\": ",
      "[1, 2]",
      "\"text\"",
      "\xEF\xBB\xBF{}",
      "{\"token\": \"tok\", \"image\": 7}",
      "{\"token\": \"tok\", \"image\": [\"" + image + "\"]}",
      "{\"token\": \"tok\", \"image\": \"QUJDRA\"}",
  };
  for (const auto& body : bodies)
    EXPECT_THROW(check_verification_request(
                     std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                     "tok", limits),
                 std::exception)
        << body;
}

TEST(VerificationReply, FramedWithItsByteCount) {
  const pipeline::Bytes frame = verification_reply_frame(error_reply("caf\xC3\xA9"));
  const std::string text(frame.begin() + 4, frame.end());
  EXPECT_EQ(text, R"({"isSuccessful": false, "errMessage": "caf\u00e9"})");
  // declared_length reads the prefix back. It must equal the byte count of the text, not its
  // character count.
  EXPECT_EQ(declared_length(std::span<const std::uint8_t, 4>(frame.data(), 4)), text.size());
}

}  // namespace
}  // namespace quorvane::services
