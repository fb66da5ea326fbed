/*
 * Runs a three-stage face cascade over one detection image through either CascadeNetworks
 * implementation. ConvertedCascade feeds one graph session, and ReferenceCascade runs the
 * published tflite models on double tensors. detect_faces drives both the same way. Candidate maps
 * for each pyramid scale become boxes at threshold 0.6, with NMS inside each level and then across
 * levels. Boxes are regressed, cropped at 24 pixels for refine, filtered at 0.7 and merged,
 * regressed again, cropped at 48 for output, filtered at 0.7 and regressed once more. Because
 * crops_of and scored can drop boxes, index vectors keep each box aligned with its network row.
 */
#include "networks/plain_cascade.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "analysis/box_regression.h"
#include "analysis/candidate_boxes.h"
#include "analysis/crop_bounds.h"
#include "analysis/graph_session.h"
#include "analysis/nms.h"
#include "graphs/graph_reference.h"
#include "networks/tflite_reference.h"

namespace quorvane::networks {

namespace {

using analysis::Box;
using analysis::Boxes;
using graphs::RefTensor;

// Channel 1 of a 1 x I x J x 2 map as 1 x I x J.
cv::Mat face_scores(const cv::Mat& map) {
  // Positions hold two interleaved channels in flat order, so channel 1 of position i sits at
  // 2*i+1. For example, position 5 of a 1 x 3 x 4 x 2 map reads flat index 11.
  const int sizes[] = {1, map.size[1], map.size[2]};
  cv::Mat scores(3, sizes, CV_32F);
  cv::Mat values;
  map.convertTo(values, CV_32F);
  for (std::size_t i = 0; i < scores.total(); ++i)
    scores.ptr<float>()[i] = values.ptr<float>()[2 * i + 1];
  return scores;
}

RefTensor to_ref(const cv::Mat& m) {
  // The shape takes every dimension of the Mat, and the values are flattened in row-major order as
  // doubles so they match that shape.
  RefTensor t{std::vector<std::int64_t>(m.size.p, m.size.p + m.dims), {}};
  cv::Mat values;
  m.convertTo(values, CV_64F);
  t.values.assign(values.ptr<double>(), values.ptr<double>() + values.total());
  return t;
}

cv::Mat tensor_mat(const RefTensor& t) {
  const std::vector<int> sizes(t.shape.begin(), t.shape.end());
  // Does the inverse of to_ref: each double is narrowed to float in a Mat of the tensor's shape.
  cv::Mat m(static_cast<int>(sizes.size()), sizes.data(), CV_32F);
  std::transform(t.values.begin(), t.values.end(), m.ptr<float>(),
                 [](double v) { return static_cast<float>(v); });
  return m;
}

class ConvertedCascade final : public CascadeNetworks {
 public:
  explicit ConvertedCascade(const std::filesystem::path& file)
      : session_(analysis::open_graph_session(file)) {}

  std::vector<std::pair<cv::Mat, cv::Mat>> candidate(const cv::Mat& image) override {
    const int sizes[] = {1, image.rows, image.cols, 3};
    // Wraps the image bytes as a 1 x rows x cols x 3 batch without copying, so image must be
    // continuous and must stay alive through run.
    const cv::Mat batch(4, sizes, CV_8U, image.data);
    std::vector<std::string> fetches;
    // Levels are found by probing numbered tensors from 0 upward until one is missing. Each level
    // adds a pair of fetches.
    for (int i = 0; session_->has_tensor("brtb" + std::to_string(i) + ":0"); ++i) {
      fetches.push_back("brtb" + std::to_string(i) + ":0");
      fetches.push_back("tvby" + std::to_string(i) + ":0");
    }
    const auto out = session_->run({{"jy:0", batch}}, fetches);
    std::vector<std::pair<cv::Mat, cv::Mat>> maps;
    // Outputs follow fetch order. Even indices are score maps, reduced to channel 1, and the next
    // index holds the matching offsets.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
      maps.emplace_back(face_scores(out[i]), out[i + 1]);
    return maps;
  }
  std::vector<cv::Mat> refine(const cv::Mat& crops) override {
    return session_->run({{"hbtn:0", crops}}, {"bsbtet:0", "bbi:0"});
  }
  std::vector<cv::Mat> output(const cv::Mat& crops) override {
    return session_->run({{"gbr:0", crops}}, {"hgba:0", "vhup:0", "hgjqa:0"});
  }

 private:
  std::unique_ptr<analysis::GraphSession> session_;
};

class ReferenceCascade final : public CascadeNetworks {
 public:
  // models_ is kept by reference, so the SourceModels given here must outlive this cascade.
  ReferenceCascade(const SourceModels& models, const DetectionSize& size)
      : models_(models), size_(size) {}

  std::vector<std::pair<cv::Mat, cv::Mat>> candidate(const cv::Mat& image) override {
    RefTensor normalised{{1, image.rows, image.cols, 3}, {}};
    for (std::size_t i = 0; i < image.total() * 3; ++i)
      normalised.values.push_back((image.data[i] - 127.5) * 0.0078125);
    std::vector<std::pair<cv::Mat, cv::Mat>> maps;
    // Scales are walked in the order detect_faces reads them, so map i pairs with scales[i] there.
    for (double scale : pyramid_scales(size_)) {
      const auto [rows, columns] = level_size(size_, scale);
      // Each level is resized bilinearly from the normalised image, and then its height and width
      // axes are swapped.
      const RefTensor level = graphs::transpose(
          graphs::resize_bilinear(normalised, rows, columns, false, true), {0, 2, 1, 3});
      const auto out = run_tflite(models_.pnet, level);
      maps.emplace_back(face_scores(tensor_mat(out[0])), tensor_mat(out[1]));
    }
    return maps;
  }
  std::vector<cv::Mat> refine(const cv::Mat& crops) override { return run(models_.rnet, crops); }
  std::vector<cv::Mat> output(const cv::Mat& crops) override { return run(models_.onet, crops); }

 private:
  static std::vector<cv::Mat> run(const TfliteModel& model, const cv::Mat& crops) {
    std::vector<cv::Mat> out;
    for (const RefTensor& t : run_tflite(model, to_ref(crops))) out.push_back(tensor_mat(t));
    return out;
  }
  const SourceModels& models_;
  DetectionSize size_;
};

// Each box cut from the image into its zero canvas, resized to side x side,
// transposed (column-major, as the networks were trained) and normalised.
// Boxes without a canvas are dropped from `boxes`.
cv::Mat crops_of(const cv::Mat& image, Boxes& boxes, int side) {
  std::vector<cv::Mat> crops;
  Boxes kept;
  // Whole pixels first, so each box's canvas and image ranges have one length.
  for (Box& b : boxes)
    for (double* v : {&b.x1, &b.y1, &b.x2, &b.y2}) *v = std::trunc(*v);
  // Whole-pixel boxes give one bounds entry each. When paste_rects yields nothing, the crop stays
  // all zero.
  const auto bounds = analysis::pad(boxes, image.cols, image.rows);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    if (!analysis::has_canvas(bounds[k])) continue;
    cv::Mat canvas = cv::Mat::zeros(bounds[k].target_h, bounds[k].target_w, CV_8UC3);
    if (const auto rects = analysis::paste_rects(bounds[k], image.cols, image.rows))
      image(rects->source).copyTo(canvas(rects->target));
    cv::Mat resized, transposed;
    cv::resize(canvas, resized, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    cv::transpose(resized, transposed);
    crops.push_back(transposed);
    kept.push_back(boxes[k]);
  }
  // Narrowing boxes to the kept ones makes row k of the batch belong to box k.
  boxes = kept;
  const int sizes[] = {static_cast<int>(crops.size()), side, side, 3};
  // If every box is dropped the batch has zero rows, and detect_faces returns before using it.
  cv::Mat batch(4, sizes, CV_64F);
  double* out = batch.ptr<double>();
  for (const cv::Mat& crop : crops)
    for (int i = 0; i < side * side * 3; ++i) *out++ = (crop.data[i] - 127.5) * 0.0078125;
  return batch;
}

// Keeps the boxes whose face score reaches `threshold`, with that score.
Boxes scored(const Boxes& boxes, const cv::Mat& scores, double threshold, std::vector<int>& rows) {
  Boxes kept;
  rows.clear();
  for (int k = 0; k < static_cast<int>(boxes.size()); ++k) {
    // Column 1 of the B x 2 score matrix is read as the face score.
    const double score = scores.at<float>(k, 1);
    if (score < threshold) continue;
    Box b = boxes[k];
    b.score = score;
    kept.push_back(b);
    // rows records each kept box's index in the input, so callers can gather the matching offset
    // rows.
    rows.push_back(k);
  }
  return kept;
}

cv::Mat rows_of(const cv::Mat& m, const std::vector<int>& rows) {
  cv::Mat out(static_cast<int>(rows.size()), m.cols, m.type());
  // Gathers rows in the order given. For example, rows {2, 0} of a 3 x 4 matrix give its third row
  // and then its first.
  for (std::size_t i = 0; i < rows.size(); ++i) m.row(rows[i]).copyTo(out.row(static_cast<int>(i)));
  return out;
}

Boxes pick(const Boxes& boxes, const std::vector<std::size_t>& chosen) {
  Boxes out;
  for (std::size_t i : chosen) out.push_back(boxes[i]);
  return out;
}

}  // namespace

std::unique_ptr<CascadeNetworks> converted_cascade(const std::filesystem::path& graph_file) {
  return std::make_unique<ConvertedCascade>(graph_file);
}

std::unique_ptr<CascadeNetworks> reference_cascade(const SourceModels& models,
                                                   const DetectionSize& size) {
  return std::make_unique<ReferenceCascade>(models, size);
}

Boxes detect_faces(const cv::Mat& image, const DetectionSize& size, CascadeNetworks& networks) {
  // Scales are recomputed in candidate's order, so maps[i] is decoded with scales[i].
  const std::vector<double> scales = pyramid_scales(size);
  const auto maps = networks.candidate(image);
  analysis::Candidates candidates;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const auto found = analysis::generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(
        maps[i].first, maps[i].second, scales[i], 0.6);
    // Only one image is in the batch, so its candidates are entry 0.
    const analysis::Candidates& level = found.at(0);
    // Overlap 0.5 by Union within a level first; the merged set then gets 0.7 across all levels.
    for (std::size_t k : analysis::nms(level, 0.5, "Union")) candidates.push_back(level[k]);
  }
  Boxes boxes;
  std::vector<analysis::Offsets> offsets;
  for (std::size_t k : analysis::nms(candidates, 0.7, "Union")) {
    boxes.push_back(candidates[k].box);
    offsets.push_back(candidates[k].reg);
  }
  if (boxes.empty()) return {};
  // Each kept candidate's offsets travel in step with its box into bbreg.
  boxes = analysis::rerec(analysis::bbreg(boxes, offsets));

  std::vector<int> rows;
  // crops_of may drop boxes, so the refine batch rows follow the trimmed list.
  cv::Mat crops = crops_of(image, boxes, 24);
  if (boxes.empty()) return {};
  auto refined = networks.refine(crops);
  boxes = scored(boxes, refined[0], 0.7, rows);
  // reg row j goes with the kept boxes[j], not with the refine row of that index.
  cv::Mat reg = rows_of(refined[1], rows);
  const auto chosen = analysis::nms(boxes, 0.7, "Union");
  boxes = pick(boxes, chosen);
  // chosen indexes the scored boxes, so the same indices pick their rows out of reg.
  std::vector<int> chosen_rows(chosen.begin(), chosen.end());
  if (boxes.empty()) return {};
  boxes = analysis::rerec(analysis::bbreg(boxes, rows_of(reg, chosen_rows)));

  crops = crops_of(image, boxes, 48);
  if (boxes.empty()) return {};
  auto output = networks.output(crops);
  // The output stage's landmarks, output[2], are not used here.
  boxes = scored(boxes, output[0], 0.7, rows);
  if (boxes.empty()) return {};
  boxes = analysis::bbreg(boxes, rows_of(output[1], rows));
  // The last NMS uses the Min overlap measure rather than Union.
  return pick(boxes, analysis::nms(boxes, 0.7, "Min"));
}

}  // namespace quorvane::networks
