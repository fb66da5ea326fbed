/*
 * Runs one embedding packet through the frame's steps in a fixed order. It first refuses a
 * reference that cannot be examined, then checks the packet and takes one settings snapshot, then
 * runs the dimension tests when limits apply and identification outside verification mode. After
 * that come drawing for camera frames, the verification reference or answer, the frame outputs and
 * the trigger scripts. Identification and drawing share the per-face entries and stereo
 * measurements, which each step fills in or reads in turn. The known-face matrices reach
 * identification as pointers into the worker's store, null where a matrix is absent.
 */
#include "identification/frame_steps.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "identification/dimension_tests.h"
#include "identification/face_identification.h"
#include "identification/frame_outputs.h"
#include "identification/frame_settings.h"
#include "identification/verification_answers.h"
#include "pipeline/annotation_records.h"
#include "quorvane/constants.h"

namespace quorvane::identification {

namespace {

// Null stands for an absent embedding matrix; the pointer refers into the optional itself, so it
// is only valid while the store it came from lives.
const cv::Mat* matrix_or_none(const std::optional<cv::Mat>& matrix) {
  return matrix ? &*matrix : nullptr;
}

// The result points into `store`, so it is built per frame and must not outlive the store it was
// made from.
KnownFaces known_faces(const KnownIdStore& store) {
  KnownFaces known{store.my_known_id_list};
  // The four matrices go in this order: heavy enet, heavy fnet, lite enet, lite fnet.
  known.matrices = {matrix_or_none(store.my_known_heavy_enet_embeddingNP),
                    matrix_or_none(store.my_known_heavy_fnet_embeddingNP),
                    matrix_or_none(store.my_known_lite_enet_embeddingNP),
                    matrix_or_none(store.my_known_lite_fnet_embeddingNP)};
  return known;
}

}  // namespace

void process_embedding_packet(const FrameStepArgs& args, WorkerState& state,
                              const pipeline::EmbeddingPacket& packet) {
  // Answered before anything that could fail, and whatever the mode: its
  // client would otherwise wait out its time-out for a comparison that can
  // never be made.
  if (auto refusal = unexamined_reference_answer(packet)) {
    args.q_verification_result_user_to_verification_server.put(std::move(*refusal));
    return;
  }
  // From here on every per-face list holds one entry per face; a mismatch throws out of this
  // function before any output is made.
  check_packet(packet);
  const pipeline::DetectionPacket& d = packet.detection;
  const int this_imgType = d.this_imgType;
  const bool camera = is_camera_image(this_imgType);

  // Settings, entries and stereo measurements of this frame. The drawing uses
  // the same snapshot: a change in between would draw the frame in another
  // mode than it was identified in.
  const runtime::Value settings = args.DEC_m_settings_dict.snapshot();
  const FrameSettings frame = read_frame_settings(settings, packet);
  std::vector<pipeline::FaceIdentification> entries = starting_entries(packet);
  pipeline::StereoMeasurements stereo;

  // Images without limits skip the tests and leave `stereo` empty for the steps that read it.
  if (frame.limits)
    run_dimension_tests(this_imgType, d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf,
                        d.this_sample_large_abs_landmarks, d.this_large_RBG_img_shape[1],
                        *frame.limits, entries, stereo);

  const StatisticsDicts& statistics = args.statistics;
  // In verification mode no identification runs, so the entries keep their starting values when
  // they are drawn and answered.
  if (!frame.is_in_verification_mode)
    identify_faces(packet, stereo, known_faces(state.store), statistics,
                   state.current_detect_conf_percent, entries);

  cv::Mat this_drawn_image_np;
  // Other image types keep an empty image, and the outputs below are put only for camera frames.
  if (camera)
    this_drawn_image_np =
        draw_frame(settings, packet, entries, state.current_average_fps, args.drawing_settings,
                   stereo, *state.faults, args.clock.now());

  if (frame.is_in_verification_mode) {
    auto& reference = state.last_ref_image_eyeonly_fullface_embedding_timestamp_imageType_tuple;
    // A verification image only replaces the stored reference; a camera frame is compared against
    // it, and an answer is put only when one comes back.
    if (is_verification_image(this_imgType)) {
      keep_verification_reference(packet, args.clock, reference, args.q_info_msg);
    } else if (camera) {
      if (auto answer = answer_verification(packet, entries, this_drawn_image_np, statistics,
                                            args.clock, reference))
        args.q_verification_result_user_to_verification_server.put(std::move(*answer));
    }
  }

  if (camera) {
    if (args.g_need_to_send_data_to_callback_function)
      put_callback_record(args.q_packet_user_to_callback_function_handler, this_drawn_image_np,
                          packet, entries);
    // Both must hold: the socket is absent when its creation failed at start-up.
    if (state.need_to_send_copy_data_to_UDP_server && state.UDP_data_socket)
      state.UDP_data_socket->send(packet, entries, args.q_info_msg);
    put_stream_frames(this_drawn_image_np, frame.video_streaming_enabled,
                      args.q_http_stream_image_jpeg_bytes_for_controller_app,
                      args.q_http_stream_image_jpeg_bytes_for_general);
  }

  // Runs for every image type, so scripts receive an empty image when no drawing was made.
  run_trigger_scripts(state.scripts, args.scripts, this_imgType, entries, this_drawn_image_np);
}

}  // namespace quorvane::identification
