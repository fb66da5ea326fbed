#pragma once

// The identification worker's arguments and the state it keeps from its
// start to its end: the face-ID store with its image identity lists, the
// trigger-script state, the frame rate, the verification reference and the
// enrolment images gathered per face ID. Everything here belongs to the
// worker's one thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/same_person_confidence.h"
#include "crypto/bytes.h"
#include "crypto/files_not_read.h"
#include "identification/frame_outputs.h"
#include "identification/trigger_matching.h"
#include "pipeline/drawing_settings.h"
#include "pipeline/records.h"
#include "pipeline/run_constants.h"
#include "platform/gpio.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/fault_reporter.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::identification {

inline constexpr double REF_IMAGE_EXPIRY_DURATION_S = 1.0;
inline constexpr int check_counter_interval = 10;  // passes between reads of "bjely"
inline constexpr int no_durations_for_fps_calculation = 8;

// Face-ID folder images with more pixels than this are refused from their
// header: decoding one would take more memory than the board has.
inline constexpr std::int64_t g_max_face_id_image_pixels = 36'000'000;
// How long a face ID's enrolment waits for its next image, with none of them on
// its way, before it is given up; an image on its way longer than this is told.
inline constexpr std::chrono::seconds g_enrolment_image_wait_limit{120};
struct IdentificationWorkerArgs {
  std::optional<std::string> UDP_server_AddressPort;  // "host:port"; the service passes none
  runtime::Queue<std::string>& q_info_msg;
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_processing;
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_id_creation;
  // Not among the original arguments: verification packets come on a queue
  // of their own, so no frame packet can push one out.
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_verification;
  // Their bounds and rules are the queues' own (pipeline/queues.h).
  runtime::Queue<pipeline::StreamFrame>& q_http_stream_image_jpeg_bytes_for_controller_app;
  runtime::Queue<pipeline::StreamFrame>& q_http_stream_image_jpeg_bytes_for_general;
  // The cells are atomics: the mode and the counter need no lock of their own.
  runtime::ModeCell& mode_value;
  runtime::CounterCell& m_nonSocketInst_count_value;
  const runtime::SettingsStore& DEC_m_settings_dict;
  crypto::Bytes device_IV_bytes;
  runtime::Queue<pipeline::ScriptList>& q_script_list_remote_to_user;
  runtime::Queue<pipeline::EnrolmentImage>& q_RBGimageData_tuple_for_id_generation;
  runtime::Queue<pipeline::EmailJob>& q_email_packet_processor_to_email_handler;
  runtime::Queue<pipeline::JsonReportJob>&
      q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  runtime::Queue<pipeline::VerificationAnswer>& q_verification_result_user_to_verification_server;
  runtime::Queue<pipeline::CallbackPacket>& q_packet_user_to_callback_function_handler;
  bool g_need_to_send_data_to_callback_function;
  // The 48 drawing settings, in the drawing routine's order.
  pipeline::DrawingSettings drawing_settings;
  analysis::StatisticsDict DEC_g_model_inter_mean_dict;
  analysis::StatisticsDict DEC_g_model_inter_stdev_dict;
  analysis::StatisticsDict DEC_g_model_intra_mean_dict;
  analysis::StatisticsDict DEC_g_model_intra_stdev_dict;
  std::string g_known_idL_embeddingNP_tuple_file_pathname;  // data.dat
  std::optional<std::string> faceids_images_root_folder_pathname;
  std::string cached_img_files_hashs_file_pathname;  // faceids_image_cache.dat
  bool need_to_move_rejected_face_images;            // true
  double id_sample_image_top_margin_ratio;           // 0.2
  double id_sample_image_btm_margin_ratio;           // 0.2
  double id_sample_image_leftRight_margin_ratio;     // 0.2
  int id_sample_image_img_dim;                       // 168
  int g_display_image_compression_percentage;        // 99, the enrolment images' JPEG quality
  double max_up_percent_for_registration;            // 15
  double max_down_percent_for_registration;          // -25, a signed limit
  double max_LR_angle_for_registration;              // 30
  double max_tilt_deg_for_registration;              // 30
  // The pins the trigger scripts drive, through the instance the LED
  // controller uses too, so both see one state of every pin.
  platform::Gpio& gpio;
  // Every interval is measured on it, so a test can run the worker's timing
  // on a clock of its own.
  runtime::Clock& clock = runtime::steady_clock();
  // The bounds of enrolment from the face-ID folder; a test lowers them to
  // reach them with a few small images.
  std::chrono::nanoseconds enrolment_image_wait_limit = g_enrolment_image_wait_limit;
  std::int64_t max_face_id_image_pixels = g_max_face_id_image_pixels;
  // How many images may be in flight is the enrolment queues' bound; this
  // can only lower it, as more would fill a queue on the way.
  std::optional<std::int64_t> max_enrolment_images_in_flight = std::nullopt;
};

// Seconds on the worker's monotonic clock: the time base of every interval
// the worker keeps (script blocks, e-mail periods, the verification reference).
inline double monotonic_seconds(runtime::Clock& clock) {
  return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

// Per face ID the identity texts of the images its stored data was made from.
using IdentityLists = std::map<std::string, std::vector<std::string>>;

// The face-ID store. Entry i of the ID list, row i of each K x 128 CV_64F
// matrix and sample i belong to one face ID. The matrices are absent until
// the first face ID is stored; after the last one is removed they have no rows.
struct KnownIdStore {
  std::vector<std::string> my_known_id_list;
  std::optional<cv::Mat> my_known_heavy_enet_embeddingNP;
  std::optional<cv::Mat> my_known_heavy_fnet_embeddingNP;
  std::optional<cv::Mat> my_known_lite_enet_embeddingNP;
  std::optional<cv::Mat> my_known_lite_fnet_embeddingNP;
  // 8-bit, 3 channels, R, G, B, id_sample_image_img_dim pixels square.
  std::vector<cv::Mat> my_known_sample_BGRimage_np_list;
  IdentityLists cached_img_file_hash_list_dict;
  // Its files that were there at the start but not read: each is kept aside
  // before a save replaces it.
  crypto::FilesNotRead files_not_read;
};

// The newest verification reference: the embeddings of its largest face,
// one per network that ran on it, in the store's matrix order (heavy
// eye-region, heavy full-face, lite eye-region, lite full-face).
struct ReferenceImage {
  std::array<std::optional<pipeline::Embedding>, 4> embeddings;
  double timestamp = 0.0;  // monotonic_seconds when it was stored
  int imageType = 0;
  std::uint64_t request_no = 0;
};

// this_embedding_data: what enrolment keeps of one image's ID-creation packet.
struct EmbeddingData {
  std::vector<std::optional<pipeline::Embedding>> this_img_all_bboxes_heavy_enet_embeddings;
  std::vector<std::optional<pipeline::Embedding>> this_img_all_bboxes_heavy_fnet_embeddings;
  std::vector<std::optional<pipeline::Embedding>> this_img_all_bboxes_lite_enet_embeddings;
  std::vector<std::optional<pipeline::Embedding>> this_img_all_bboxes_lite_fnet_embeddings;
  // The stored sample this image would give, cut on arrival around its one
  // usable face, or empty (no such face, or it could not be cut): the image
  // itself is not kept, only this sample, id_sample_image_img_dim pixels
  // square (85 KB at 168), so a face ID's images take that much each until
  // it is enrolled.
  cv::Mat this_img_sample;
  std::string this_img_file_hash;
  std::string this_img_file_pathname;
  std::vector<pipeline::BoxRow> this_img_all_bboxes_large_abs_minXminYmaxXmaxY_conf;
  std::vector<pipeline::LandmarkRow> this_img_all_bboxes_large_abs_landmarks;
  std::vector<int> this_img_all_bboxes_mouth_detection_int_list;
  // The networks could not examine the image (in detection or embedding): it
  // holds no faces, yet it is not an image without a face, and is neither
  // rejected nor remembered.
  bool not_examined = false;
};

// The images of one face ID received so far, in order of arrival.
struct IdGathering {
  std::vector<EmbeddingData> embeddingData_list;
  runtime::Clock::time_point last_arrival;
  // How many images the face ID has, and how many of them could not be read
  // again to be sent: the enrolment waits for the others only.
  std::int64_t expected = 0;
  std::int64_t unsent = 0;
};

// One image of a face-ID folder: its path and its identity text.
struct FolderImage {
  std::string image_file_pathname;
  std::string image_file_hash;
};

// A face-ID folder with new or changed images, as the start-up found it.
struct ChangedIdFolder {
  std::string id_str;
  std::vector<FolderImage> images;
};

// One image of a counted ID folder, not yet sent: only its path and identity
// text, read again when it is sent.
struct OutgoingImage {
  std::string id_str;
  std::int64_t id_no_of_images = 0;
  FolderImage image;
};

// The start-up's enrolment from the face-ID folder. An image is in flight
// from its sending until it comes back to the worker as an ID-creation packet,
// wherever it is meanwhile (the ID-generation queue, a worker, the queues
// between them); new ones are sent only while fewer than the in-flight bound
// are, so every image on the ID-generation queue is in flight and no
// enrolment queue fills. A face ID is given up only while none of its images
// is in flight: one that never comes back holds its face ID, and the bound,
// until the worker ends, and is told once when it has been on its way longer
// than the enrolment wait limit. A packet of a face ID with none in flight (a
// late one of a given-up face ID) opens its gathering anew, to be given up in
// turn.
struct FolderSyncState {
  // The images of one face ID on their way: when each was sent, oldest first
  // (they come back in the order they were sent), and whether the oldest's
  // delay was told.
  struct InFlight {
    std::deque<runtime::Clock::time_point> sent;
    bool late_told = false;
  };

  std::deque<ChangedIdFolder> waiting;  // changed ID folders not yet counted
  // The ID folder being counted, one image a pass between the worker's other
  // work, and its images found readable so far (their indices).
  std::optional<ChangedIdFolder> counting;
  std::size_t next_to_count = 0;
  std::vector<std::size_t> readable;
  std::deque<OutgoingImage> outgoing;                // the counted ID folder's images not yet sent
  std::map<std::string, InFlight> in_flight_per_id;  // no entry once none is
  // The last sending step stopped with an image it could count at once: the
  // worker's next pass does not wait for an item first.
  bool count_due = false;

  std::int64_t in_flight() const {
    std::int64_t images = 0;
    for (const auto& [id_str, images_of_id] : in_flight_per_id)
      images += static_cast<std::int64_t>(images_of_id.sent.size());
    return images;
  }
  std::int64_t in_flight(const std::string& id_str) const {
    const auto it = in_flight_per_id.find(id_str);
    return it == in_flight_per_id.end() ? 0 : static_cast<std::int64_t>(it->second.sent.size());
  }
};

struct WorkerState {
  double current_detect_conf_percent = 0.0;  // settings "bjely"
  bool need_to_send_copy_data_to_UDP_server = false;
  std::optional<UdpCopy> UDP_data_socket;

  KnownIdStore store;

  // my_script_list with its per-script state (times in monotonic_seconds).
  ScriptState scripts;

  std::array<double, no_durations_for_fps_calculation> durations_np{};
  int current_duration_filling_index = 0;
  bool fps_calculation_started = false;
  double current_average_fps = 0.0;
  runtime::Clock::time_point last_packet_time;

  int check_counter = 0;
  std::optional<ReferenceImage> last_ref_image_eyeonly_fullface_embedding_timestamp_imageType_tuple;
  // Face ID text to its images received so far; an entry goes once the face
  // ID is enrolled or given up.
  std::map<std::string, IdGathering> temp_receiving_faceId_to_embeddingData_list_dict;
  FolderSyncState folder_sync;
  // The frames' and the drawing's faults, which would flood the log when they
  // repeat with every frame. Behind a pointer, as the reporter holds the
  // information queue by reference and the state must stay movable.
  std::unique_ptr<runtime::FaultReporter> faults;
};

}  // namespace quorvane::identification
