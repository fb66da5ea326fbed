#pragma once

// The queues that connect the workers, created in this order by run. Each has
// at most one writing and one reading worker, and its bound and its rule for a
// put to a full queue are stated here and nowhere else: producers just put. A
// test checks this table, row by row, against the queues the wiring hands out:
// it is handed to the producer and consumer a row names and to no other worker.
//
// queue (my_q_...)                | producer -> consumer           | max | when full
// RBGimage_USB                    | USB camera -> detection        | 2   | keep newest
// RBGimage_PICAM                  | Pi camera -> detection         | 2   | keep newest
// imgType_RBGimage_tuple_for_ver  | ver. server -> detection       | 2   | drop oldest
// RBGimageData_..._id_generation  | identification -> detection    | 8   | hold
// http_stream_..._controller_app  | identification -> app streamer | 2   | drop new
// http_stream_..._general         | identification -> streamer     | 2   | drop new
// ..._PROM_to_EF_for_camera       | detection -> embedding         | 4   | keep newest
// ..._PROM_to_EF_for_verification | detection -> embedding         | 2   | hold
// ..._PROM_to_EF_for_id_creation  | detection -> embedding         | 8   | hold
// ..._EF_for_processing           | embedding -> identification    | 2   | keep newest
// ..._EF_for_verification         | embedding -> identification    | 2   | hold
// ..._EF_for_id_creation          | embedding -> identification    | 8   | hold
// script_list_remote_to_user      | remote -> identification       | 4   | drop oldest
// id_to_sample..._to_conroller    | nobody -> nobody               | 1   | keep newest
// deviceid_..._to_jsonserver      | identification -> JSON sender  | 2   | drop new
// verification_result_..._server  | identification -> ver. server  | 2   | keep newest
// email_packet_..._handler        | identification -> e-mailer     | 3   | drop new
// packet_user_to_callback_...     | identification -> callback     | 3   | drop new
//
// keep newest: a put to a full queue takes the oldest off; the consumer works
//   only on the newest (camera frames and packets), or a newer item replaces
//   an older one (an answer nobody waits for any more).
// drop oldest: the same, but a fault the producer tells in an information
//   line, at once and then at most once a minute with the count. Only what
//   nobody waits for can go: the verification server runs one request at a
//   time, so a reference image pushed out belongs to a request already
//   answered as expired; a script list is replaced by the newer one.
// drop new: the new item goes (with a line for the trigger-script jobs): a
//   stream frame or a callback record that finds the last ones unsent is
//   stale by the time they are, and a trigger-script job that finds its
//   sender busy is dropped rather than queued without end.
// hold: nothing goes. What someone asked for, an enrolment image or a
//   verification request, holds its producer back until there is room; the
//   shutdown alone ends the wait, unput. The producers take a new item of
//   that kind only while their output has room, so none waits in a put; a put
//   that finds its queue full anyway is a fault told in a line.

#include "pipeline/records.h"
#include "pipeline/run_constants.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::pipeline {

namespace queue_rule {

using runtime::Bound;
using runtime::Overflow;

// A consumer that takes the newest leaves at most `waiting` items behind; the
// producer's put adds one.
constexpr Bound keep_newest_after(int waiting) {
  return {static_cast<std::size_t>(waiting) + 1, Overflow::keep_newest};
}
constexpr Bound of(int items, Overflow overflow) {
  return {static_cast<std::size_t>(items), overflow};
}

}  // namespace queue_rule

struct Queues {
  // `mode`: its shutdown ends the wait of a put that holds its producer.
  explicit Queues(const runtime::ModeCell& mode) : mode_(mode) {}
  Queues(const Queues&) = delete;
  Queues& operator=(const Queues&) = delete;

 private:
  const runtime::ModeCell& mode_;  // first: the queues below take it

 public:
  // raw_RBG_img_bytes: one camera frame, the decoded RGB image.
  runtime::Queue<CameraFrame> my_q_RBGimage_USB{
      queue_rule::keep_newest_after(g_max_no_img_in_output_queue_for_camera)};
  runtime::Queue<CameraFrame> my_q_RBGimage_PICAM{
      queue_rule::keep_newest_after(g_max_no_img_in_output_queue_for_camera)};
  runtime::Queue<VerificationImage> my_q_imgType_RBGimage_tuple_for_ver{
      queue_rule::of(g_max_verification_items_in_queue, runtime::Overflow::drop_oldest)};
  runtime::Queue<EnrolmentImage> my_q_RBGimageData_tuple_for_id_generation{
      queue_rule::of(g_max_enrolment_images_in_flight, runtime::Overflow::hold), &mode_};
  runtime::Queue<StreamFrame> my_q_http_stream_image_jpeg_bytes_for_controller_app{
      queue_rule::of(g_max_no_img_in_input_queue_for_http_streaming_to_controller_app,
                     runtime::Overflow::drop_new)};
  runtime::Queue<StreamFrame> my_q_http_stream_image_jpeg_bytes_for_general{queue_rule::of(
      g_max_no_img_in_input_queue_for_http_streaming_to_general, runtime::Overflow::drop_new)};
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_camera{
      queue_rule::keep_newest_after(g_max_packets_in_PRO_output_queue)};
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_verification{
      queue_rule::of(g_max_verification_items_in_queue, runtime::Overflow::hold), &mode_};
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_id_creation{
      queue_rule::of(g_max_enrolment_images_in_flight, runtime::Overflow::hold), &mode_};
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_processing{
      queue_rule::keep_newest_after(g_max_no_pkg_in_input_queue_for_embedding_processor)};
  // Not among the original queues: verification packets shared the frame
  // packets' queue, whose bound pushed them out behind newer frames.
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_verification{
      queue_rule::of(g_max_verification_items_in_queue, runtime::Overflow::hold), &mode_};
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_id_creation{
      queue_rule::of(g_max_enrolment_images_in_flight, runtime::Overflow::hold), &mode_};
  runtime::Queue<ScriptList> my_q_script_list_remote_to_user{
      queue_rule::of(g_max_script_lists_in_queue, runtime::Overflow::drop_oldest)};
  // The settings handler checks uploaded faces and lets them go, so no worker
  // is handed this queue: it stays empty for the life of the service.
  runtime::Queue<UploadedFaces>
      my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller{
          queue_rule::of(1, runtime::Overflow::keep_newest)};
  runtime::Queue<JsonReportJob>
      my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver{
          queue_rule::of(g_max_JSON_packet_processor_to_put_in_queue, runtime::Overflow::drop_new)};
  runtime::Queue<VerificationAnswer> my_q_verification_result_user_to_verification_server{
      queue_rule::of(g_max_verification_items_in_queue, runtime::Overflow::keep_newest)};
  runtime::Queue<EmailJob> my_q_email_packet_processor_to_email_handler{
      queue_rule::of(g_max_email_packet_processor_to_put_in_queue, runtime::Overflow::drop_new)};
  runtime::Queue<CallbackPacket> my_q_packet_user_to_callback_function_handler{
      queue_rule::of(g_max_no_packet_buffer_for_callback_function, runtime::Overflow::drop_new)};

  // Calls `visit(name, queue)` for every queue, in the order above, with its
  // name as the table above gives it.
  template <class F>
  void each(F&& visit) {
    visit("RBGimage_USB", my_q_RBGimage_USB);
    visit("RBGimage_PICAM", my_q_RBGimage_PICAM);
    visit("imgType_RBGimage_tuple_for_ver", my_q_imgType_RBGimage_tuple_for_ver);
    visit("RBGimageData_..._id_generation", my_q_RBGimageData_tuple_for_id_generation);
    visit("http_stream_..._controller_app", my_q_http_stream_image_jpeg_bytes_for_controller_app);
    visit("http_stream_..._general", my_q_http_stream_image_jpeg_bytes_for_general);
    visit("..._PROM_to_EF_for_camera", my_q_output_packet_from_PROM_to_EF_for_camera);
    visit("..._PROM_to_EF_for_verification", my_q_output_packet_from_PROM_to_EF_for_verification);
    visit("..._PROM_to_EF_for_id_creation", my_q_output_packet_from_PROM_to_EF_for_id_creation);
    visit("..._EF_for_processing", my_q_output_packet_from_EF_for_processing);
    visit("..._EF_for_verification", my_q_output_packet_from_EF_for_verification);
    visit("..._EF_for_id_creation", my_q_output_packet_from_EF_for_id_creation);
    visit("script_list_remote_to_user", my_q_script_list_remote_to_user);
    visit(
        "id_to_sample..._to_conroller",
        my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller);
    visit("deviceid_..._to_jsonserver",
          my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver);
    visit("verification_result_..._server", my_q_verification_result_user_to_verification_server);
    visit("email_packet_..._handler", my_q_email_packet_processor_to_email_handler);
    visit("packet_user_to_callback_...", my_q_packet_user_to_callback_function_handler);
  }
};

}  // namespace quorvane::pipeline
