#pragma once

// _get_custom_drawn_on_image_np: the identification worker's drawing of each
// mono or stereo camera frame, as the live settings and the fixed drawing
// settings ask.

#include <opencv2/core.hpp>
#include <span>
#include <string>

#include "annotation/frame_drawing.h"
#include "runtime/settings_store.h"

namespace quorvane::annotation {

// Draws into `ori_BGR_uint8_image_np` in place. The live switches, limits,
// windows and texts are taken from one snapshot of the settings, so a frame
// never mixes two uploads. A failure (a missing or malformed setting, a box
// or landmark that is not a finite pixel value, fewer boxes or entries than
// `no_bboxes`, an error of OpenCV) is returned, not thrown: the caller can
// then show the frame without annotations. Failures found in the inputs leave
// the frame untouched.
DrawOutcome get_custom_drawn_on_image_np(
    const runtime::SettingsStore& DEC_m_settings_dict, int image_type, int no_bboxes,
    cv::Mat& ori_BGR_uint8_image_np, std::span<const BoxRow> bb_abs_minXminYmaxXmaxY_conf_np,
    std::span<const pipeline::FaceIdentification>
        faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list,
    double fps, const DrawingSettings& drawing_settings,
    const pipeline::StereoMeasurements& stereo);

// The same with a snapshot the caller took: the identification worker passes
// the one its identification of the frame used, so a frame is drawn in the
// mode it was identified in.
DrawOutcome get_custom_drawn_on_image_np(
    const runtime::Value& settings, int image_type, int no_bboxes, cv::Mat& ori_BGR_uint8_image_np,
    std::span<const BoxRow> bb_abs_minXminYmaxXmaxY_conf_np,
    std::span<const pipeline::FaceIdentification>
        faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list,
    double fps, const DrawingSettings& drawing_settings,
    const pipeline::StereoMeasurements& stereo);

// The live values of one frame, read from a settings snapshot. Only the keys
// the frame's drawing reads are required: the limits and per-face switches
// when it has faces, the windows while the guides are shown, the device id
// while it is shown, the camera texts while measurements are shown. Throws
// naming the key when one is missing or of the wrong kind.
FrameInputs frame_inputs_from_settings(const runtime::Value& settings, int image_type,
                                       int no_bboxes, int image_width);

}  // namespace quorvane::annotation
