#pragma once

// A frame drawn with its face boxes, the face-id label of each identified
// face, a client id and the frame rate, returned as JPEG. The running service
// does not use it; a host can.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/callback.h"
#include "quorvane/export.h"

namespace quorvane {

// (blue, green, red), each from 0 to 255.
using BgrColour = std::array<int, 3>;

// The two items read of a faceID_isRefreshed_distance_UP_LR_tilt_bbWidth_bbHeight_tuple.
struct BoxedFace {
  std::string faceID;  // SPECIAL_KEY_FOR_UNREGISTERED for a face not identified
  // False when the face's embedding was reused from an earlier frame.
  bool isRefreshed = true;
};

// How the frame is drawn. Fonts are Hershey font identifiers of OpenCV (0 is
// the simplex font); thicknesses, paddings and sizes are pixels.
struct BoxedJpegStyle {
  // How much wider than its box a face-id label may be, as a fraction of the
  // box width: 0 keeps it within the box, 0.5 allows one and a half times.
  double g_extra_width_margin_for_label = 0.0;
  bool g_use_different_color_for_unrefreshed_face = false;
  int g_bbox_thickness = 2;
  double g_bbox_font_scale = 0.4;
  int g_bbox_font_thickness = 1;
  int g_bbox_font = 0;
  int g_bbox_top_btm_padding = 2;
  BgrColour g_bbox_color_registered = {0, 255, 0};
  BgrColour g_bbox_color_unregistered = {255, 255, 255};
  BgrColour g_bbox_color_unrefreshed = {255, 0, 0};  // while the switch above is on
  BgrColour g_bbox_text_color = {20, 20, 20};
  BgrColour g_bbox_text_bg_color = {255, 255, 255};
  double g_camid_font_scale = 0.6;
  int g_camid_font_thickness = 1;
  BgrColour g_camid_color = {0, 0, 0};
  BgrColour g_camid_bg_color = {255, 255, 255};
  int g_camid_font = 0;
  double g_fps_font_scale = 0.6;
  int g_fps_font_thickness = 1;
  BgrColour g_fps_color = {0, 0, 0};
  BgrColour g_fps_bg_color = {255, 255, 255};
  int g_fps_font = 0;
};

// Draws rows 0 to no_bboxes - 1 of the boxes (min x, min y, max x, max y,
// confidence; absolute pixels) and of the faces into the BGR image in place,
// the client id at its bottom left and, when asked, the frame rate at its
// bottom right, and returns the drawn image as JPEG at quality 90. Throws
// std::invalid_argument for an image that is not three 8-bit channels of its
// stated size, for fewer boxes or faces than no_bboxes, or for a box corner
// that is not a finite pixel value; std::runtime_error when drawing or
// encoding fails. What was drawn before a failure stays in the image.
QV_API std::vector<std::uint8_t> get_bboxed_image_jpeg_np_with_clientID_and_FPS(
    int no_bboxes, Image& ori_BGR_uint8_image_np,
    const std::vector<std::array<double, 5>>& bb_abs_minXminYmaxXmaxY_conf_np,
    const std::vector<BoxedFace>&
        faceID_isRefreshed_distance_UP_LR_tilt_bbWidth_bbHeight_tuple_list,
    const std::string& clientID, bool g_need_display_fps, double fps, const BoxedJpegStyle& style);

}  // namespace quorvane
