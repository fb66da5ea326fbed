/*
 * Turns a detection packet's selected faces into the input batches of the embedding networks.
 * crop_source picks the image to crop: the display-size one when any selected face is too small in
 * the detection-size one. The two batch builders then cut one crop per selected index from that
 * source's image, boxes and landmarks. Both go through margined_crop, which keeps a box's window
 * from shrinking below whole pixels before the shared crop-and-resize routine. Each index is
 * checked against the rows it reads, so a bad index throws std::out_of_range rather than reading
 * past a list.
 */
#include "embedding/face_crops.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "imaging/box_crops.h"
#include "imaging/eye_crops.h"
#include "imaging/jpeg.h"
#include "runtime/debug.h"

namespace quorvane::embedding {

namespace {

// Strictly less on either side: with min_dim 112, a box 100 wide and 120 tall is small, while one
// of exactly 112 by 112 is not.
bool is_small(const pipeline::BoxRow& box, int min_dim) {
  const double this_bbox_small_abs_width = box[2] - box[0];
  const double this_bbox_small_abs_height = box[3] - box[1];
  return this_bbox_small_abs_width < min_dim || this_bbox_small_abs_height < min_dim;
}

// An empty result stands for "no usable image", and crop_source then falls back to the
// detection-size image. Empty bytes skip decoding, and a decode of any other pixel type is refused
// as well.
cv::Mat decoded_display_image(const pipeline::Bytes& jpeg) {
  if (jpeg.empty()) return {};
  cv::Mat image = imaging::decode_image_from_jpeg_np(jpeg);
  if (image.type() != CV_8UC3) return {};
  return image;
}

// Bounds-checked row access shared by every lookup by face index. A negative index or one past the
// list throws std::out_of_range, with a message naming the list and the index, instead of reading
// outside the span.
template <class Row>
const Row& row_of(std::span<const Row> rows, int i, const char* what) {
  if (i < 0 || static_cast<std::size_t>(i) >= rows.size())
    throw std::out_of_range(std::string("the packet has no ") + what + " for face " +
                            std::to_string(i));
  return rows[static_cast<std::size_t>(i)];
}

}  // namespace

CropSource crop_source(const pipeline::DetectionPacket& packet,
                       std::span<const int> selected_index_list, int min_dim) {
  const std::span<const pipeline::BoxRow> small_boxes =
      packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf;
  // Every selected index is checked against the detection-size boxes here, even when the large
  // image ends up used, so an index those boxes lack throws before any crop. An empty selection
  // gives false and the detection-size image.
  const bool need_to_use_large_image = std::any_of(
      selected_index_list.begin(), selected_index_list.end(),
      [&](int i) { return is_small(row_of(small_boxes, i, "detection-size box"), min_dim); });
  if (need_to_use_large_image) {
    // An already decoded display image is used as is; the stored JPEG bytes are decoded only when
    // there is none.
    cv::Mat large = packet.this_large_RBG_img_np.empty()
                        ? decoded_display_image(packet.this_large_RBG_img_bytes)
                        : packet.this_large_RBG_img_np;
    // The boxes and landmarks returned belong to the same image, since the crops read them in its
    // pixels; the flag is true only on this path.
    if (!large.empty())
      return {large, packet.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf,
              packet.this_sample_large_abs_landmarks, true};
    // Cropping an image that did not decode would fail the whole packet; the
    // detection-size image still shows the faces, only smaller.
    runtime::debug_line("embedding", "display image does not decode; cropping the small image");
  }
  return {packet.this_small_RBG_img_np, small_boxes, packet.this_sample_small_abs_landmarks, false};
}

cv::Mat margined_crop(const cv::Mat& image, const pipeline::BoxRow& box, double top_margin_ratio,
                      double btm_margin_ratio, double sides_margin_ratio, int out_image_width,
                      int out_image_height, int interpolation) {
  // Only the copy is changed, and only its top and bottom; the caller's box stays as it was.
  pipeline::BoxRow widened = box;
  // The window's height is the box's times this; its width follows from the
  // output aspect. A window of no whole pixel would make the resize fail, so
  // it is given two pixels a side, which no rounding of its sides can empty.
  const double window_share = 1.0 + top_margin_ratio + btm_margin_ratio;
  if (window_share > 0.0 && out_image_height > 0 && out_image_width > 0) {
    const double aspect = static_cast<double>(out_image_width) / out_image_height;
    // This sets two pixels on the shorter output side. For a 64 by 32 output (aspect 2) the window
    // must be 2 high and so 4 wide; for 32 by 64 (aspect 0.5) it must be 4 high and so 2 wide. The
    // tiny factor lifts the bound just above the exact value.
    const double min_window_height = std::max(2.0, 2.0 / aspect) * (1.0 + 1e-9);
    const double height = box[3] - box[1];
    // Written as a negated comparison so that a NaN height also takes the widening branch.
    // Example: a height of 0.5 with margins summing to 0.5 gives a window of 0.75 against 2, so
    // the box becomes 2/1.5, about 1.33, high about the same centre, and its window becomes 2.
    if (!(height * window_share >= min_window_height)) {
      const double wanted = min_window_height / window_share;
      const double centre_y = (box[1] + box[3]) / 2;
      widened[1] = centre_y - wanted / 2;
      widened[3] = centre_y + wanted / 2;
    }
  }
  return imaging::get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
      image, widened, top_margin_ratio, btm_margin_ratio, sides_margin_ratio, out_image_width,
      out_image_height, interpolation);
}

analysis::ImageBatch eye_region_batch(const CropSource& source,
                                      std::span<const int> selected_index_list,
                                      const EFModelDictionary& m, bool rotate_eyes,
                                      int interpolation) {
  analysis::ImageBatch batch;
  // One crop is pushed per index, in the list's order, so batch entry k belongs to
  // selected_index_list[k].
  for (const int i : selected_index_list) {
    const pipeline::BoxRow& this_bbox_coors =
        row_of(source.to_use_bboxes_abs_minXminYmaxXmaxY_conf, i, "box");
    cv::Mat crop;
    if (rotate_eyes) {
      const pipeline::LandmarkRow& this_bbox_keypoints =
          row_of(source.to_use_abs_landmarks, i, "landmarks");
      // The eye points are whole pixels, cut toward zero.
      const double this_left_eye_x = std::trunc(this_bbox_keypoints[0]);
      const double this_left_eye_y = std::trunc(this_bbox_keypoints[5]);
      const double this_right_eye_x = std::trunc(this_bbox_keypoints[1]);
      const double this_right_eye_y = std::trunc(this_bbox_keypoints[6]);
      // Only the box's width goes along with the eyes; the box's other sides are not used on this
      // path.
      const double this_bbox_width = this_bbox_coors[2] - this_bbox_coors[0];
      crop = imaging::get_eye_centered_rectangle_image_from_keypoints_with_reference_to_bbox_width(
          source.to_use_RBG_img_np, this_bbox_width, m.const_eyesonly_margin_ratio_for_rotated_img,
          this_left_eye_x, this_left_eye_y, this_right_eye_x, this_right_eye_y,
          m.const_eyesonly_in_img_width, m.const_eyesonly_in_img_height,
          m.const_eyesonly_btm_portion_ratio_for_rotated_img);
    }
    // An eye-levelled crop that cannot be made would leave a black row, whose
    // embedding matches every other black row; the upright eye region does not.
    if (crop.empty())
      crop = margined_crop(source.to_use_RBG_img_np, this_bbox_coors,
                           m.const_eyesonly_top_margin_ratio, m.const_eyesonly_btm_margin_ratio,
                           m.const_eyesonly_sides_margin_ratio, m.const_eyesonly_in_img_width,
                           m.const_eyesonly_in_img_height, interpolation);
    batch.push_back(crop);
  }
  return batch;
}

analysis::ImageBatch full_face_batch(const CropSource& source,
                                     std::span<const int> selected_index_list,
                                     const EFModelDictionary& m, int interpolation) {
  analysis::ImageBatch batch;
  // Same index checks and order as the eye-region batch, but always the upright margined
  // rectangle, with the full-face margins and size.
  for (const int i : selected_index_list)
    batch.push_back(margined_crop(
        source.to_use_RBG_img_np, row_of(source.to_use_bboxes_abs_minXminYmaxXmaxY_conf, i, "box"),
        m.const_fullface_top_margin_ratio, m.const_fullface_btm_margin_ratio,
        m.const_fullface_sides_margin_ratio, m.const_fullface_in_img_width,
        m.const_fullface_in_img_height, interpolation));
  return batch;
}

}  // namespace quorvane::embedding
