/*
 * Draws face boxes, identity labels, a client id and, optionally, an FPS figure into a caller's
 * BGR image, then returns the image JPEG-encoded. The image is checked and wrapped without
 * copying, so the drawing changes the caller's pixels. Each announced face is drawn in order from
 * its box row and face entry, the two corner texts follow, and the frame is encoded. OpenCV
 * exceptions raised while drawing or encoding surface as std::runtime_error.
 */
#include "quorvane/boxed_jpeg.h"

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "annotation/label_text.h"
#include "imaging/jpeg.h"
#include "imaging/whole_numbers.h"
#include "quorvane/constants.h"

namespace quorvane {
namespace {

using annotation::bgr;
using annotation::pixel_point;
using annotation::text_size;
using i64 = std::int64_t;

// Requires exactly height * width * 3 bytes; a 2 x 3 image needs 18, and any other size is refused
// before OpenCV reads it.
cv::Mat frame_of(Image& image) {
  if (image.channels != 3 || image.height < 0 || image.width < 0 ||
      image.data.size() !=
          static_cast<std::size_t>(image.height) * static_cast<std::size_t>(image.width) * 3)
    throw std::invalid_argument("the image is not a BGR image of " + std::to_string(image.height) +
                                " x " + std::to_string(image.width) + " pixels");
  // A header over the caller's pixels: the drawing lands in the caller's image.
  return cv::Mat(image.height, image.width, CV_8UC3, image.data.data());
}

void draw_face(cv::Mat& frame, const std::array<double, 5>& row, const BoxedFace& face,
               const BoxedJpegStyle& s) {
  // Row elements 0 to 3 are left, top, right and bottom; the fifth element is not drawn.
  const i64 left_x = imaging::truncate_to_int(row[0]);
  const i64 top_y = imaging::truncate_to_int(row[1]);
  const i64 right_x = imaging::truncate_to_int(row[2]);
  const i64 bottom_y = imaging::truncate_to_int(row[3]);
  const i64 space_at_btm = frame.rows - bottom_y;
  const bool identified = face.faceID != SPECIAL_KEY_FOR_UNREGISTERED;

  const bool unrefreshed = s.g_use_different_color_for_unrefreshed_face && !face.isRefreshed;
  // When that colouring is switched on, an unrefreshed face gets the unrefreshed colour whether it
  // is registered or not.
  const BgrColour& bbox_color = unrefreshed  ? s.g_bbox_color_unrefreshed
                                : identified ? s.g_bbox_color_registered
                                             : s.g_bbox_color_unregistered;
  cv::rectangle(frame, pixel_point(left_x, top_y), pixel_point(right_x, bottom_y), bgr(bbox_color),
                s.g_bbox_thickness);

  const i64 bbox_width = right_x - left_x;
  // A label may run wider than the box by the margin share; for example, a 100-pixel box with
  // margin 0.2 allows a 120-pixel label.
  const i64 max_textbox_width = imaging::truncate_to_int(static_cast<double>(bbox_width) *
                                                         (1 + s.g_extra_width_margin_for_label));
  const annotation::FittedLabel label = annotation::fit_label(
      face.faceID, s.g_bbox_font, s.g_bbox_font_scale, s.g_bbox_font_thickness, max_textbox_width);
  // Under the box, or on top of it where the frame ends too soon below.
  const i64 text_y = space_at_btm < label.size.height ? top_y : bottom_y + label.size.height;
  // centred_label_x is also given the room to the left of the box and to its right, up to the
  // frame edges.
  const i64 text_x = annotation::centred_label_x(left_x, bbox_width, label.size.width, left_x,
                                                 frame.cols - right_x);
  // Unregistered faces keep only their box; the label background and text are drawn for identified
  // faces only.
  if (!identified) return;
  cv::rectangle(frame, pixel_point(text_x, text_y - label.size.height - s.g_bbox_top_btm_padding),
                pixel_point(text_x + label.size.width, text_y + s.g_bbox_top_btm_padding),
                bgr(s.g_bbox_text_bg_color), cv::FILLED);
  cv::putText(frame, label.text, pixel_point(text_x, text_y), s.g_bbox_font, s.g_bbox_font_scale,
              bgr(s.g_bbox_text_color), s.g_bbox_font_thickness);
}

void draw_frame(cv::Mat& frame, int no_bboxes, const std::vector<std::array<double, 5>>& boxes,
                const std::vector<BoxedFace>& faces, const std::string& clientID,
                bool g_need_display_fps, double fps, const BoxedJpegStyle& s) {
  const i64 image_height = frame.rows;
  const i64 image_width = frame.cols;
  // Faces are matched by position, so box row b_idx goes with face entry b_idx; a negative count
  // draws none.
  for (int b_idx = 0; b_idx < no_bboxes; ++b_idx) draw_face(frame, boxes[b_idx], faces[b_idx], s);

  // The client id's background starts 20 rows above its baseline, whatever
  // the text's height.
  const cv::Size camID_size =
      text_size(clientID, s.g_camid_font, s.g_camid_font_scale, s.g_camid_font_thickness);
  const i64 camID_text_startY = image_height - 25;
  cv::rectangle(frame, pixel_point(0, camID_text_startY),
                pixel_point(camID_size.width, camID_text_startY + camID_size.height + 6),
                bgr(s.g_camid_bg_color), cv::FILLED);
  cv::putText(frame, clientID, pixel_point(0, image_height - 5), s.g_camid_font,
              s.g_camid_font_scale, bgr(s.g_camid_color), s.g_camid_font_thickness);

  if (g_need_display_fps) {
    const std::string FPS_text = annotation::fps_text(fps);
    const cv::Size size =
        text_size(FPS_text, s.g_fps_font, s.g_fps_font_scale, s.g_fps_font_thickness);
    // The FPS text is right-aligned: it ends at the last column with its baseline 3 rows above the
    // bottom, and its background reaches the bottom edge (rows 477 to 480 in a 480-row frame).
    const i64 start_x = image_width - size.width;
    const i64 start_y = image_height - 3;
    cv::rectangle(frame, pixel_point(start_x, start_y - size.height),
                  pixel_point(start_x + size.width, start_y + 3), bgr(s.g_fps_bg_color),
                  cv::FILLED);
    cv::putText(frame, FPS_text, pixel_point(start_x, start_y), s.g_fps_font, s.g_fps_font_scale,
                bgr(s.g_fps_color), s.g_fps_font_thickness);
  }
}

}  // namespace

std::vector<std::uint8_t> get_bboxed_image_jpeg_np_with_clientID_and_FPS(
    int no_bboxes, Image& ori_BGR_uint8_image_np,
    const std::vector<std::array<double, 5>>& bb_abs_minXminYmaxXmaxY_conf_np,
    const std::vector<BoxedFace>&
        faceID_isRefreshed_distance_UP_LR_tilt_bbWidth_bbHeight_tuple_list,
    const std::string& clientID, bool g_need_display_fps, double fps, const BoxedJpegStyle& style) {
  const auto& faces = faceID_isRefreshed_distance_UP_LR_tilt_bbWidth_bbHeight_tuple_list;
  cv::Mat frame = frame_of(ori_BGR_uint8_image_np);
  // Only the first no_bboxes entries are read, so longer vectors are accepted; shorter ones throw
  // before anything is drawn.
  if (no_bboxes > 0 &&
      (static_cast<std::size_t>(no_bboxes) > bb_abs_minXminYmaxXmaxY_conf_np.size() ||
       static_cast<std::size_t>(no_bboxes) > faces.size()))
    throw std::invalid_argument(std::to_string(no_bboxes) + " faces announced, but " +
                                std::to_string(bb_abs_minXminYmaxXmaxY_conf_np.size()) +
                                " boxes and " + std::to_string(faces.size()) + " faces given");
  try {
    draw_frame(frame, no_bboxes, bb_abs_minXminYmaxXmaxY_conf_np, faces, clientID,
               g_need_display_fps, fps, style);
    // Encodes the same Mat that was drawn on, passing 90 as the second argument.
    return imaging::encode_image_to_jpeg_np(frame, 90);
  } catch (const cv::Exception& e) {
    // The host sees standard errors only, not OpenCV's.
    throw std::runtime_error(e.what());
  }
}

}  // namespace quorvane
