#include "analysis/candidate_boxes.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quorvane::analysis {

namespace {

// Each map step moves the window 2 pixels in the scaled image, and each window spans 12 pixels,
// from 2i+1 to 2i+12.
constexpr int stride = 2;
constexpr int cellsize = 12;

std::string map_shape_text(const cv::Mat& m) {
  std::string text = "(";
  // Every dimension is printed, since rows and cols are -1 for these 3- and 4-dimensional maps.
  for (int d = 0; d < m.dims; ++d) text += (d ? ", " : "") + std::to_string(m.size[d]);
  return text + ")";
}

void check_maps(const cv::Mat& conf, const cv::Mat& coors, double scale) {
  const std::string where = "candidate boxes: ";
  if (conf.type() != CV_32FC1 || coors.type() != CV_32FC1)
    throw std::invalid_argument(where +
                                "score and offset maps must be single-channel float arrays");
  if (conf.dims != 3)
    throw std::invalid_argument(where + "score map must be samples x I x J, got " +
                                map_shape_text(conf));
  if (coors.dims != 4 || coors.size[3] != 4)
    throw std::invalid_argument(where + "offset map must be samples x I x J x 4, got " +
                                map_shape_text(coors));
  if (conf.size[1] != coors.size[1] || conf.size[2] != coors.size[2])
    throw std::invalid_argument(where + "score map " + map_shape_text(conf) + " and offset map " +
                                map_shape_text(coors) + " differ in extent");
  // The offset map fixes the batch size; extra score samples pass this check and are never read.
  if (conf.size[0] < coors.size[0])
    throw std::invalid_argument(where + "score map " + map_shape_text(conf) +
                                " holds fewer samples than offset map " + map_shape_text(coors));
  // Written with ! so that a NaN scale, which fails every comparison, is refused as well; every
  // anchor below is divided by scale.
  if (!(scale > 0.0) || !std::isfinite(scale))
    throw std::invalid_argument(where + "scale must be positive and finite");
}

}  // namespace

std::vector<Candidates> generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(
    const cv::Mat& batch_of_bbox_conf, const cv::Mat& batch_of_bbox_coors, double scale, double t) {
  check_maps(batch_of_bbox_conf, batch_of_bbox_coors, scale);
  // Batch size and extents come from the offset map, which the checks above have matched against
  // the score map.
  const int batch_size = batch_of_bbox_coors.size[0];
  const int extent_i = batch_of_bbox_coors.size[1];
  const int extent_j = batch_of_bbox_coors.size[2];
  // The maps are single precision, so the threshold is compared in single
  // precision too: a score equal to the float nearest t is selected.
  const float threshold = static_cast<float>(t);

  std::vector<Candidates> result;
  result.reserve(batch_size);
  for (int idx = 0; idx < batch_size; ++idx) {
    Candidates this_sample_bboxes_info;
    for (int i = 0; i < extent_i; ++i) {
      // Points at element (idx, i, 0); the J scores of that row follow it in the last dimension.
      const float* scores = batch_of_bbox_conf.ptr<float>(idx, i);
      for (int j = 0; j < extent_j; ++j) {
        // Written as !(>=) so that a NaN score is skipped rather than selected.
        if (!(scores[j] >= threshold)) continue;
        const int at[4] = {idx, i, j, 0};
        // The four offsets of cell (idx, i, j) lie next to each other, since the last dimension is
        // 4.
        const float* reg = &batch_of_bbox_coors.at<float>(at);
        Candidate row;
        // Truncation equals the floor here: the anchors are never negative.
        row.box.x1 = std::trunc((stride * i + 1.0) / scale);
        row.box.y1 = std::trunc((stride * j + 1.0) / scale);
        row.box.x2 = std::trunc((stride * i + static_cast<double>(cellsize)) / scale);
        row.box.y2 = std::trunc((stride * j + static_cast<double>(cellsize)) / scale);
        // The float score is widened unchanged, so it equals the map value that was compared.
        row.box.score = scores[j];
        row.reg = {reg[0], reg[1], reg[2], reg[3]};
        this_sample_bboxes_info.push_back(row);
      }
    }
    result.push_back(std::move(this_sample_bboxes_info));
  }
  return result;
}

}  // namespace quorvane::analysis
