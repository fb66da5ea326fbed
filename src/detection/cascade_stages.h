#pragma once

// The three stages of the face detection cascade and the helpers they share
// with the reference-image cascades: the pyramid scale list, the candidate
// calibration, the crop batches and the feeds. Boxes are in pixels of the
// image the stage works on; scores are compared in single precision, as the
// networks produce them.

#include <array>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "analysis/box.h"
#include "detection/cascade_nets.h"
#include "pipeline/detection_pyramid.h"

namespace quorvane::detection {

// Five landmarks of one face (x of left eye, right eye, nose, left and right
// mouth corner, then their y), in the network's single precision.
using SmallLandmarks = std::array<float, 10>;

// One scale per pyramid level, largest first.
using pipeline::pnet_scales;

// Channel `channel` of a B x M x N x C single-precision map, as B x M x N.
cv::Mat channel_of(const cv::Mat& nhwc, int channel);

// Candidate rows to boxes: each side moved by its offset times the anchor's
// width or height (max - min, no +1), squared about the centre, corners
// truncated toward zero; the score stays.
analysis::Boxes calibrate_candidates(const analysis::Candidates& rows);

// One crop per box, cut from `image` (8-bit, 3 channels) onto a zero canvas of
// the box's own size, resized to side x side with `interpolation`, normalised
// to (v - 127.5) * 0.0078125 and stored transposed: element [b][x][y][c] is
// crop b at row y, column x, as the refine and output networks take it. A box
// without a canvas keeps an all-zero slot, so slot b stays box b.
cv::Mat crop_batch(const cv::Mat& image, const analysis::Boxes& boxes, int side, int interpolation);

// The same with the crop bounds worked out against `pad_size` instead of the
// image's own size. Only pixels inside the image are ever copied: where the
// stated size reaches past the image, the canvas stays zero there.
cv::Mat crop_batch(const cv::Mat& image, cv::Size pad_size, const analysis::Boxes& boxes, int side,
                   int interpolation);

// The image with a leading batch axis: 1 x H x W x C, same element type.
cv::Mat image_feed(const cv::Mat& image);

// B x rows x columns x 3 8-bit batch of `images` (each rows x columns,
// 8-bit, 3 channels); an empty image leaves its slot zero.
cv::Mat image_batch_feed(const std::vector<cv::Mat>& images, int rows, int columns);

// Candidate stage: one run over every pyramid level of `small`, cells at or
// above `threshold`, suppression per level (0.5) and over all levels (0.7),
// calibration. Rows come highest score first; empty when nothing was found.
analysis::Boxes candidate_stage(CascadeNets& nets, const cv::Mat& small,
                                const std::vector<double>& scales, double threshold);

// The candidate stage after the network runs: level i of `levels` was
// computed at scales[i]. Throws std::invalid_argument when there are fewer
// scales than levels; extra scales are not used.
analysis::Boxes merge_candidate_levels(const std::vector<CandidateMaps>& levels,
                                       const std::vector<double>& scales, double threshold);

// Refine stage: 24 x 24 crops of the candidates, boxes scoring above
// `threshold`, suppression (0.7), regression, squaring, and every column,
// the score included, truncated toward zero. Empty when no box passes.
analysis::Boxes refine_stage(CascadeNets& nets, const cv::Mat& small,
                             const analysis::Boxes& candidates, double threshold,
                             int interpolation);

// The refined boxes in pixels of the large image, for cutting crops there:
// each corner times the per-axis size ratio, floored.
analysis::Boxes to_large_crop_boxes(const analysis::Boxes& refined, cv::Size small, cv::Size large);

struct OutputStageResult {
  analysis::Boxes boxes;                  // in pixels of the small image, highest score first
  std::vector<SmallLandmarks> landmarks;  // row i belongs to box i
  // Crops came from the large image, because a box was smaller than the limit.
  bool need_to_use_large_image_for_O_and_M_net = false;
};

// Output stage: 48 x 48 crops of the refined boxes (from `large` when a box
// side is below `min_dim_before_large_image`), boxes scoring above
// `threshold`, landmarks decoded on the boxes before regression, regression,
// suppression by the smaller area (0.7).
OutputStageResult output_stage(CascadeNets& nets, const cv::Mat& small, const cv::Mat& large,
                               const analysis::Boxes& refined, double threshold, int interpolation,
                               int min_dim_before_large_image);

// The output stage on one image: the crops are cut from `image` with their
// bounds worked out against `pad_size` (see crop_batch).
OutputStageResult output_stage(CascadeNets& nets, const cv::Mat& image, cv::Size pad_size,
                               const analysis::Boxes& refined, double threshold, int interpolation);

}  // namespace quorvane::detection
