#pragma once

// What leaves the worker for each camera frame: the drawn frame, the host's
// callback record, the UDP copy of the results and the motion-JPEG frames.
// No output waits for its consumer: a queue at its bound does not get the
// frame.

#include <netinet/in.h>

#include <cstddef>
#include <opencv2/core.hpp>
#include <optional>
#include <span>
#include <string>

#include "pipeline/annotation_records.h"
#include "pipeline/drawing_settings.h"
#include "pipeline/records.h"
#include "pipeline/run_constants.h"
#include "runtime/clock.h"
#include "runtime/fault_reporter.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"
#include "runtime/unique_fd.h"

namespace quorvane::identification {

// Quality of the stream frames and of the image a verification answer returns.
inline constexpr int STREAM_JPEG_QUALITY = 90;

// The display-size frame of a camera packet in BGR order, drawn on as the
// frame's settings snapshot `settings` asks. When the drawing fails the frame
// comes back without annotations, so the stream and the callback still get it,
// and the failure goes to `faults` at `now`: a fault that lasts (a malformed
// setting) is told at once and then counted, not told with every frame.
// Throws when the packet holds its frame only as a JPEG that does not decode
// to a colour image.
cv::Mat draw_frame(const runtime::Value& settings, const pipeline::EmbeddingPacket& packet,
                   std::span<const pipeline::FaceIdentification> entries, double fps,
                   const pipeline::DrawingSettings& drawing_settings,
                   const pipeline::StereoMeasurements& stereo, runtime::FaultReporter& faults,
                   runtime::Clock::time_point now);

// The callback record of the frame, with its own copy of the drawn image.
pipeline::CallbackPacket callback_record(const cv::Mat& this_drawn_image_np,
                                         const pipeline::EmbeddingPacket& packet,
                                         std::span<const pipeline::FaceIdentification> entries);

// Puts the record while fewer than `limit` wait; the record (and its copy of
// the image) is made only then. True when it was put.
bool put_callback_record(runtime::Queue<pipeline::CallbackPacket>& queue,
                         const cv::Mat& this_drawn_image_np,
                         const pipeline::EmbeddingPacket& packet,
                         std::span<const pipeline::FaceIdentification> entries);

// Encodes the drawn frame (quality 90) only when a stream queue has room,
// once for both: the controller application's queue first, then the general
// one while `video_streaming_enabled`. Returns how many queues took it.
int put_stream_frames(const cv::Mat& this_drawn_image_np, bool video_streaming_enabled,
                      runtime::Queue<pipeline::StreamFrame>& q_for_controller_app,
                      runtime::Queue<pipeline::StreamFrame>& q_for_general);

// The largest UDP payload over IPv4: 65535 less the IP and UDP headers.
inline constexpr std::size_t MAX_DATAGRAM_BYTES = 65507;

// The datagram of one frame: the serialised record's length as 8 big-endian
// bytes, then the record (the received display image as JPEG, encoded here at
// `jpeg_quality` when the packet carries none, the N x 4 boxes or nothing, the
// N face IDs).
pipeline::Bytes udp_copy_datagram(const pipeline::EmbeddingPacket& packet,
                                  std::span<const pipeline::FaceIdentification> entries,
                                  int jpeg_quality);

// The UDP copy: one datagram per camera frame from one IPv4 datagram socket.
class UdpCopy {
 public:
  // `UDP_server_AddressPort` is "address:port" (an IPv4 address or a host
  // name); `jpeg_quality` that of a frame the copy has to encode itself.
  // Throws std::invalid_argument for an address that does not resolve and
  // std::system_error when no socket can be made.
  explicit UdpCopy(const std::string& UDP_server_AddressPort,
                   int jpeg_quality = pipeline::g_display_image_compression_percentage);

  // Sends the frame's copy. A frame whose copy does not fit one datagram is
  // skipped, said once per run; a failed send puts "Error while sending data
  // to UDP server." on `q_info_msg`. Never throws.
  void send(const pipeline::EmbeddingPacket& packet,
            std::span<const pipeline::FaceIdentification> entries,
            runtime::Queue<std::string>& q_info_msg);

 private:
  runtime::UniqueFd UDP_data_socket_;
  sockaddr_in UDP_server_AddressPort_{};
  int jpeg_quality_;
  bool oversize_reported_ = false;
};

}  // namespace quorvane::identification
