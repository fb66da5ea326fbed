/*
 * Turns network answers into face boxes. candidate_stage runs the candidate network once on the
 * whole small image, then merges the maps of every level through anchor generation, two rounds of
 * suppression and calibration. refine_stage and output_stage each cut a crop batch of the previous
 * stage's boxes, keep the rows whose column-1 score beats the threshold, then regress and
 * suppress. Row b of each network answer belongs to box b, so crop_batch never drops a slot. The
 * two feed helpers only add a batch axis and copy; normalisation and the transpose happen in
 * crop_batch alone.
 */
#include "detection/cascade_stages.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "analysis/box_regression.h"
#include "analysis/candidate_boxes.h"
#include "analysis/crop_bounds.h"
#include "analysis/nms.h"

namespace quorvane::detection {

namespace {

using analysis::Box;
using analysis::Boxes;

// Copies rows in the order of `pick`; a repeated index is copied twice, and an index past the end
// throws std::out_of_range through at().
template <class T>
std::vector<T> rows_at(const std::vector<T>& rows, const std::vector<std::size_t>& pick) {
  std::vector<T> kept;
  kept.reserve(pick.size());
  for (std::size_t i : pick) kept.push_back(rows.at(i));
  return kept;
}

// Reads the first four floats of the row, so `coords` must be single precision with at least four
// columns; nothing here checks it.
analysis::Offsets offsets_row(const cv::Mat& coords, int row) {
  const float* r = coords.ptr<float>(row);
  return {r[0], r[1], r[2], r[3]};
}

}  // namespace

// Cell i of the B x M x N plane is cell i of the source, whose channels sit at i * depth onward:
// with depth 2 and channel 1, cell 3 reads in[7].
cv::Mat channel_of(const cv::Mat& nhwc, int channel) {
  if (nhwc.dims != 4 || nhwc.depth() != CV_32F || channel < 0 || channel >= nhwc.size[3])
    throw std::invalid_argument("channel_of: not a 4-axis float map with that channel");
  const int sizes[3] = {nhwc.size[0], nhwc.size[1], nhwc.size[2]};
  cv::Mat plane(3, sizes, CV_32F);
  // The flat indexing below needs one contiguous buffer, so a map that is not continuous is cloned
  // first.
  const cv::Mat source = nhwc.isContinuous() ? nhwc : nhwc.clone();
  const float* in = source.ptr<float>();
  float* out = plane.ptr<float>();
  const std::size_t cells = plane.total();
  const int depth = nhwc.size[3];
  for (std::size_t i = 0; i < cells; ++i) out[i] = in[i * depth + channel];
  return plane;
}

Boxes calibrate_candidates(const analysis::Candidates& rows) {
  Boxes boxes;
  boxes.reserve(rows.size());
  for (const auto& [anchor, reg] : rows) {
    // The candidate network's offsets are relative to max - min, unlike the
    // later stages' regression, which counts both end pixels.
    const double anchor_w = anchor.x2 - anchor.x1;
    const double anchor_h = anchor.y2 - anchor.y1;
    boxes.push_back({anchor.x1 + reg.dx1 * anchor_w, anchor.y1 + reg.dy1 * anchor_h,
                     anchor.x2 + reg.dx2 * anchor_w, anchor.y2 + reg.dy2 * anchor_h, anchor.score});
  }
  boxes = analysis::rerec(std::move(boxes));
  for (Box& b : boxes) {
    // trunc rounds toward zero, so a corner at -3.7 becomes -3, not -4 as floor would give.
    b.x1 = std::trunc(b.x1);
    b.y1 = std::trunc(b.y1);
    b.x2 = std::trunc(b.x2);
    b.y2 = std::trunc(b.y2);
  }
  return boxes;
}

cv::Mat crop_batch(const cv::Mat& image, const Boxes& boxes, int side, int interpolation) {
  return crop_batch(image, image.size(), boxes, side, interpolation);
}

cv::Mat crop_batch(const cv::Mat& image, cv::Size pad_size, const Boxes& boxes, int side,
                   int interpolation) {
  if (image.type() != CV_8UC3) throw std::invalid_argument("crop_batch: image is not 8-bit RGB");
  const int sizes[4] = {static_cast<int>(boxes.size()), side, side, 3};
  // One zeroed side x side x 3 slot of doubles per box, in box order.
  cv::Mat batch(4, sizes, CV_64F, cv::Scalar(0));
  const auto bounds = analysis::pad(boxes, pad_size.width, pad_size.height);
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    // A box without a canvas keeps its zero slot instead of shifting the rest.
    if (!analysis::has_canvas(bounds[k])) continue;
    cv::Mat canvas(bounds[k].target_h, bounds[k].target_w, CV_64FC3, cv::Scalar::all(0));
    // A stated size larger than the image would otherwise send the copy past
    // the image's last row or column.
    const auto inside = analysis::clipped_to_image(bounds[k], image.cols, image.rows);
    if (const auto rects = analysis::paste_rects(inside, image.cols, image.rows))
      image(rects->source).convertTo(canvas(rects->target), CV_64F);
    cv::Mat resized;
    cv::resize(canvas, resized, cv::Size(side, side), 0, 0, interpolation);
    // Rows and columns swap here: the networks take each crop transposed.
    cv::Mat slot(side, side, CV_64FC3, batch.ptr<double>(static_cast<int>(k)));
    cv::transpose(resized, slot);
  }
  double* v = batch.ptr<double>();
  // Runs once over the whole batch after every crop is in: 255 becomes 0.99609375 and 0 becomes
  // -0.99609375.
  for (std::size_t i = 0; i < batch.total(); ++i) v[i] = (v[i] - 127.5) * 0.0078125;
  return batch;
}

cv::Mat image_feed(const cv::Mat& image) {
  const int sizes[4] = {1, image.rows, image.cols, image.channels()};
  cv::Mat feed(4, sizes, image.depth());
  // A header over the feed's own buffer, so copyTo fills the feed in place, whether or not `image`
  // is continuous.
  cv::Mat view(image.rows, image.cols, image.type(), feed.ptr());
  image.copyTo(view);
  return feed;
}

cv::Mat image_batch_feed(const std::vector<cv::Mat>& images, int rows, int columns) {
  const int sizes[4] = {static_cast<int>(images.size()), rows, columns, 3};
  // Zero-filled, so a slot skipped for an empty image stays zero.
  cv::Mat batch(4, sizes, CV_8U, cv::Scalar(0));
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (images[i].empty()) continue;
    if (images[i].type() != CV_8UC3 || images[i].rows != rows || images[i].cols != columns)
      throw std::invalid_argument("image_batch_feed: image " + std::to_string(i) +
                                  " is not of the batch's size and type");
    cv::Mat slot(rows, columns, CV_8UC3, batch.ptr(static_cast<int>(i)));
    images[i].copyTo(slot);
  }
  return batch;
}

Boxes candidate_stage(CascadeNets& nets, const cv::Mat& small, const std::vector<double>& scales,
                      double threshold) {
  // With no scales the network is not run at all.
  if (scales.empty()) return {};
  const auto levels = nets.candidate_maps(image_feed(small));
  // Together with the check in merge_candidate_levels, which throws when there are more levels
  // than scales, a run through this function needs exactly one level per scale.
  if (levels.size() < scales.size())
    throw std::runtime_error("the candidate network gave " + std::to_string(levels.size()) +
                             " levels for " + std::to_string(scales.size()) + " scales");
  return merge_candidate_levels(levels, scales, threshold);
}

Boxes merge_candidate_levels(const std::vector<CandidateMaps>& levels,
                             const std::vector<double>& scales, double threshold) {
  if (scales.size() < levels.size())
    throw std::invalid_argument("candidate maps of " + std::to_string(levels.size()) +
                                " levels but only " + std::to_string(scales.size()) + " scales");
  analysis::Candidates merged;
  for (std::size_t idx = 0; idx < levels.size(); ++idx) {
    // Channel 1 of the scores is the face score; at(0) takes the batch's only image.
    const auto rows =
        analysis::generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(
            channel_of(levels[idx].conf, 1), levels[idx].coords, scales[idx], threshold)
            .at(0);
    if (rows.empty()) continue;
    // Suppression within one level at 0.5; the kept rows are appended in the order nms returns
    // them.
    for (std::size_t i : analysis::nms(rows, 0.5, "Union")) merged.push_back(rows[i]);
  }
  if (merged.empty()) return {};
  // A second suppression over all levels at 0.7 removes overlaps between scales before
  // calibration.
  return calibrate_candidates(rows_at(merged, analysis::nms(merged, 0.7, "Union")));
}

Boxes refine_stage(CascadeNets& nets, const cv::Mat& small, const Boxes& candidates,
                   double threshold, int interpolation) {
  if (candidates.empty()) return {};
  const RefineResult result = nets.refine(crop_batch(small, candidates, 24, interpolation));
  const float t = static_cast<float>(threshold);
  Boxes passed;
  std::vector<analysis::Offsets> offsets;
  for (int b = 0; b < static_cast<int>(candidates.size()); ++b) {
    const float score = result.conf.at<float>(b, 1);
    // Written as a negated comparison, so a NaN score is dropped as well.
    if (!(score > t)) continue;
    const Box& c = candidates[b];
    // Corners come from the candidate, and its score is replaced by the refine network's score.
    passed.push_back({c.x1, c.y1, c.x2, c.y2, score});
    offsets.push_back(offsets_row(result.coords, b));
  }
  if (passed.empty()) return {};
  const auto pick = analysis::nms(passed, 0.7, "Union");
  // Suppression comes before regression here; the same pick is applied to boxes and offsets, so
  // each offset stays with its box.
  Boxes boxes = analysis::rerec(analysis::bbreg(rows_at(passed, pick), rows_at(offsets, pick)));
  for (Box& b : boxes)
    for (double* v : {&b.x1, &b.y1, &b.x2, &b.y2, &b.score}) *v = std::trunc(*v);
  return boxes;
}

Boxes to_large_crop_boxes(const Boxes& refined, cv::Size small, cv::Size large) {
  // Example: small 320 x 240 and large 1280 x 960 give a factor of 4 on both axes, and x1 = 10.6
  // maps to floor(42.4) = 42.
  const double ver_mag_factor = static_cast<double>(large.height) / small.height;
  const double hor_mag_factor = static_cast<double>(large.width) / small.width;
  Boxes boxes = refined;
  for (Box& b : boxes) {
    b.x1 = std::floor(b.x1 * hor_mag_factor);
    b.y1 = std::floor(b.y1 * ver_mag_factor);
    b.x2 = std::floor(b.x2 * hor_mag_factor);
    b.y2 = std::floor(b.y2 * ver_mag_factor);
  }
  return boxes;
}

namespace {

// Scores, landmarks, regression and suppression of the output network's
// answer for `refined` (row b of the answer belongs to box b).
OutputStageResult decode_output(const OutputResult& result, const Boxes& refined,
                                double threshold) {
  OutputStageResult out;
  const float t = static_cast<float>(threshold);
  Boxes passed;
  std::vector<analysis::Offsets> offsets;
  std::vector<SmallLandmarks> landmarks;
  for (int b = 0; b < static_cast<int>(refined.size()); ++b) {
    const float score = result.conf.at<float>(b, 1);
    if (!(score > t)) continue;
    const Box& r = refined[b];
    passed.push_back({r.x1, r.y1, r.x2, r.y2, score});
    offsets.push_back(offsets_row(result.coords, b));
    // Fractions of the box before regression, counted from (min - 1); the
    // sums are double, the stored points keep the network's precision.
    const double w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
    const float* l = result.landmarks.ptr<float>(b);
    SmallLandmarks points{};
    for (int p = 0; p < 5; ++p) {
      points[p] = static_cast<float>(w * l[p] + r.x1 - 1);
      points[5 + p] = static_cast<float>(h * l[5 + p] + r.y1 - 1);
    }
    landmarks.push_back(points);
  }
  if (passed.empty()) return out;
  // Regression runs after the landmarks are decoded, so the landmarks refer to the boxes before
  // regression; suppression by the smaller area follows on the moved boxes.
  const Boxes moved = analysis::bbreg(std::move(passed), offsets);
  const auto pick = analysis::nms(moved, 0.7, "Min");
  out.boxes = rows_at(moved, pick);
  // The same pick keeps landmark row i paired with box i.
  out.landmarks = rows_at(landmarks, pick);
  return out;
}

}  // namespace

OutputStageResult output_stage(CascadeNets& nets, const cv::Mat& small, const cv::Mat& large,
                               const Boxes& refined, double threshold, int interpolation,
                               int min_dim_before_large_image) {
  if (refined.empty()) return {};
  // A single box with a side below the limit switches the whole batch to the large image.
  const bool use_large = std::any_of(refined.begin(), refined.end(), [&](const Box& b) {
    return b.x2 - b.x1 < min_dim_before_large_image || b.y2 - b.y1 < min_dim_before_large_image;
  });
  const Boxes crop_boxes =
      use_large ? to_large_crop_boxes(refined, small.size(), large.size()) : refined;
  const cv::Mat& source = use_large ? large : small;
  // Decoding uses `refined`, not `crop_boxes`, so the boxes and landmarks stay in small-image
  // pixels even when the crops were cut from the large image.
  OutputStageResult out = decode_output(
      nets.output(crop_batch(source, crop_boxes, 48, interpolation)), refined, threshold);
  out.need_to_use_large_image_for_O_and_M_net = use_large;
  return out;
}

OutputStageResult output_stage(CascadeNets& nets, const cv::Mat& image, cv::Size pad_size,
                               const Boxes& refined, double threshold, int interpolation) {
  if (refined.empty()) return {};
  // This overload never switches to a large image, so the result's large-image flag keeps its
  // default of false.
  return decode_output(nets.output(crop_batch(image, pad_size, refined, 48, interpolation)),
                       refined, threshold);
}

}  // namespace quorvane::detection
