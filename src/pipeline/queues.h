#pragma once

// The queues that connect the workers, created in this order by run. Each has
// at most one writing and one reading worker, and a bound, so a producer whose
// consumer has ended or never started cannot fill memory: a put to a full
// queue drops the oldest item (runtime::Queue). Consumers wait on their queues.
//
// queue (my_q_...)              producer -> consumer          item            bound  when full
// RBGimage_USB                  USB camera -> detection       camera frame      2    keeps newest
// RBGimage_PICAM                Pi camera -> detection        camera frame      2    keeps newest
// imgType_RBGimage_tuple_for_ver verification server -> det.  reference image   2    oldest, line
// RBGimageData_tuple_for_id_... identification -> detection   enrolment image  64    keeps < 8
// http_stream_..._controller_app identification -> app stream annotated JPEG    2    new dropped
// http_stream_..._general       identification -> stream      annotated JPEG    2    new dropped
// ..._PROM_to_EF_for_camera     detection -> embedding        detection packet  4    keeps newest
// ..._PROM_to_EF_for_verification detection -> embedding      detection packet  2    oldest, line
// ..._PROM_to_EF_for_id_creation detection -> embedding       detection packet 64    oldest, line
// ..._EF_for_processing         embedding -> identification   embedding packet  8    oldest, line
// ..._EF_for_id_creation        embedding -> identification   embedding packet 64    oldest, line
// script_list_remote_to_user    remote handler -> ident.      script list       4    oldest, line
// id_to_sampleBGRImage_...      (no producer, no consumer)    uploaded faces    1    oldest
// deviceid_..._to_jsonserver    identification -> JSON sender JSON report job   2    new, line
// verification_result_..._server identification -> ver. server answer          2    oldest
// email_packet_..._handler      identification -> e-mailer    e-mail job        3    new, line
// packet_user_to_callback_...   identification -> callback    callback record   3    new dropped
//
// keeps newest: before it puts, the producer takes the oldest off until fewer
//   than the bound wait (the consumer takes only the newest anyway).
// oldest, line: the queue drops the oldest; the producer says so in one
//   information line, the first time only.
// new dropped / new, line: the producer puts only while fewer than the bound
//   wait, else drops the new item (with one line for the trigger-script jobs).
// keeps < 8: start-up enrolment puts while fewer than 8 of its images wait
//   (g_max_enrolment_images_in_flight), so the bound is never reached.
// oldest: dropped without a line (a late answer is never sent anyway; nothing
//   puts uploaded faces).

#include "pipeline/records.h"
#include "pipeline/run_constants.h"
#include "runtime/queue.h"

namespace quorvane::pipeline {

struct Queues {
  // raw_RBG_img_bytes: one camera frame, the decoded RGB image.
  runtime::Queue<CameraFrame> my_q_RBGimage_USB{g_max_no_img_in_output_queue_for_camera + 1};
  runtime::Queue<CameraFrame> my_q_RBGimage_PICAM{g_max_no_img_in_output_queue_for_camera + 1};
  runtime::Queue<VerificationImage> my_q_imgType_RBGimage_tuple_for_ver{
      g_max_verification_items_in_queue};
  runtime::Queue<EnrolmentImage> my_q_RBGimageData_tuple_for_id_generation{
      g_max_enrolment_items_in_queue};
  runtime::Queue<StreamFrame> my_q_http_stream_image_jpeg_bytes_for_controller_app{
      g_max_no_img_in_input_queue_for_http_streaming_to_controller_app};
  runtime::Queue<StreamFrame> my_q_http_stream_image_jpeg_bytes_for_general{
      g_max_no_img_in_input_queue_for_http_streaming_to_general};
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_camera{
      g_max_packets_in_PRO_output_queue + 1};
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_verification{
      g_max_verification_items_in_queue};
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_id_creation{
      g_max_enrolment_items_in_queue};
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_processing{
      g_max_embedding_packets_in_queue};
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_id_creation{
      g_max_enrolment_items_in_queue};
  runtime::Queue<ScriptList> my_q_script_list_remote_to_user{g_max_script_lists_in_queue};
  // Nothing reads the uploaded faces; they stay here for the life of the service.
  runtime::Queue<UploadedFaces>
      my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller{
          1};
  runtime::Queue<JsonReportJob>
      my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver{
          g_max_JSON_packet_processor_to_put_in_queue};
  runtime::Queue<VerificationAnswer> my_q_verification_result_user_to_verification_server{
      g_max_verification_items_in_queue};
  runtime::Queue<EmailJob> my_q_email_packet_processor_to_email_handler{
      g_max_email_packet_processor_to_put_in_queue};
  runtime::Queue<CallbackPacket> my_q_packet_user_to_callback_function_handler{
      g_max_no_packet_buffer_for_callback_function};
};

}  // namespace quorvane::pipeline
