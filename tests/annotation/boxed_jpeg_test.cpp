/*
 * Checks that get_bboxed_image_jpeg_np_with_clientID_and_FPS draws boxes, face labels, a client id
 * and a frame rate straight into the caller's Image bytes, and returns the JPEG of that result.
 * Each test builds the expected frame with the same OpenCV calls and shared label helpers, wraps
 * the Image bytes as a frame without copying, and compares every pixel. Malformed input must throw
 * and leave the bytes unchanged.
 */
#include "quorvane/boxed_jpeg.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "annotation/frame_test_support.h"
#include "imaging/jpeg.h"

namespace quorvane {
namespace {

using annotation::testing::blank_frame;
using annotation::testing::measured;
using annotation::testing::same_pixels;
using annotation::testing::text_on_strip;

const cv::Scalar kGreen(0, 255, 0), kWhite(255, 255, 255), kBlue(255, 0, 0), kDark(20, 20, 20),
    kBlack(0, 0, 0);

// Copies from datastart to dataend, which equals height x width x 3 bytes in row order only for a
// continuous frame.
Image image_of(const cv::Mat& frame) {
  Image image;
  image.height = frame.rows;
  image.width = frame.cols;
  image.data.assign(frame.datastart, frame.dataend);
  return image;
}

// Shares the Image's buffer, so the drawing done in place is what the comparison sees; the Image
// must outlive the view.
cv::Mat view_of(Image& image) {
  return cv::Mat(image.height, image.width, CV_8UC3, image.data.data());
}

// The client id sits at the bottom left, on a white strip from row height - 25 down to row height
// - 19 plus the text height.
void client_id_label(cv::Mat& m, const std::string& text) {
  const cv::Size s = measured(text, 0.6);
  text_on_strip(m, text, {0, m.rows - 5}, {0, m.rows - 25}, {s.width, m.rows - 19 + s.height}, 0.6,
                kBlack, kWhite);
}

TEST(BoxedJpeg, DrawsBoxesLabelsClientIdAndFrameRateIntoTheCallersImage) {
  // These sizes fix the coordinates below; a different font rendering fails here rather than in
  // the pixel comparison.
  ASSERT_EQ(measured("Marianne", 0.4), cv::Size(57, 9));
  ASSERT_EQ(measured("12.3fps", 0.6), cv::Size(72, 14));
  Image image = image_of(blank_frame(640, 480));
  const std::vector<std::array<double, 5>> boxes = {
      {100.7, 120.2, 180.9, 220.5, 0.99}, {300, 150, 380, 260, 0.9}, {450, 400, 530, 475, 0.9}};
  const std::vector<BoxedFace> faces = {
      {"Marianne", true}, {"UNREGISTERED", true}, {"Bernhard", true}};
  const std::vector<std::uint8_t> jpeg = get_bboxed_image_jpeg_np_with_clientID_and_FPS(
      3, image, boxes, faces, "door-7", true, 12.34, BoxedJpegStyle{});

  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {100, 120}, {180, 220}, kGreen, 2);
  // Centred on the 80-wide box: 100 + (80 - 57) / 2 = 111, with baseline 220 + 9 = 229.
  text_on_strip(expected, "Marianne", {111, 229}, {111, 218}, {168, 231}, 0.4, kDark, kWhite);
  // The unregistered face gets a white outline and no label.
  cv::rectangle(expected, {300, 150}, {380, 260}, kWhite, 2);
  // Five rows below the box are too few: the label sits on the box's top.
  cv::rectangle(expected, {450, 400}, {530, 475}, kGreen, 2);
  text_on_strip(expected, "Bernhard", {461, 400}, {461, 389}, {518, 402}, 0.4, kDark, kWhite);
  client_id_label(expected, "door-7");
  // 12.34 prints with one decimal, and the strip ends at the right edge: 640 - 72 = 568.
  text_on_strip(expected, "12.3fps", {568, 477}, {568, 463}, {640, 480}, 0.6, kBlack, kWhite);
  EXPECT_TRUE(same_pixels(view_of(image), expected));
  EXPECT_EQ(jpeg, imaging::encode_image_to_jpeg_np(expected, 90));
}

TEST(BoxedJpeg, LabelsWiderThanTheirBoxStayInsideTheFrame) {
  ASSERT_EQ(measured("Benjamin", 0.4), cv::Size(59, 9));
  BoxedJpegStyle style;
  style.g_extra_width_margin_for_label = 1.0;  // twice the box's width: 60
  Image image = image_of(blank_frame(640, 480));
  get_bboxed_image_jpeg_np_with_clientID_and_FPS(
      2, image, {{5, 100, 35, 150, 0.9}, {600, 100, 630, 150, 0.9}},
      {{"Benjamin", true}, {"Benjamin", true}}, "", false, 0, style);

  cv::Mat expected = blank_frame(640, 480);
  cv::rectangle(expected, {5, 100}, {35, 150}, kGreen, 2);
  // Centring would start the label at 5 + (30 - 59) / 2 = -9, so it is moved to start at column 0.
  text_on_strip(expected, "Benjamin", {0, 159}, {0, 148}, {59, 161}, 0.4, kDark, kWhite);
  cv::rectangle(expected, {600, 100}, {630, 150}, kGreen, 2);
  // Centred at 586 the label would run past 640, so it is moved left to start at 582.
  text_on_strip(expected, "Benjamin", {582, 159}, {582, 148}, {641, 161}, 0.4, kDark, kWhite);
  // An empty client id still gets its strip; no frame-rate label appears because that switch is
  // off.
  client_id_label(expected, "");
  EXPECT_TRUE(same_pixels(view_of(image), expected));
}

TEST(BoxedJpeg, UnrefreshedFacesGetTheirOwnColourWhenAsked) {
  BoxedJpegStyle style;
  style.g_use_different_color_for_unrefreshed_face = true;
  Image image = image_of(blank_frame(320, 240));
  // Unrefreshed faces go blue whatever their name, while the refreshed unregistered one stays
  // white.
  get_bboxed_image_jpeg_np_with_clientID_and_FPS(
      3, image, {{10, 10, 60, 60, 0.9}, {100, 10, 150, 60, 0.9}, {200, 10, 250, 60, 0.9}},
      {{"UNREGISTERED", false}, {"UNREGISTERED", true}, {"Marianne", false}}, "c", false, 0, style);
  cv::Mat expected = blank_frame(320, 240);
  cv::rectangle(expected, {10, 10}, {60, 60}, kBlue, 2);
  cv::rectangle(expected, {100, 10}, {150, 60}, kWhite, 2);
  cv::rectangle(expected, {200, 10}, {250, 60}, kBlue, 2);
  const cv::Size label = measured("Marianne", 0.4);  // 57: one character too many
  const cv::Size fitted = measured("Mariann", 0.4);
  ASSERT_GT(label.width, 50);
  ASSERT_LE(fitted.width, 50);
  // The label is cut to the longest prefix that fits the 50-wide box, then centred on it.
  const int x = 200 - (fitted.width - 50) / 2;
  text_on_strip(expected, "Mariann", {x, 60 + fitted.height}, {x, 58},
                {x + fitted.width, 62 + fitted.height}, 0.4, kDark, kWhite);
  client_id_label(expected, "c");
  EXPECT_TRUE(same_pixels(view_of(image), expected));
}

TEST(BoxedJpeg, BoxWithoutWidthEndsAtTheEmptyLabel) {
  Image image = image_of(blank_frame(320, 240));
  // A zero-wide box and a reversed box must still yield a JPEG rather than fail or hang.
  EXPECT_FALSE(get_bboxed_image_jpeg_np_with_clientID_and_FPS(
                   2, image, {{50, 50, 50, 100, 0.9}, {90, 50, 60, 100, 0.9}},
                   {{"Marianne", true}, {"Bernhard", true}}, "c", true, 5, BoxedJpegStyle{})
                   .empty());
}

TEST(BoxedJpeg, MalformedInputThrowsBeforeDrawing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Image grey = image_of(blank_frame(64, 48));
  // A single channel is refused, as are too few bytes, fewer boxes than the count, and a NaN
  // coordinate.
  grey.channels = 1;
  EXPECT_THROW(get_bboxed_image_jpeg_np_with_clientID_and_FPS(0, grey, {}, {}, "c", true, 5, {}),
               std::invalid_argument);
  Image short_data = image_of(blank_frame(64, 48));
  short_data.data.pop_back();
  EXPECT_THROW(
      get_bboxed_image_jpeg_np_with_clientID_and_FPS(0, short_data, {}, {}, "c", true, 5, {}),
      std::invalid_argument);
  Image image = image_of(blank_frame(64, 48));
  EXPECT_THROW(get_bboxed_image_jpeg_np_with_clientID_and_FPS(2, image, {{1, 1, 9, 9, 1}},
                                                              {{"a", true}}, "c", true, 5, {}),
               std::invalid_argument);
  EXPECT_THROW(get_bboxed_image_jpeg_np_with_clientID_and_FPS(1, image, {{nan, 1, 9, 9, 1}},
                                                              {{"a", true}}, "c", true, 5, {}),
               std::invalid_argument);
  // None of the failing calls touched the pixels.
  EXPECT_TRUE(same_pixels(view_of(image), blank_frame(64, 48)));
}

}  // namespace
}  // namespace quorvane
