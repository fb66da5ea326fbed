/*
 * Turns one embedding packet's frame into its outputs. draw_frame makes the annotated BGR image,
 * or a plain BGR copy when the drawing fails. callback_record and put_callback_record give the
 * host a record with its own clone of that image and one list entry per face. put_stream_frames
 * encodes the image to JPEG once for up to two stream queues. udp_copy_datagram and UdpCopy pack
 * the frame's JPEG, boxes and IDs into one length-prefixed datagram. Entries are matched to the
 * packet's boxes by index, so `entries` may not be longer than the box list.
 */
#include "identification/frame_outputs.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <system_error>

#include "annotation/frame_annotation.h"
#include "crypto/secure_file.h"
#include "crypto/tagged_array.h"
#include "imaging/jpeg.h"

namespace quorvane::identification {

namespace {

// Used only when the packet carries no decoded frame. An empty byte string, or a JPEG that decodes
// to anything other than three 8-bit channels (a one-channel grey image, for instance), throws
// here and never reaches the drawing code.
cv::Mat decode_display_frame(const pipeline::Bytes& this_large_RBG_img_bytes) {
  if (this_large_RBG_img_bytes.empty())
    throw std::invalid_argument("the camera frame holds no image");
  const cv::Mat ori_RBG_uint8_image_np =
      imaging::decode_image_from_jpeg_np(this_large_RBG_img_bytes);
  if (ori_RBG_uint8_image_np.empty() || ori_RBG_uint8_image_np.type() != CV_8UC3)
    throw std::invalid_argument("the camera frame's JPEG does not hold an 8-bit colour image");
  return ori_RBG_uint8_image_np;
}

// Both paths of draw_frame go through here, so the conversion writes into a fresh Mat and the
// frame held by the packet is never drawn on.
cv::Mat to_bgr(const cv::Mat& rgb) {
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);  // a new contiguous array
  return bgr;
}

}  // namespace

cv::Mat draw_frame(const runtime::Value& settings, const pipeline::EmbeddingPacket& packet,
                   std::span<const pipeline::FaceIdentification> entries, double fps,
                   const pipeline::DrawingSettings& drawing_settings,
                   const pipeline::StereoMeasurements& stereo, runtime::FaultReporter& faults,
                   runtime::Clock::time_point now) {
  const pipeline::DetectionPacket& d = packet.detection;
  // A decoded frame in the packet takes precedence; the JPEG is decoded only when that frame is
  // empty.
  const cv::Mat ori_RBG_uint8_image_np = d.this_large_RBG_img_np.empty()
                                             ? decode_display_frame(d.this_large_RBG_img_bytes)
                                             : d.this_large_RBG_img_np;
  cv::Mat ori_BGR_uint8_image_np = to_bgr(ori_RBG_uint8_image_np);
  // Draws in place on the BGR copy; outcome.drawn tells whether the drawing finished, and
  // outcome.failure gives the reason when it did not.
  const annotation::DrawOutcome outcome = annotation::get_custom_drawn_on_image_np(
      settings, d.this_imgType, d.num_bbox_right_b4_EF_net_this_sample, ori_BGR_uint8_image_np,
      d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf, entries, fps, drawing_settings, stereo);
  if (outcome.drawn) return ori_BGR_uint8_image_np;
  const std::string line =
      "Frame drawing failed, frames are streamed without annotations: " + outcome.failure;
  faults.report(line, line, now);
  // A failure inside OpenCV may leave half a drawing behind.
  return to_bgr(ori_RBG_uint8_image_np);
}

pipeline::CallbackPacket callback_record(const cv::Mat& this_drawn_image_np,
                                         const pipeline::EmbeddingPacket& packet,
                                         std::span<const pipeline::FaceIdentification> entries) {
  const auto& boxes = packet.detection.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf;
  pipeline::CallbackPacket record;
  // The host's callback runs on another thread and may write into the image
  // while this worker still encodes it for the streams.
  record.this_drawn_image_np = this_drawn_image_np.clone();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const pipeline::FaceIdentification& entry = entries[i];
    // Box row i belongs to entry i; at() throws std::out_of_range when there are more entries than
    // boxes.
    const pipeline::BoxRow& box = boxes.at(i);
    record.this_faceID_list.push_back(entry.faceID);
    record.this_faces_confPercent_list.push_back(entry.confPercent);
    record.this_faces_is_dimensional_check_passed_list.push_back(entry.dimCheckResult);
    record.this_faces_is_masked_list.push_back(entry.isEnet);
    // Only the first four columns go into the record, so any column after them, such as the
    // confidence the field name lists, is left out.
    record.this_faces_abs_minXminYmaxXmaxY_list.push_back({box[0], box[1], box[2], box[3]});
  }
  return record;
}

bool put_callback_record(runtime::Queue<pipeline::CallbackPacket>& queue,
                         const cv::Mat& this_drawn_image_np,
                         const pipeline::EmbeddingPacket& packet,
                         std::span<const pipeline::FaceIdentification> entries) {
  // Checking for room first means the record, with its image clone, is not built for a queue with
  // no room.
  if (!queue.has_room()) return false;
  return queue.put(callback_record(this_drawn_image_np, packet, entries));
}

int put_stream_frames(const cv::Mat& this_drawn_image_np, bool video_streaming_enabled,
                      runtime::Queue<pipeline::StreamFrame>& q_for_controller_app,
                      runtime::Queue<pipeline::StreamFrame>& q_for_general) {
  // When the controller queue is full and the general queue is either off or full, the JPEG encode
  // is skipped entirely. Example: controller queue full, streaming enabled, general queue with
  // room gives one encode, a failed controller put and a successful general put, so the result is
  // 1.
  const bool wanted =
      q_for_controller_app.has_room() || (video_streaming_enabled && q_for_general.has_room());
  if (!wanted) return 0;
  const pipeline::Bytes this_sample_bboxed_img_jpeg_bytes =
      imaging::encode_image_to_jpeg_np(this_drawn_image_np, STREAM_JPEG_QUALITY);
  int taken = 0;
  // The same bytes go to both queues; the result is 0, 1 or 2.
  if (q_for_controller_app.put({this_sample_bboxed_img_jpeg_bytes})) ++taken;
  if (video_streaming_enabled && q_for_general.put({this_sample_bboxed_img_jpeg_bytes})) ++taken;
  return taken;
}

pipeline::Bytes udp_copy_datagram(const pipeline::EmbeddingPacket& packet,
                                  std::span<const pipeline::FaceIdentification> entries,
                                  int jpeg_quality) {
  const pipeline::DetectionPacket& d = packet.detection;
  // The record holds, in order, the frame JPEG, then the N x 4 box array or null when there are no
  // faces, then the list of N face IDs.
  runtime::Value raw_packet_tuple = runtime::Value::array();
  // Camera frames travel decoded; their JPEG is made here, where it leaves.
  raw_packet_tuple.push_back(runtime::Value::binary(
      d.this_large_RBG_img_bytes.empty()
          ? imaging::encode_image_to_jpeg_np(d.this_large_RBG_img_np, jpeg_quality)
          : d.this_large_RBG_img_bytes));
  if (entries.empty()) {
    raw_packet_tuple.push_back(nullptr);
  } else {
    std::vector<double> values;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pipeline::BoxRow& box = d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.at(i);
      // The boxes are flattened row by row. Two faces give eight values, minX0 minY0 maxX0 maxY0
      // minX1 and so on, and these are shaped {2, 4} below.
      values.insert(values.end(), box.begin(), box.begin() + 4);
    }
    raw_packet_tuple.push_back(crypto::tagged_array_from_values(values, {entries.size(), 4}));
  }
  runtime::Value ids = runtime::Value::array();
  for (const auto& entry : entries) ids.push_back(entry.faceID);
  raw_packet_tuple.push_back(std::move(ids));

  const pipeline::Bytes raw_packet_tuple_bytes = crypto::pickle_obj_to_bytes(raw_packet_tuple);
  const auto packet_length = static_cast<std::uint64_t>(raw_packet_tuple_bytes.size());
  pipeline::Bytes bytesToSend;
  bytesToSend.reserve(8 + raw_packet_tuple_bytes.size());
  // The shifts run 56, 48, ..., 0, and each keeps the low byte. A 300-byte record therefore gets
  // the prefix 00 00 00 00 00 00 01 2C.
  for (int shift = 56; shift >= 0; shift -= 8)
    bytesToSend.push_back(static_cast<std::uint8_t>(packet_length >> shift));
  bytesToSend.insert(bytesToSend.end(), raw_packet_tuple_bytes.begin(),
                     raw_packet_tuple_bytes.end());
  return bytesToSend;
}

UdpCopy::UdpCopy(const std::string& UDP_server_AddressPort, int jpeg_quality)
    : jpeg_quality_(jpeg_quality) {
  // rfind splits at the last colon, so "camhost:9000" gives host "camhost" and port "9000". An
  // empty host or an empty port is refused before any resolution.
  const auto colon = UDP_server_AddressPort.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == UDP_server_AddressPort.size())
    throw std::invalid_argument("the UDP server address \"" + UDP_server_AddressPort +
                                "\" is not address:port");
  const std::string host = UDP_server_AddressPort.substr(0, colon);
  const std::string port = UDP_server_AddressPort.substr(colon + 1);
  addrinfo hints{};
  // Only IPv4 and datagram results are asked for. AI_NUMERICSERV makes a service name in place of
  // a port number fail instead of being looked up.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0 || found == nullptr)
    throw std::invalid_argument("the UDP server address \"" + UDP_server_AddressPort +
                                "\" does not resolve: " + ::gai_strerror(status));
  // Only the first result is kept, copied out before freeaddrinfo releases the list.
  UDP_server_AddressPort_ = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  // SOCK_CLOEXEC keeps the socket from passing into programs started through exec.
  UDP_data_socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!UDP_data_socket_.open())
    throw std::system_error(errno, std::generic_category(), "UDP socket");
}

void UdpCopy::send(const pipeline::EmbeddingPacket& packet,
                   std::span<const pipeline::FaceIdentification> entries,
                   runtime::Queue<std::string>& q_info_msg) {
  try {
    const pipeline::Bytes bytesToSend = udp_copy_datagram(packet, entries, jpeg_quality_);
    if (bytesToSend.size() > MAX_DATAGRAM_BYTES) {
      // A send would fail for every such frame and flood the log.
      if (!oversize_reported_)
        q_info_msg.put("UDP copy: a frame's results take " + std::to_string(bytesToSend.size()) +
                       " bytes, more than one datagram holds (" +
                       std::to_string(MAX_DATAGRAM_BYTES) +
                       "); such frames are not sent (said once).");
      oversize_reported_ = true;
      return;
    }
    // MSG_NOSIGNAL stops a send error from raising SIGPIPE. A short or failed send becomes a
    // system_error, which the catch below handles like an encode or serialisation failure, so the
    // worker never sees an exception from here.
    const ssize_t sent =
        ::sendto(UDP_data_socket_.get(), bytesToSend.data(), bytesToSend.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&UDP_server_AddressPort_),
                 sizeof UDP_server_AddressPort_);
    if (sent != static_cast<ssize_t>(bytesToSend.size()))
      throw std::system_error(errno, std::generic_category(), "sendto");
  } catch (const std::exception&) {
    // One generic line is put for each failure; the exception's own text is not included.
    q_info_msg.put("Error while sending data to UDP server.");
  }
}

}  // namespace quorvane::identification
