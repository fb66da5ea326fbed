/*
 * Paints one frame's overlays in place. Per face it draws the box, size guides, angle gauge,
 * landmarks, labels and eye symbol; once per frame it draws the windows, camera id, frame rate,
 * stereo measurement rows and camera-type labels. draw_frame_annotations first checks the image
 * and the counts, then converts every box row and landmark into FaceValues, and only after that
 * lets a Painter draw, so a failure in that conversion comes before any pixel changes. Painter
 * keeps references to the frame, drawing settings, stereo pair and FrameInputs, so it must not
 * outlive them. Faces are drawn in index order, and later steps paint over earlier ones.
 */
#include "annotation/frame_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "annotation/label_text.h"
#include "imaging/whole_numbers.h"
#include "quorvane/constants.h"

namespace quorvane::annotation {
namespace {

using i64 = std::int64_t;
using pipeline::FaceIdentification;

// A limit minus the face's size: positive while the face is smaller.
struct GuideDeltas {
  i64 min_width = 0;
  i64 min_height = 0;
  i64 max_width = 0;
  i64 max_height = 0;
};

// Example: a minimum width of 150 and a face 100 wide give 50, and a maximum of 300 gives 200. A
// face wider than a limit gives a negative delta.
GuideDeltas guide_deltas(const FaceSizeLimits& limits, i64 width, i64 height) {
  return {limits.min_width - width, limits.min_height - height, limits.max_width - width,
          limits.max_height - height};
}

// The values every step of one face works from.
struct FaceValues {
  i64 left_x = 0, top_y = 0, right_x = 0, bottom_y = 0;
  i64 width = 0, height = 0;
  GuideDeltas mono, stereo_left, stereo_right;
  i64 space_at_left = 0, space_at_right = 0;
  const FaceIdentification* entry = nullptr;
  cv::Point left_eye, right_eye, nose, mouth_left, mouth_right;
};

// Landmarks are read as five x values followed by five y values: point i takes its x from index i
// and its y from index i + 5. Deltas for all three cameras are worked out for every face, and
// face() picks the one its camera uses.
FaceValues face_values(const BoxRow& row, const FaceIdentification& entry,
                       const FrameInputs& inputs, int image_width) {
  FaceValues f;
  f.left_x = imaging::truncate_to_int(row[0]);
  f.top_y = imaging::truncate_to_int(row[1]);
  f.right_x = imaging::truncate_to_int(row[2]);
  f.bottom_y = imaging::truncate_to_int(row[3]);
  f.width = f.right_x - f.left_x;
  f.height = f.bottom_y - f.top_y;
  f.mono = guide_deltas(inputs.mono_limits, f.width, f.height);
  f.stereo_left = guide_deltas(inputs.stereo_left_limits, f.width, f.height);
  f.stereo_right = guide_deltas(inputs.stereo_right_limits, f.width, f.height);
  // These are the room between the box and each frame edge, passed on for centring labels. Either
  // value is negative when the box reaches past that edge.
  f.space_at_left = f.left_x;
  f.space_at_right = image_width - f.right_x;
  // Points into the caller's faces span, which must stay alive while these values are used.
  f.entry = &entry;
  const auto& l = entry.landmarks;
  auto point = [&](int i) {
    return cv::Point(imaging::truncate_to_int(l[i]), imaging::truncate_to_int(l[i + 5]));
  };
  f.left_eye = point(0);
  f.right_eye = point(1);
  f.nose = point(2);
  f.mouth_left = point(3);
  f.mouth_right = point(4);
  return f;
}

// Sends a radius through the same pixel_point conversion as every other coordinate.
int pixels(i64 value) {
  return pixel_point(value, 0).x;
}

// Degrees of the gauge's sector. Beyond a full turn every sweep fills the
// disc, so the sweep is held there rather than handed to OpenCV's integer
// angles as a number they cannot hold.
double sector_sweep(double face_angle) {
  if (!std::isfinite(face_angle)) return -1.0;  // drawn as the text shows it: "-1"
  // Example: 45.7 sweeps 45 degrees, 1000 is held at 361 and -1000 at -361.
  return std::clamp(std::trunc(face_angle), -361.0, 361.0);
}

class Painter {
 public:
  Painter(cv::Mat& frame, int image_type, const DrawingSettings& g,
          const pipeline::StereoMeasurements& stereo, const FrameInputs& inputs)
      : frame_(frame),
        image_type_(image_type),
        image_height_(frame.rows),
        image_width_(frame.cols),
        g_(g),
        stereo_(stereo),
        in_(inputs) {}

  void face(std::size_t b_idx, const FaceValues& f, const DimensionCheck& passed_dimension_test) {
    const bool mono = image_type_ == eImageType_MONO;
    const bool stereo = image_type_ == eImageType_STEREO;
    // A face counts as left or right only on a stereo frame, and only when its index matches the
    // pair's. If both pair indexes are equal, the face counts as left only.
    const bool is_left = stereo && static_cast<i64>(b_idx) == stereo_.stereo_cam_left_bbox_index;
    const bool is_right =
        stereo && !is_left && static_cast<i64>(b_idx) == stereo_.stereo_cam_right_bbox_index;
    const FaceIdentification& entry = *f.entry;
    const bool identified = entry.faceID != SPECIAL_KEY_FOR_UNREGISTERED;

    if (in_.show_bbox) {
      // The dimension result is asked for every face while boxes are shown, but the box is drawn
      // only on a mono frame or for a face of the stereo pair.
      const Colour& colour = box_colour(entry, passed_dimension_test(b_idx));
      if (mono || is_left || is_right)
        cv::rectangle(frame_, pixel_point(f.left_x, f.top_y), pixel_point(f.right_x, f.bottom_y),
                      bgr(colour), g_.g_bbox_thickness);
    }
    if (in_.show_positioning_guides) {
      if (mono) guide_boxes(f, f.mono);
      if (is_left) guide_boxes(f, f.stereo_left);
      if (is_right) guide_boxes(f, f.stereo_right);
    }
    if (in_.show_measurements && (is_left || is_right))
      face_angle_gauge(f,
                       is_left ? stereo_.stereo_cam_left_bbox_face_angle
                               : stereo_.stereo_cam_right_bbox_face_angle,
                       is_left);
    // Landmarks are drawn for every face on any frame type, as filled yellow dots of radius 2.
    if (g_.g_need_to_show_landmarks) {
      for (const cv::Point& point : {f.left_eye, f.right_eye, f.nose, f.mouth_left, f.mouth_right})
        cv::circle(frame_, point, 2, cv::Scalar(0, 255, 255), -1);
    }
    // An unregistered face gets neither label, and verification mode also leaves out the face-id
    // label. Both strips are drawn after the box, so they cover its edge.
    if (in_.show_faceid && !in_.in_verification_mode && identified)
      face_label(f, entry.faceID, true, g_.g_faceid_font, g_.g_faceid_font_scale,
                 g_.g_faceid_font_thickness, g_.g_faceid_font_color, g_.g_faceid_font_bg_color);
    if (in_.show_conf_percentage && identified)
      face_label(f,
                 fixed_text(entry.confPercent, g_.g_num_of_decimal_for_conf_percentage_int) + "%",
                 false, g_.g_conf_percentage_font, g_.g_conf_percentage_font_scale,
                 g_.g_conf_percentage_font_thickness, g_.g_conf_percentage_font_color,
                 g_.g_conf_percentage_font_bg_color);
    if (in_.show_eye_symbol) eye_symbol(f, entry.isEnet);
  }

  // Runs after all faces are drawn, so these overlays lie over any face drawing they cross.
  void frame_labels(double fps) {
    const bool mono = image_type_ == eImageType_MONO;
    const bool stereo = image_type_ == eImageType_STEREO;
    if (in_.show_positioning_guides) {
      if (mono) window(in_.mono_window);
      if (stereo) {
        window(in_.stereo_left_window);
        window(in_.stereo_right_window);
      }
    }
    if (in_.show_camid) camera_id_label();
    if (in_.show_fps) frame_rate_label(fps);
    if (in_.show_measurements && stereo) measurement_texts();
    if (in_.show_measurements) {
      if (mono) camera_type_label(in_.mono_cam_index_text, 0);
      if (stereo) {
        camera_type_label(in_.stereo_left_cam_index_text, 0);
        // The right camera's label starts at the middle column; with a width of 1281 that is
        // column 640.
        camera_type_label(in_.stereo_right_cam_index_text, image_width_ / 2);
      }
    }
  }

 private:
  // Colours are chosen in this order: a failed dimension test wins, then an unrefreshed face (when
  // that option is on), then verification mode or an unregistered face, and only then the
  // registered colour.
  const Colour& box_colour(const FaceIdentification& entry, bool passed_dimension_test) const {
    if (!passed_dimension_test) return g_.g_bbox_color_failed_dim;
    const bool unrefreshed = g_.g_use_different_color_for_unrefreshed_face && !entry.isRefreshed;
    if (unrefreshed) return g_.g_bbox_color_unrefreshed_registered_passed_dim;
    if (in_.in_verification_mode || entry.faceID == SPECIAL_KEY_FOR_UNREGISTERED)
      return g_.g_bbox_color_passed_dim;
    return g_.g_bbox_color_registered_passed_dim;
  }

  // Each side moves out by half the delta (in when it is negative), then each
  // corner is held inside the frame on its own side only.
  void guide_boxes(const FaceValues& f, const GuideDeltas& d) {
    auto draw = [&](i64 dw, i64 dh, const Colour& colour, int thickness) {
      // Integer halving drops an odd pixel, so a delta of 51 moves each side by 25. Example: box
      // 100..200 with delta 50 becomes 75..225; with delta -30 it shrinks to 115..185.
      i64 left = f.left_x - dw / 2, right = f.right_x + dw / 2;
      i64 top = f.top_y - dh / 2, bottom = f.bottom_y + dh / 2;
      if (left < 0) left = 0;
      if (top < 0) top = 0;
      if (right >= image_width_) right = image_width_ - 1;
      if (bottom >= image_height_) bottom = image_height_ - 1;
      cv::rectangle(frame_, pixel_point(left, top), pixel_point(right, bottom), bgr(colour),
                    thickness);
    };
    // The minimum guide is drawn first, so the maximum guide lies over it where the two meet.
    draw(d.min_width, d.min_height, g_.g_min_bbox_color, g_.g_min_bbox_thickness);
    draw(d.max_width, d.max_height, g_.g_max_bbox_color, g_.g_max_bbox_thickness);
  }

  // A disc beside the box on the seam's side, a sector clockwise from straight
  // up through the face angle, and the angle as a whole number.
  void face_angle_gauge(const FaceValues& f, double face_angle, bool left_camera) {
    const i64 radius = g_.g_angle_diameter / 2;
    // Example: diameter 40 and padding 10 with a left-camera right_x of 300 give radius 20 and
    // centre x 330. The disc's top is level with the box's top.
    const i64 center_x = left_camera ? f.right_x + g_.g_angle_padding + radius
                                     : f.left_x - g_.g_angle_padding - radius;
    const i64 center_y = f.top_y + radius;
    const cv::Point center = pixel_point(center_x, center_y);
    cv::circle(frame_, center, pixels(radius), bgr(g_.g_angle_font_bg_color), -1);
    cv::ellipse(frame_, center, cv::Size(pixels(radius), pixels(radius)), 0, 270,
                270 + sector_sweep(face_angle), bgr(g_.g_angle_color), -1);
    const std::string face_angle_text = whole_number_text(face_angle);
    const cv::Size size = text_size(face_angle_text, g_.g_angle_font, g_.g_angle_font_scale,
                                    g_.g_angle_font_thickness);
    // The text's baseline sits an eighth of the diameter plus the text height below the centre,
    // and the text is centred on the disc's x.
    const i64 text_y = imaging::truncate_to_int(static_cast<double>(center_y) +
                                                g_.g_angle_diameter / 8.0 + size.height);
    const i64 text_x = center_x - size.width / 2;
    cv::putText(frame_, face_angle_text, pixel_point(text_x, text_y), g_.g_angle_font,
                g_.g_angle_font_scale, bgr(g_.g_angle_font_color), g_.g_angle_font_thickness);
  }

  // A strip as wide as the box, under it (face id) or over it (confidence),
  // with the text cut to the box's width and centred on it.
  void face_label(const FaceValues& f, const std::string& full_text, bool below, int font,
                  double scale, int thickness, const Colour& text_colour,
                  const Colour& strip_colour) {
    const i64 bbox_width = f.right_x - f.left_x;
    const FittedLabel label = fit_label(full_text, font, scale, thickness, bbox_width);
    const i64 padding = g_.g_bbox_top_btm_padding;
    // Example: below, with bottom 200, text height 12 and padding 4, the baseline is at 212 and
    // the strip runs from 200 to 216. Above, with top 100, the baseline is at 96 and the strip
    // runs from 100 up to 84.
    const i64 text_y = below ? f.bottom_y + label.size.height : f.top_y - padding;
    const i64 text_x =
        centred_label_x(f.left_x, bbox_width, label.size.width, f.space_at_left, f.space_at_right);
    const cv::Point strip_from = pixel_point(f.left_x, below ? f.bottom_y : f.top_y);
    const cv::Point strip_to =
        pixel_point(f.right_x, below ? text_y + padding : f.top_y - label.size.height - padding);
    cv::rectangle(frame_, strip_from, strip_to, bgr(strip_colour), cv::FILLED);
    cv::putText(frame_, label.text, pixel_point(text_x, text_y), font, scale, bgr(text_colour),
                thickness);
  }

  // An ellipse for a face embedded from its eye region, a circle otherwise,
  // just inside the box's top-left corner.
  void eye_symbol(const FaceValues& f, bool is_enet) {
    const int major = g_.g_eyesymbol_major_axis_dim;
    const int minor = is_enet ? g_.g_eyesymbol_minor_axis_dim : major;
    // The centre lies one semi-axis plus the padding from the box's left and top edges, so the
    // outline stays padding pixels inside the corner. Example: major 10, padding 3 and left 100
    // give centre x 113.
    const cv::Point center =
        pixel_point(f.left_x + major + g_.g_eyesymbol_padding,
                    f.top_y + static_cast<i64>(minor) + g_.g_eyesymbol_padding);
    cv::ellipse(frame_, center, cv::Size(major, minor), 0, 0, 360, bgr(g_.g_eyesymbol_color),
                g_.g_eyesymbol_thickness);
  }

  void window(const Window& w) {
    // Window values are already ints, so they go to OpenCV as given. frame_inputs_from_settings
    // has already moved the stereo right window into the right half.
    cv::rectangle(frame_, cv::Point(w.min_x, w.min_y), cv::Point(w.max_x, w.max_y),
                  bgr(g_.g_screen_bbox_color), g_.g_screen_bbox_thickness);
  }

  void camera_id_label() {
    const cv::Size size = text_size(in_.camID_text, g_.g_camid_font, g_.g_camid_font_scale,
                                    g_.g_camid_font_thickness);
    // Bottom-left: the strip runs from 5 pixels above the text's top down to the frame's last row,
    // and the baseline sits 3 pixels above the bottom.
    cv::rectangle(frame_, pixel_point(0, i64{image_height_} - size.height - 5),
                  cv::Point(size.width, image_height_), bgr(g_.g_camid_font_bg_color), cv::FILLED);
    cv::putText(frame_, in_.camID_text, pixel_point(0, i64{image_height_} - 3), g_.g_camid_font,
                g_.g_camid_font_scale, bgr(g_.g_camid_font_color), g_.g_camid_font_thickness);
  }

  void frame_rate_label(double fps) {
    const std::string FPS_text = fps_text(fps);
    const cv::Size size =
        text_size(FPS_text, g_.g_fps_font, g_.g_fps_font_scale, g_.g_fps_font_thickness);
    // Bottom-right: the text ends at the right edge, its baseline 3 pixels above the bottom and
    // its strip 2 pixels below the baseline.
    const i64 start_x = i64{image_width_} - size.width;
    const i64 start_y = i64{image_height_} - 3;
    cv::rectangle(frame_, pixel_point(start_x, start_y - size.height),
                  pixel_point(start_x + size.width, start_y + 2), bgr(g_.g_fps_font_bg_color),
                  cv::FILLED);
    cv::putText(frame_, FPS_text, pixel_point(start_x, start_y), g_.g_fps_font, g_.g_fps_font_scale,
                bgr(g_.g_fps_font_color), g_.g_fps_font_thickness);
  }

  // Three rows at the bottom centre: face-angle, width and height difference,
  // blue when the pair passed that test, red when it failed.
  void measurement_texts() {
    struct Row {
      std::string text;
      bool passed;
      cv::Size size;
      i64 top_y = 0;
    };
    Row rows[3] = {
        {"D_<:" + whole_number_text(stereo_.stereo_cam_delta_face_angle),
         stereo_.stereo_cam_passed_delta_face_angle_test,
         {}},
        {"D_W:" + whole_number_text(stereo_.stereo_cam_delta_bbox_width_percentage) + "%",
         stereo_.stereo_cam_passed_delta_width_test,
         {}},
        {"D_H:" + whole_number_text(stereo_.stereo_cam_delta_bbox_height_percentage) + "%",
         stereo_.stereo_cam_passed_delta_height_test,
         {}},
    };
    i64 delta_box_max_width = 0;
    for (Row& row : rows) {
      // All three rows use the frame-rate font, and their strips share the widest row's width.
      row.size = text_size(row.text, g_.g_fps_font, g_.g_fps_font_scale, g_.g_fps_font_thickness);
      delta_box_max_width = std::max<i64>(delta_box_max_width, row.size.width);
    }
    const i64 ver_gap = 3;
    // The face-angle text alone places the column and all three rows.
    const i64 delta_text_LeftX = (i64{image_width_} - rows[0].size.width) / 2;
    const i64 h = rows[0].size.height;
    // Rows stack upward from the bottom by the first row's height plus the gap. With height 480
    // and h 15, the tops are 423, 441 and 459.
    for (int i = 0; i < 3; ++i) rows[i].top_y = image_height_ - (3 - i) * (h + ver_gap) - ver_gap;
    // All strips are filled before any text is drawn, so no strip covers a neighbouring row's
    // text.
    for (const Row& row : rows)
      cv::rectangle(
          frame_, pixel_point(delta_text_LeftX, row.top_y),
          pixel_point(delta_text_LeftX + delta_box_max_width - 2, row.top_y + row.size.height + 5),
          bgr(g_.g_fps_font_bg_color), cv::FILLED);
    for (const Row& row : rows)
      cv::putText(frame_, row.text, pixel_point(delta_text_LeftX, row.top_y + row.size.height),
                  g_.g_fps_font, g_.g_fps_font_scale,
                  row.passed ? cv::Scalar(255, 0, 0) : cv::Scalar(0, 0, 255),
                  g_.g_fps_font_thickness);
  }

  void camera_type_label(const std::string& text, int x0) {
    const cv::Size size =
        text_size(text, g_.g_fps_font, g_.g_fps_font_scale, g_.g_fps_font_thickness);
    // Top of the frame, starting at x0: the strip reaches 2 pixels past the text height and stops
    // 2 pixels short of the text width. The baseline sits at the text height.
    cv::rectangle(frame_, cv::Point(x0, 0), pixel_point(i64{x0} + size.width - 2, size.height + 2),
                  bgr(g_.g_fps_font_bg_color), cv::FILLED);
    cv::putText(frame_, text, cv::Point(x0, size.height), g_.g_fps_font, g_.g_fps_font_scale,
                bgr(g_.g_fps_font_color), g_.g_fps_font_thickness);
  }

  cv::Mat& frame_;
  int image_type_;
  int image_height_;
  int image_width_;
  const DrawingSettings& g_;
  const pipeline::StereoMeasurements& stereo_;
  const FrameInputs& in_;
};

}  // namespace

void draw_frame_annotations(cv::Mat& ori_BGR_uint8_image_np, int image_type,
                            std::span<const BoxRow> boxes,
                            std::span<const pipeline::FaceIdentification> faces, double fps,
                            const DrawingSettings& g, const pipeline::StereoMeasurements& stereo,
                            const FrameInputs& inputs, const DimensionCheck& passed_dimension_test,
                            FrameSteps frame_steps) {
  // Only an 8-bit, three-channel, two-dimensional image is drawn on; any other frame throws before
  // any change.
  if (ori_BGR_uint8_image_np.type() != CV_8UC3 || ori_BGR_uint8_image_np.dims != 2)
    throw std::invalid_argument("the frame is not an 8-bit three-channel image");
  // Extra entries are allowed, but fewer entries than boxes throws before drawing, since a box
  // would lack its identification.
  if (faces.size() < boxes.size())
    throw std::invalid_argument(std::to_string(boxes.size()) + " face boxes but only " +
                                std::to_string(faces.size()) + " identification entries");
  std::vector<FaceValues> values;
  values.reserve(boxes.size());
  for (std::size_t b_idx = 0; b_idx < boxes.size(); ++b_idx)
    values.push_back(face_values(boxes[b_idx], faces[b_idx], inputs, ori_BGR_uint8_image_np.cols));

  Painter painter(ori_BGR_uint8_image_np, image_type, g, stereo, inputs);
  for (std::size_t b_idx = 0; b_idx < values.size(); ++b_idx)
    painter.face(b_idx, values[b_idx], passed_dimension_test);
  // With any other FrameSteps value, only the per-face drawing happens and fps goes unused.
  if (frame_steps == FrameSteps::drawn) painter.frame_labels(fps);
}

}  // namespace quorvane::annotation
