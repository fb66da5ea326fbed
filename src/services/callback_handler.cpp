/*
 * Loops delivering callback packets to the host. It waits in short slices so the mode is read
 * again, takes only the newest packet, and turns it into a CallbackRecord. The host's callback
 * runs inside guarded, and a thrown error becomes one information line.
 */
#include "services/callback_handler.h"

#include <chrono>

#include "quorvane/constants.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::services {

namespace {

Image host_image(const cv::Mat& drawn) {
  Image image{.height = drawn.rows, .width = drawn.cols, .channels = drawn.channels(), .data = {}};
  // An empty frame yields its dimensions with no pixel data.
  if (drawn.empty()) return image;
  // A non-continuous matrix is cloned into one block so a single copy of total × elemSize bytes is
  // valid; 480×640 with 3 channels gives 921600 bytes.
  const cv::Mat whole = drawn.isContinuous() ? drawn : drawn.clone();
  image.data.assign(whole.data, whole.data + whole.total() * whole.elemSize());
  return image;
}

}  // namespace

CallbackRecord callback_record(pipeline::CallbackPacket packet) {
  return {
      .image = host_image(packet.this_drawn_image_np),
      .face_id_list = std::move(packet.this_faceID_list),
      .face_confidence_percentage_list = std::move(packet.this_faces_confPercent_list),
      .face_is_dimensional_check_passed_list =
          std::move(packet.this_faces_is_dimensional_check_passed_list),
      .face_is_masked_list = std::move(packet.this_faces_is_masked_list),
      .face_bbox_minXminYmaxXmaxY_list = std::move(packet.this_faces_abs_minXminYmaxXmaxY_list)};
}

void p_callback_function_handler(const CallbackFunctionHandlerArgs& args) {
  auto& packets = args.q_packet_user_to_callback_function_handler;
  while (!runtime::shutting_down(args.mode_value)) {
    // A timed-out wait just loops back to read the mode again.
    if (!packets.wait_for(runtime::mode_check_interval)) continue;
    // The mode is read again after waking, so no callback starts once shutdown is seen.
    if (runtime::shutting_down(args.mode_value)) return;
    // Older packets are dropped: the host always gets the newest frame.
    auto packet = packets.take_newest();
    if (!packet) continue;
    const auto error = runtime::guarded([&] {
      const CallbackRecord data_dict = callback_record(std::move(*packet));
      args.callback_function(data_dict);
    });
    // shown_error trims the trailing whitespace and escapes control characters, so the error fills
    // exactly one line.
    if (error) args.q_info_msg.put("Callback function:" + runtime::shown_error(*error));
  }
}

}  // namespace quorvane::services
