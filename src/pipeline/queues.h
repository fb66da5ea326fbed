#pragma once

// The queues that connect the workers, created in this order by run. Each has
// at most one writing and one reading worker; the producers of the camera,
// camera-packet, stream, e-mail, JSON and callback queues keep them short.

#include "pipeline/records.h"
#include "runtime/queue.h"

namespace quorvane::pipeline {

struct Queues {
  // raw_RBG_img_bytes: one camera frame, the decoded RGB image.
  runtime::Queue<CameraFrame> my_q_RBGimage_USB;
  runtime::Queue<CameraFrame> my_q_RBGimage_PICAM;
  runtime::Queue<VerificationImage> my_q_imgType_RBGimage_tuple_for_ver;
  runtime::Queue<EnrolmentImage> my_q_RBGimageData_tuple_for_id_generation;
  runtime::Queue<StreamFrame> my_q_http_stream_image_jpeg_bytes_for_controller_app;
  runtime::Queue<StreamFrame> my_q_http_stream_image_jpeg_bytes_for_general;
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_camera;
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_verification;
  runtime::Queue<DetectionPacket> my_q_output_packet_from_PROM_to_EF_for_id_creation;
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_processing;
  runtime::Queue<EmbeddingPacket> my_q_output_packet_from_EF_for_id_creation;
  runtime::Queue<ScriptList> my_q_script_list_remote_to_user;
  // Nothing reads the uploaded faces; they stay here for the life of the service.
  runtime::Queue<UploadedFaces>
      my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller;
  runtime::Queue<JsonReportJob>
      my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  runtime::Queue<VerificationAnswer> my_q_verification_result_user_to_verification_server;
  runtime::Queue<EmailJob> my_q_email_packet_processor_to_email_handler;
  runtime::Queue<CallbackPacket> my_q_packet_user_to_callback_function_handler;
};

}  // namespace quorvane::pipeline
