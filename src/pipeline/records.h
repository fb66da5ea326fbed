#pragma once

// The items that travel on the queues between the workers. Each record is
// owned by whoever holds it: a producer hands it over whole and keeps no part
// of it, so an image inside a record is never written by two threads (clone a
// cv::Mat you keep using after the put).

#include <array>
#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/settings_store.h"

namespace quorvane::pipeline {

using Bytes = std::vector<std::uint8_t>;

// A camera frame's detection image, cut and resized on the camera's thread at
// the zoom in force then (see detection::frame_cutter). The resize is a fifth
// of the detection worker's cycle; done beside it, the next frame's cascade
// starts that much sooner. Empty when nobody cut one.
struct DetectionCut {
  cv::Mat image;
  double zoom = 0;
};

// raw_RBG_img_bytes: one camera frame, R, G, B, 8-bit, 3 channels. It travels
// decoded: between threads of one process a JPEG would only cost an encoding
// and a decoding per frame. Its producer never writes into it after the put.
struct CameraFrame {
  CameraFrame() = default;
  // Implicit on purpose: a frame is its image, the cut an extra.
  CameraFrame(cv::Mat frame) : image(std::move(frame)) {}
  cv::Mat image;
  DetectionCut cut;
};

// What a camera worker does to each frame before the put: the service cuts
// the detection image there. An empty one does nothing.
using FramePreparer = std::function<void(CameraFrame&)>;
// An image shape: height, width, channels.
using Shape = std::array<int, 3>;
// A face box in absolute pixels: min x, min y, max x, max y, confidence.
using BoxRow = std::array<double, 5>;
// Five facial landmarks: the x of the left eye, right eye, nose, left and right
// mouth corner, then their y.
using LandmarkRow = std::array<double, 10>;
// One embedding row, already multiplied by the unscrambling matrix.
using Embedding = std::vector<double>;

// imgType_RBGimage_tuple: a verification image sent for detection.
struct VerificationImage {
  int imgType = 0;  // eImageType_VER or eImageType_VER_W_IMG_REQ
  Bytes RBGimage_jpeg_bytes;
  // The request this image belongs to, carried through detection and
  // embedding, so an answer can never be taken for a newer request's.
  std::uint64_t request_no = 0;
};

// RBGimageData_tuple: an enrolment image sent for detection.
struct EnrolmentImage {
  std::string id_str;
  std::int64_t id_no_of_images = 0;  // images of this ID sent in this synchronisation
  Bytes RBG_jpeg_bytes;
  std::string image_hash;
  std::string image_file_pathname;
};

// com_data_from_PROM_to_EF: the detection packet of one image. The per-face
// lists have N entries each (row i is face i); they are empty when N is 0.
struct DetectionPacket {
  std::string device_id;
  // The display image's JPEG where one came with the image (an enrolment or
  // verification image); empty for camera frames, whose JPEG is made only by
  // an output that sends it out of the process.
  Bytes this_large_RBG_img_bytes;
  // The display image, RGB, 8-bit, 3 channels; shared by the later workers,
  // which only read it. Never written.
  cv::Mat this_large_RBG_img_np;
  cv::Mat this_small_RBG_img_np;  // the detection image, RGB, 8-bit, 3 channels
  Shape this_large_RBG_img_shape{};
  Shape this_small_RBG_img_shape{};
  int this_imgType = 0;
  // Enrolment images only; nothing for every other type.
  std::optional<std::int64_t> this_id_no_of_images;
  std::optional<std::string> this_ref_id_str;
  std::optional<std::string> this_image_hash;
  std::optional<std::string> this_image_file_pathname;
  // Verification images only: the request number of the verification image.
  std::optional<std::uint64_t> request_no;
  int num_bbox_right_b4_EF_net_this_sample = 0;  // N
  std::vector<BoxRow> this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf;
  std::vector<LandmarkRow> this_sample_small_abs_landmarks;
  std::vector<BoxRow> this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf;
  std::vector<LandmarkRow> this_sample_large_abs_landmarks;
  std::vector<int> mouth_detection_int_list;  // 1 mouth found, 0 mouth covered
  // Set, with the reason, when the networks could not examine the image (it
  // did not decode, or the cascade or an embedding network failed on it): such
  // an image carries no faces, yet it is not one in which no face was found.
  std::optional<std::string> not_examined = std::nullopt;
};

// com_data_from_EF: the embedding packet of one image: the per-face results of
// the embedding worker, then the detection packet's fields. Per-face lists are
// empty when N is 0; a face without an embedding holds nothing at its entry.
struct EmbeddingPacket {
  std::vector<std::optional<Embedding>> var_current_image_first_time_embedding_list;
  std::vector<std::optional<Embedding>> var_current_image_second_time_embedding_list;
  std::vector<int> var_current_image_no_of_time_bboxes_reused_list;
  std::vector<bool> var_current_image_bboxes_is_refreshed_list;
  std::vector<std::optional<Embedding>> heavy_enet_embeddings_for_ver_and_id_image_type_list;
  std::vector<std::optional<Embedding>> heavy_fnet_embeddings_for_ver_and_id_image_type_list;
  std::vector<std::optional<Embedding>> lite_enet_embeddings_for_ver_and_id_image_type_list;
  std::vector<std::optional<Embedding>> lite_fnet_embeddings_for_ver_and_id_image_type_list;
  // Camera images: per face the statistics key of the network whose embedding
  // entries 0 and 1 hold ("mbhnu", "dhmdv", "xvzfy" or "gnvyf"); nothing where
  // the face holds none. Verification and enrolment faces keep theirs in the
  // four lists above, which name their networks.
  std::vector<std::optional<std::string>> var_current_image_embedding_network_list;
  DetectionPacket detection;
};

// http_stream_image_jpeg_bytes: a drawn frame for the motion-JPEG streamers.
struct StreamFrame {
  Bytes http_stream_image_jpeg_bytes;
};

// script_list: the trigger scripts as uploaded, a list of script dictionaries.
struct ScriptList {
  runtime::Value script_list = runtime::Value::array();
};

// _known_id_embedding_dict: face embeddings uploaded by the controller
// application. A name may be any JSON value, so the pairs keep their order.
struct UploadedFaces {
  std::vector<std::pair<runtime::Value, Embedding>> known_id_embedding_dict;
};

// JSON_packet_tuple: a JSON report job of a trigger script. The server address,
// port and key value are the script's values as it holds them.
struct JsonReportJob {
  std::string device_id;
  runtime::Value JSON_server_ipaddress;
  runtime::Value JSON_port;
  std::vector<std::string> faceidL;
  runtime::Value JSON_keyval_int;
  std::int64_t timeStamp_int = 0;  // whole seconds since the epoch
};

// response_dict: the answer to one verification request.
struct VerificationAnswer {
  runtime::Value response_dict = runtime::Value::object();
  // The request whose reference image this answers, so the server can drop
  // an answer that comes too late for its request.
  std::uint64_t request_no = 0;
  // Set when the request cannot be answered from its reference image (it
  // could not be examined): the server sends this text as its error reply.
  std::optional<std::string> error = std::nullopt;
};

// email_packet_tuple: an e-mail job of a trigger script; the first eight fields
// are the script's values as it holds them.
struct EmailJob {
  runtime::Value email_is_use_SSL_instead_of_TSL;
  runtime::Value email_port;
  runtime::Value email_smtp_server;
  runtime::Value email_sender_address;
  runtime::Value email_receiver_address_arraylist;
  runtime::Value email_password;
  runtime::Value email_subject;
  runtime::Value email_body;
  std::optional<Bytes> this_attached_jpeg_bytes;  // JPEG of the drawn frame, quality 90
};

// packet_tuple_for_callback_function: one camera frame's results for the host.
struct CallbackPacket {
  cv::Mat this_drawn_image_np;  // the drawn display-size frame, BGR
  std::vector<std::string> this_faceID_list;
  std::vector<double> this_faces_confPercent_list;
  std::vector<bool> this_faces_is_dimensional_check_passed_list;
  std::vector<bool> this_faces_is_masked_list;
  std::vector<std::array<double, 4>> this_faces_abs_minXminYmaxXmaxY_list;
};

// err_msg_shutdown_trigger_tuple: a line for the error log; with the trigger
// set, the logger also switches the mode to shutting down.
struct ErrMsgShutdownTrigger {
  std::string err_msg;
  bool shutdown = false;
};

// One person seen but not registered: the JPEGs of their face and one
// embedding row per JPEG.
struct UnregisteredFace {
  std::vector<Bytes> jpeg_bytes_list;
  std::vector<Embedding> embeddings;
};

}  // namespace quorvane::pipeline
