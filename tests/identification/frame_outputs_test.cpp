/*
 * Tests the per-frame outputs of identification: drawing boxes on the decoded frame, the callback
 * record, the two bounded stream queues and the length-prefixed UDP copy. The fixture builds a
 * two-face mono packet from the default settings and makes the first face a known ID. Its draw()
 * wraps the drawing call with the fault reporter, the clock and the message queue. Each test
 * changes the settings, the packet or the clock before drawing or sending. Failures land on
 * q_info_msg as single lines, and tests read that queue to see how often a failure was told.
 */
#include "identification/frame_outputs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <opencv2/imgproc.hpp>

#include "crypto/secure_file.h"
#include "crypto/tagged_array.h"
#include "identification/frame_packets.h"
#include "identification/frame_settings.h"
#include "identification/loopback.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"

namespace quorvane::identification {
namespace {

using testing::Face;
using testing::packet_of;

class FrameOutputs : public ::testing::Test {
 protected:
  // The first face has mouth flag 1 and the second 0. Only the first entry is made a known
  // identity, so the second keeps what starting_entries gave it.
  FrameOutputs() {
    testing::write_defaults(settings);
    packet = packet_of(eImageType_MONO,
                       {Face{{100, 50, 300, 260, 0.9}, 1}, Face{{350.5, 60, 450, 200, 0.8}, 0}});
    entries = starting_entries(packet);
    entries[0].faceID = "anna";
    entries[0].confPercent = 98.5;
    entries[0].dimCheckResult = true;
  }

  cv::Mat draw() {
    // A fresh snapshot is taken on every call, so a settings.set between draws applies to the next
    // frame. The fault reporter sees `now` as it is at each call, so tests move the clock through
    // this field.
    return draw_frame(settings.snapshot(), packet, entries, 12.5, drawing, stereo, faults, now);
  }

  // The reference for a failed drawing is the packet's JPEG decoded and swapped from RGB to BGR.
  // The fallback frame must match it pixel for pixel.
  cv::Mat undrawn() {
    cv::Mat bgr;
    cv::cvtColor(imaging::decode_image_from_jpeg_np(packet.detection.this_large_RBG_img_bytes), bgr,
                 cv::COLOR_RGB2BGR);
    return bgr;
  }

  runtime::SettingsStore settings;
  pipeline::EmbeddingPacket packet;
  std::vector<pipeline::FaceIdentification> entries;
  pipeline::DrawingSettings drawing;
  pipeline::StereoMeasurements stereo;
  runtime::Queue<std::string> q_info_msg;
  // Members are built in declaration order, so q_info_msg exists before the reporter takes it.
  runtime::FaultReporter faults{q_info_msg};
  runtime::Clock::time_point now{};
};

TEST_F(FrameOutputs, TheFrameIsDrawnInBgrOrder) {
  const cv::Mat drawn = draw();
  // frame_jpeg makes a 640 by 480 frame by default. The drawing keeps that size and three 8-bit
  // channels.
  ASSERT_EQ(drawn.size(), cv::Size(640, 480));
  ASSERT_EQ(drawn.type(), CV_8UC3);
  // The red left edge of the RGB frame reads red in BGR.
  const cv::Vec3b edge = drawn.at<cv::Vec3b>(240, 20);
  EXPECT_GT(edge[2], 200);
  EXPECT_LT(edge[0], 50);
  // The known face's box is drawn in green.
  EXPECT_EQ(drawn.at<cv::Vec3b>(150, 100), cv::Vec3b(0, 255, 0));
  // A successful draw reports nothing.
  EXPECT_TRUE(q_info_msg.empty());
}

TEST_F(FrameOutputs, ADrawingFailureGivesTheUndrawnFrameAndOneLine) {
  // With a face on a mono frame the limits are read, and this text value makes that reading fail.
  settings.set(pipeline::key::mono_min_bbox_width, "wide");  // not a number
  for (int frame = 0; frame < 3; ++frame) {
    const cv::Mat shown = draw();
    // NORM_INF of zero means no pixel differs, so nothing was drawn on the fallback.
    EXPECT_EQ(cv::norm(shown, undrawn(), cv::NORM_INF), 0.0);
  }
  // Three failing frames in a row give one line; the repeats are held back.
  ASSERT_EQ(q_info_msg.size(), 1u);
  const std::string line = *q_info_msg.try_take();
  EXPECT_NE(line.find(pipeline::key::mono_min_bbox_width), std::string::npos);
  // A frame that draws in between does not make the failure new again.
  settings.set(pipeline::key::mono_min_bbox_width, 48);
  draw();
  settings.set(pipeline::key::mono_min_bbox_width, "wide");
  draw();
  EXPECT_TRUE(q_info_msg.empty());
  // Back a minute later: told again with the frames it spoiled since.
  now += std::chrono::minutes(1);
  draw();
  // The count is the frames spoiled since the line was told: two more in the loop, the one after
  // the good frame, and this one, making 4.
  EXPECT_EQ(q_info_msg.try_take(), runtime::FaultReporter::repeated(line, 4));
  EXPECT_TRUE(q_info_msg.empty());
}

TEST_F(FrameOutputs, AFrameThatDoesNotDecodeIsAnError) {
  // Three bytes do not decode. This escapes as invalid_argument and is not handled like a drawing
  // failure.
  packet.detection.this_large_RBG_img_bytes = {1, 2, 3};
  EXPECT_THROW(draw(), std::invalid_argument);
}

TEST_F(FrameOutputs, TheCallbackRecordHoldsEachFaceAndItsOwnImage) {
  const cv::Mat drawn = draw();
  // The bound is 3 with drop_new: once the queue is full, further puts are refused and return
  // false. So only the first three of five succeed.
  runtime::Queue<pipeline::CallbackPacket> queue{runtime::Bound{3, runtime::Overflow::drop_new}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(put_callback_record(queue, drawn, packet, entries), i < 3) << i;
  ASSERT_EQ(queue.size(), 3u);
  const pipeline::CallbackPacket r = *queue.try_take();
  // The record owns its own pixels: the data pointer differs from drawn's while every pixel
  // matches.
  EXPECT_NE(r.this_drawn_image_np.data, drawn.data);
  EXPECT_EQ(cv::norm(r.this_drawn_image_np, drawn, cv::NORM_INF), 0.0);
  // The second entry keeps its starting values: UNREGISTERED, confidence 0 and a failed dimension
  // check. Its mouth flag 0 is reported as masked.
  EXPECT_EQ(r.this_faceID_list, (std::vector<std::string>{"anna", "UNREGISTERED"}));
  EXPECT_EQ(r.this_faces_confPercent_list, (std::vector<double>{98.5, 0.0}));
  EXPECT_EQ(r.this_faces_is_dimensional_check_passed_list, (std::vector<bool>{true, false}));
  EXPECT_EQ(r.this_faces_is_masked_list, (std::vector<bool>{false, true}));
  EXPECT_EQ(r.this_faces_abs_minXminYmaxXmaxY_list,
            (std::vector<std::array<double, 4>>{{100, 50, 300, 260}, {350.5, 60, 450, 200}}));

  // A frame without faces gives empty per-face lists.
  const pipeline::CallbackPacket none = callback_record(drawn, packet_of(eImageType_MONO, {}), {});
  EXPECT_TRUE(none.this_faceID_list.empty());
  EXPECT_TRUE(none.this_faces_abs_minXminYmaxXmaxY_list.empty());
}

TEST_F(FrameOutputs, StreamFramesKeepTheirBounds) {
  struct Case {
    std::size_t app_waiting, general_waiting;
    bool streaming;
    int taken;
    std::size_t app_after, general_after;
  };
  // Both queues hold 2 and refuse when full. When streaming is off, only the app queue is offered
  // the frame. The result counts the queues that took it. For example, with app at 2, general at 1
  // and streaming on, app refuses and general rises to 2, so 1 is taken.
  const Case cases[] = {
      {0, 0, true, 2, 1, 1}, {1, 1, true, 2, 2, 2},  {2, 1, true, 1, 2, 2},  {1, 2, true, 1, 2, 2},
      {2, 2, true, 0, 2, 2}, {0, 0, false, 1, 1, 0}, {2, 0, false, 0, 2, 0},
  };
  const cv::Mat drawn = draw();
  // The same drawing encoded at quality 90, compared byte for byte with what the queues got.
  const pipeline::Bytes jpeg = imaging::encode_image_to_jpeg_np(drawn, 90);
  for (const Case& c : cases) {
    runtime::Queue<pipeline::StreamFrame> app{runtime::Bound{2, runtime::Overflow::drop_new}},
        general{runtime::Bound{2, runtime::Overflow::drop_new}};
    for (std::size_t i = 0; i < c.app_waiting; ++i) app.put({});
    for (std::size_t i = 0; i < c.general_waiting; ++i) general.put({});
    EXPECT_EQ(put_stream_frames(drawn, c.streaming, app, general), c.taken);
    EXPECT_EQ(app.size(), c.app_after);
    EXPECT_EQ(general.size(), c.general_after);
    // The new frame is the drawn frame at quality 90.
    if (app.size() > c.app_waiting) {
      EXPECT_EQ(app.take_newest()->http_stream_image_jpeg_bytes, jpeg);
    }
    if (general.size() > c.general_waiting) {
      EXPECT_EQ(general.take_newest()->http_stream_image_jpeg_bytes, jpeg);
    }
  }
}

TEST_F(FrameOutputs, TheUdpCopyReachesALoopbackListener) {
  testing::UdpListener listener;
  // The address is host:port text; the listener has a loopback port of its own.
  UdpCopy copy("127.0.0.1:" + std::to_string(listener.port));
  // A 96 by 72 frame keeps the JPEG small enough for one datagram.
  packet = packet_of(eImageType_MONO,
                     {Face{{100, 50, 300, 260, 0.9}}, Face{{350.5, 60, 450, 200, 0.8}}}, 96, 72);
  copy.send(packet, entries, q_info_msg);
  const auto datagram = listener.receive();
  ASSERT_TRUE(datagram);
  ASSERT_GT(datagram->size(), 8u);
  std::uint64_t length = 0;
  // The first 8 bytes are a big-endian length: each step shifts the total left by a byte and ORs
  // in the next byte. The result must equal the bytes after the prefix.
  for (int i = 0; i < 8; ++i) length = length << 8 | (*datagram)[static_cast<std::size_t>(i)];
  EXPECT_EQ(length, datagram->size() - 8);
  const runtime::Value record =
      crypto::unpickle_bytes_to_obj(pipeline::Bytes(datagram->begin() + 8, datagram->end()));
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].get_binary(), packet.detection.this_large_RBG_img_bytes);
  const crypto::ArrayValues boxes = crypto::values_from_tagged_array(record[1]);
  EXPECT_EQ(boxes.shape, (crypto::ArrayShape{2, 4}));
  // Each face sends its four corners only; the fifth value of every box row, its confidence, is
  // left out.
  EXPECT_EQ(boxes.values, (std::vector<double>{100, 50, 300, 260, 350.5, 60, 450, 200}));
  EXPECT_EQ(record[2], runtime::Value::parse(R"(["anna", "UNREGISTERED"])"));
  EXPECT_TRUE(q_info_msg.empty());

  // A frame without faces: nothing for the boxes, no IDs.
  copy.send(packet_of(eImageType_MONO, {}, 96, 72), {}, q_info_msg);
  const auto empty = listener.receive();
  ASSERT_TRUE(empty);
  const runtime::Value none =
      crypto::unpickle_bytes_to_obj(pipeline::Bytes(empty->begin() + 8, empty->end()));
  // With no faces the boxes slot is null, while the IDs slot is an empty array.
  EXPECT_TRUE(none[1].is_null());
  EXPECT_EQ(none[2], runtime::Value::array());
}

TEST_F(FrameOutputs, AFrameTooLargeForOneDatagramIsSkippedAndSaidOnce) {
  testing::UdpListener listener;
  UdpCopy copy("127.0.0.1:" + std::to_string(listener.port));
  cv::Mat noise(480, 640, CV_8UC3);
  // Random noise compresses badly, so at quality 99 the JPEG exceeds MAX_DATAGRAM_BYTES; the
  // assertion checks this before the test relies on it.
  cv::randu(noise, 0, 255);
  packet.detection.this_large_RBG_img_bytes = imaging::encode_image_to_jpeg_np(noise, 99);
  ASSERT_GT(packet.detection.this_large_RBG_img_bytes.size(), MAX_DATAGRAM_BYTES);
  copy.send(packet, entries, q_info_msg);
  copy.send(packet, entries, q_info_msg);
  // Two oversized sends give one line, and nothing reaches the listener.
  EXPECT_EQ(q_info_msg.size(), 1u);
  // MSG_DONTWAIT makes receive return at once instead of waiting for a datagram.
  EXPECT_FALSE(listener.receive(MSG_DONTWAIT));
}

TEST_F(FrameOutputs, AFailedSendIsOneLinePerFrame) {
  // Broadcast without SO_BROADCAST: the kernel refuses every send.
  UdpCopy copy("255.255.255.255:9");
  packet = packet_of(eImageType_MONO, {}, 96, 72);
  copy.send(packet, {}, q_info_msg);
  copy.send(packet, {}, q_info_msg);
  // Unlike the oversized frame, every failed send is told: two sends give two lines.
  ASSERT_EQ(q_info_msg.size(), 2u);
  EXPECT_EQ(q_info_msg.try_take(), "Error while sending data to UDP server.");
}

// Camera frames travel decoded, without a JPEG: the drawing starts from the
// image, and the UDP copy, whose record holds a JPEG, encodes it at the
// display quality. A packet that brings its JPEG along gives the same.
TEST_F(FrameOutputs, ADecodedFrameIsDrawnAndCopiedLikeItsJpeg) {
  const pipeline::Bytes jpeg = packet.detection.this_large_RBG_img_bytes;
  const cv::Mat image = imaging::decode_image_from_jpeg_np(jpeg);
  const cv::Mat expected_drawing = draw();
  testing::UdpListener listener;
  // The second argument is the quality used to encode a packet that brings only the decoded image.
  // At 99 the re-encoded frame stays close to the original.
  UdpCopy copy("127.0.0.1:" + std::to_string(listener.port), 99);
  const struct {
    const char* name;
    bool with_jpeg, with_image;
  } cases[] = {{"JPEG only", true, false}, {"image only", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Bytes or an empty Mat marks the form this case leaves out.
    packet.detection.this_large_RBG_img_bytes = c.with_jpeg ? jpeg : pipeline::Bytes{};
    packet.detection.this_large_RBG_img_np = c.with_image ? image : cv::Mat();
    EXPECT_EQ(cv::norm(draw(), expected_drawing, cv::NORM_INF), 0.0);
    // The drawing leaves the shared image as it was.
    EXPECT_EQ(cv::norm(imaging::decode_image_from_jpeg_np(jpeg), image, cv::NORM_INF), 0.0);
    copy.send(packet, entries, q_info_msg);
    const auto datagram = listener.receive();
    ASSERT_TRUE(datagram);
    const runtime::Value record =
        crypto::unpickle_bytes_to_obj(pipeline::Bytes(datagram->begin() + 8, datagram->end()));
    const pipeline::Bytes sent = record[0].get_binary();
    if (c.with_jpeg) {
      EXPECT_EQ(sent, jpeg);  // as received, not encoded again
    }
    const cv::Mat sent_image = imaging::decode_image_from_jpeg_np(sent);
    ASSERT_EQ(sent_image.size(), image.size());
    // Quality 99: off by less than a unit on average; the red edge stays red.
    EXPECT_LT(cv::norm(sent_image, image, cv::NORM_L1) / static_cast<double>(image.total() * 3),
              1.0);
    // The decoded JPEG is RGB, unlike the BGR drawing, so red is channel 0 here.
    EXPECT_GT(sent_image.at<cv::Vec3b>(240, 20)[0], 200);
  }
  EXPECT_TRUE(q_info_msg.empty());
}

TEST_F(FrameOutputs, AnAddressWithoutPortIsRefused) {
  // Each address is refused at construction: the first has no port, the second no host, and the
  // third a port that is not a number.
  EXPECT_THROW(UdpCopy("127.0.0.1"), std::invalid_argument);
  EXPECT_THROW(UdpCopy(":9"), std::invalid_argument);
  EXPECT_THROW(UdpCopy("127.0.0.1:port"), std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::identification
