#pragma once

// The colours, fonts and sizes with which the identification worker annotates
// frames. They are fixed for the life of the service; the display switches the
// user can change live in the settings instead.

#include <array>
#include <opencv2/imgproc.hpp>

namespace quorvane::pipeline {

// (blue, green, red), the channel order of the images drawn on.
using Colour = std::array<int, 3>;

// The fields follow the order in which the drawing routine takes them.
struct DrawingSettings {
  bool g_need_to_show_landmarks = false;
  int g_num_of_decimal_for_conf_percentage_int = 10;
  bool g_use_different_color_for_unrefreshed_face = false;
  int g_bbox_thickness = 2;
  int g_bbox_top_btm_padding = 2;
  Colour g_bbox_color_registered_passed_dim = {0, 255, 0};
  Colour g_bbox_color_unrefreshed_registered_passed_dim = {255, 0, 0};
  Colour g_bbox_color_passed_dim = {255, 255, 255};
  Colour g_bbox_color_failed_dim = {0, 0, 255};
  int g_eyesymbol_thickness = 1;
  int g_eyesymbol_padding = 3;
  Colour g_eyesymbol_color = {180, 180, 180};
  int g_eyesymbol_major_axis_dim = 8;
  int g_eyesymbol_minor_axis_dim = 4;
  double g_faceid_font_scale = 0.4;
  int g_faceid_font_thickness = 1;
  int g_faceid_font = cv::FONT_HERSHEY_SIMPLEX;
  Colour g_faceid_font_color = {20, 20, 20};
  Colour g_faceid_font_bg_color = {255, 255, 255};
  double g_conf_percentage_font_scale = 0.3;
  int g_conf_percentage_font_thickness = 1;
  int g_conf_percentage_font = cv::FONT_HERSHEY_SIMPLEX;
  Colour g_conf_percentage_font_color = {20, 20, 20};
  Colour g_conf_percentage_font_bg_color = {255, 255, 255};
  Colour g_min_bbox_color = {0, 255, 255};
  Colour g_max_bbox_color = {0, 255, 255};
  int g_min_bbox_thickness = 1;
  int g_max_bbox_thickness = 1;
  Colour g_screen_bbox_color = {255, 255, 255};
  int g_screen_bbox_thickness = 1;
  double g_camid_font_scale = 0.6;
  int g_camid_font_thickness = 1;
  Colour g_camid_font_color = {0, 0, 0};
  Colour g_camid_font_bg_color = {255, 255, 255};  // the workers call it g_camid_bg_color
  int g_camid_font = cv::FONT_HERSHEY_SIMPLEX;
  double g_fps_font_scale = 0.6;
  int g_fps_font_thickness = 1;
  Colour g_fps_font_color = {0, 0, 0};
  Colour g_fps_font_bg_color = {255, 255, 255};
  int g_fps_font = cv::FONT_HERSHEY_SIMPLEX;
  int g_angle_diameter = 40;
  int g_angle_padding = 2;
  Colour g_angle_color = {255, 255, 255};
  double g_angle_font_scale = 0.4;
  int g_angle_font_thickness = 1;
  Colour g_angle_font_color = {255, 255, 255};
  Colour g_angle_font_bg_color = {100, 100, 100};
  int g_angle_font = cv::FONT_HERSHEY_SIMPLEX;
};

}  // namespace quorvane::pipeline
