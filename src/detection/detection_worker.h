#pragma once

// The face detection worker: loads the detection graph of the camera set-up
// in force (again whenever the set-up changes), then in every cycle takes at
// most one image, runs the cascade and the mouth check on it and puts a
// detection packet on the camera, verification or ID-creation queue.
//
// Until any settings have been read, a camera image is taken all the same
// (the camera queues keep making way for newer frames) but dropped
// unexamined, so it gives no packet. An enrolment or verification image taken
// then still gives its packet, unexamined, with the failed read as its reason
// and an empty device ID: the face ID's enrolment and the verification client
// wait for it and go by its mark, origin and request number, and no later
// worker reads the device ID of a packet. Once settings have been read, a
// read that fails leaves them in use, device ID included.

#include <chrono>
#include <cstddef>
#include <string>

#include "pipeline/cascade_settings.h"
#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::detection {

struct PromArgs {
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM;
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_USB;
  runtime::Queue<pipeline::VerificationImage>& q_RBGimage_REF;
  runtime::Queue<pipeline::EnrolmentImage>& q_RBGimageData_tuple_for_id_generation;
  const runtime::FlagCell& m_usb_cam_available_value;
  const runtime::FlagCell& m_picam_available_value;
  const runtime::SettingsStore& DEC_m_settings_dict;
  pipeline::DisplaySizes display;  // 640 x 480 mono, 640 x 320 stereo
  runtime::Value DEC_g_PROM_mono_settings_dict;
  runtime::Value DEC_g_PROM_stereo_settings_dict;
  pipeline::CascadeSettings cascade;
  int g_display_image_compression_percentage;  // 99
  runtime::Queue<pipeline::DetectionPacket>& q_output_packet_from_PROM_to_EF_for_camera;
  runtime::Queue<pipeline::DetectionPacket>& q_output_packet_from_PROM_to_EF_for_verification;
  runtime::Queue<pipeline::DetectionPacket>& q_output_packet_from_PROM_to_EF_for_id_creation;
  const runtime::ModeCell& mode_value;
  // Raised once per cycle; the cell is atomic, so it needs no lock of its own.
  runtime::CounterCell& m_PROM_count_value;
  int interpolation_for_err_image;            // area interpolation
  std::string g_cam_err_image_file_pathname;  // "Camera_error.jpg" beside the library
  std::string g_no_cam_image_file_pathname;   // "No_camera.jpg" beside the library
  // Not among the original arguments: the worker reports its errors here.
  runtime::Queue<std::string>& q_info_msg;
  // Wait before a graph that failed to load is tried again; tests shorten it.
  std::chrono::milliseconds graph_retry_wait{1000};
  // Times the fault lines; tests pass a clock of their own.
  runtime::Clock& clock = runtime::steady_clock();
};

void p_PROM(const PromArgs& args);

}  // namespace quorvane::detection
