/*
 * Builds the detection worker's arguments the way the service builds them, over a scratch folder,
 * a settings store and the service's own queues. The constructor copies the two graphs and the two
 * pictures into the scratch folder, builds the model dictionaries from that folder and then fills
 * the settings. args() can then be called as often as a test needs. Each call passes the same
 * queues, cells and settings. info_lines() drains whatever the worker has reported on info_.
 */
#pragma once

// The detection worker's arguments as the service passes them, over queues
// and cells of their own, with the stand-in graphs (which find bright squares)
// and the substitute pictures copied into a scratch folder.

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <opencv2/imgproc.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detection/detection_worker.h"
#include "pipeline/model_dictionaries.h"
#include "pipeline/queues.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"
#include "support/test_paths.h"

namespace quorvane::testing {

struct DetectionRig {
  DetectionRig() {
    // A name ending in ".dat" is copied from the build's test_graphs folder and any other from its
    // src folder: "mpm.dat" comes from binary_dir()/test_graphs/mpm.dat, "Camera_error.jpg" from
    // binary_dir()/src/Camera_error.jpg. copy_file throws when a source is missing or the target
    // already exists.
    for (const char* name : {"mpm.dat", "spm.dat", "Camera_error.jpg", "No_camera.jpg"}) {
      const bool graph = std::string_view(name).ends_with(".dat");
      std::filesystem::copy_file(binary_dir() / (graph ? "test_graphs" : "src") / name,
                                 dir_ / name);
    }
    // Built from the scratch folder only after the copies, so the graphs it names are already in
    // place.
    models_ = pipeline::make_model_dictionaries(dir_.path().string());
    // Each key is stored with a text, number or flag value; the keys are kept exactly as the
    // worker reads them.
    for (const auto& [key, value] :
         std::initializer_list<std::pair<const char*, runtime::Value>>{{"yfpoj", "CAM007"},
                                                                       {"cam_setup", "MONO_PICAM"},
                                                                       {"abiud", "USB"},
                                                                       {"ncpvz", "PICAM"},
                                                                       {"ovojl", 1.0},
                                                                       {"bwnbl", 1.0},
                                                                       {"mekcn", true},
                                                                       {"urdpn", 6},
                                                                       {"xlsit", 4},
                                                                       {"fbstq", false},
                                                                       {"kceax", false}})
      settings_.set(key, value);
  }

  // The clock defaults to the steady clock, so a test can pass its own to control timing. Both
  // picture paths point into the scratch folder, and the mono and stereo settings come from
  // models_.
  detection::PromArgs args(runtime::Clock& clock = runtime::steady_clock()) {
    using namespace std::chrono_literals;
    return detection::PromArgs{pi_frames_,
                               usb_frames_,
                               ver_,
                               enrolment_,
                               usb_available_,
                               pi_available_,
                               settings_,
                               {true, {640, 480}, {640, 320}},
                               models_.DEC_g_PROM_mono_settings_dict,
                               models_.DEC_g_PROM_stereo_settings_dict,
                               cascade(),
                               99,
                               camera_packets_,
                               ver_packets_,
                               id_packets_,
                               mode_,
                               count_,
                               cv::INTER_AREA,
                               (dir_ / "Camera_error.jpg").string(),
                               (dir_ / "No_camera.jpg").string(),
                               info_,
                               50ms,
                               clock};
  }

  // Returns the same settings on every call. The designated initialisers must follow
  // CascadeSettings' declaration order, which C++20 requires.
  static pipeline::CascadeSettings cascade() {
    return {.scale_factor_for_pNet = 0.709,
            .stage_1_threshold = 0.74,
            .stage_2_threshold = 0.86,
            .stage_3_threshold = 0.85,
            .interpolation_for_pre_rnet = cv::INTER_AREA,
            .interpolation_for_pre_onet = cv::INTER_AREA,
            .g_min_dim_for_o_m_net_b4_switch_to_large_image = 80,
            .g_mnet_in_img_height = 24,
            .g_mnet_in_img_width = 24,
            .g_minimum_mouth_dim_for_mouth_detection = 18,
            .g_side_to_mouth_width_ratio_for_mouth_detection = 0.1,
            .threshold_for_mouth_detection = 0.85,
            .interpolation_for_pre_mnet = cv::INTER_AREA};
  }

  // The information lines the worker has reported so far.
  std::vector<std::string> info_lines() {
    // The loop ends at the first empty result from try_take, so the lines come back in the order
    // they were reported.
    std::vector<std::string> lines;
    while (auto line = info_.try_take()) lines.push_back(*line);
    return lines;
  }

  TempDir dir_;
  pipeline::ModelDictionaries models_;
  runtime::SettingsStore settings_;
  // Starts in operation mode. It must be declared before queues_, which is constructed with it.
  runtime::ModeCell mode_{SYS_MODE_OPERATION_INT};
  // The service's own queues, with their bounds and rules.
  pipeline::Queues queues_{mode_};
  // These references are declared after queues_, so the queues they bind to already exist when
  // they are initialised.
  runtime::Queue<pipeline::CameraFrame>& pi_frames_ = queues_.my_q_RBGimage_PICAM;
  runtime::Queue<pipeline::CameraFrame>& usb_frames_ = queues_.my_q_RBGimage_USB;
  runtime::Queue<pipeline::VerificationImage>& ver_ = queues_.my_q_imgType_RBGimage_tuple_for_ver;
  runtime::Queue<pipeline::EnrolmentImage>& enrolment_ =
      queues_.my_q_RBGimageData_tuple_for_id_generation;
  runtime::Queue<pipeline::DetectionPacket>& camera_packets_ =
      queues_.my_q_output_packet_from_PROM_to_EF_for_camera;
  runtime::Queue<pipeline::DetectionPacket>& ver_packets_ =
      queues_.my_q_output_packet_from_PROM_to_EF_for_verification;
  runtime::Queue<pipeline::DetectionPacket>& id_packets_ =
      queues_.my_q_output_packet_from_PROM_to_EF_for_id_creation;
  // A queue of the rig's own, not one of queues_.
  runtime::Queue<std::string> info_;
  // Both cameras start out unavailable.
  runtime::FlagCell usb_available_{false}, pi_available_{false};
  runtime::CounterCell count_;
};

}  // namespace quorvane::testing
