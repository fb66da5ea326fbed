#pragma once

// The face crops of one packet for the embedding networks: which image they
// come from, the eye-region crops and the full-face crops, one batch each.

#include <opencv2/core/mat.hpp>
#include <span>
#include <vector>

#include "analysis/network_runners.h"
#include "embedding/model_bank.h"
#include "pipeline/records.h"

namespace quorvane::embedding {

// The image to crop from, with the boxes and landmarks in its pixels.
struct CropSource {
  cv::Mat to_use_RBG_img_np;
  std::span<const pipeline::BoxRow> to_use_bboxes_abs_minXminYmaxXmaxY_conf;
  std::span<const pipeline::LandmarkRow> to_use_abs_landmarks;
  bool need_to_use_large_image = false;
};

// The display-size image when a selected face is smaller than `min_dim` in
// the detection-size image (either side, strictly), else the detection-size
// image. A display JPEG that does not decode to an 8-bit three-channel image
// gives the detection-size image instead, for this packet only.
CropSource crop_source(const pipeline::DetectionPacket& packet,
                       std::span<const int> selected_index_list, int min_dim);

// One eye-region crop per selected face: the eye-levelled crop, or, when
// `rotate_eyes` is off or the eye-levelled crop cannot be made (eyes with one
// x), the margined eye-region rectangle.
analysis::ImageBatch eye_region_batch(const CropSource& source,
                                      std::span<const int> selected_index_list,
                                      const EFModelDictionary& m, bool rotate_eyes,
                                      int interpolation);

// One full-face crop per selected face.
analysis::ImageBatch full_face_batch(const CropSource& source,
                                     std::span<const int> selected_index_list,
                                     const EFModelDictionary& m, int interpolation);

// The margined rectangle crop, with a box whose margined window would hold no
// whole pixel widened about its centre until the window holds one.
cv::Mat margined_crop(const cv::Mat& image, const pipeline::BoxRow& box, double top_margin_ratio,
                      double btm_margin_ratio, double sides_margin_ratio, int out_image_width,
                      int out_image_height, int interpolation);

}  // namespace quorvane::embedding
