#pragma once

// A plain three-stage cascade over one detection image, run either on the
// converted mpm.dat through OpenCV or on the published models in double
// precision, so the two can be compared on real photos. The stages use the
// service's box helpers; thresholds are the cascade's usual 0.6, 0.7, 0.7.

#include <memory>
#include <opencv2/core/mat.hpp>
#include <utility>
#include <vector>

#include "analysis/box.h"
#include "networks/default_networks.h"

namespace quorvane::networks {

class CascadeNetworks {
 public:
  virtual ~CascadeNetworks() = default;
  // Per pyramid scale: face scores (1 x I x J, CV_32F) and box offsets
  // (1 x I x J x 4, CV_32F), x the first map index. `image` is 8-bit RGB.
  virtual std::vector<std::pair<cv::Mat, cv::Mat>> candidate(const cv::Mat& image) = 0;
  // `crops`: B x 24 x 24 x 3 (or 48), transposed and normalised, CV_64F.
  // Returns the scores (B x 2), offsets (B x 4) and, from the output stage,
  // landmarks (B x 10).
  virtual std::vector<cv::Mat> refine(const cv::Mat& crops) = 0;
  virtual std::vector<cv::Mat> output(const cv::Mat& crops) = 0;
};

std::unique_ptr<CascadeNetworks> converted_cascade(const std::filesystem::path& graph_file);
std::unique_ptr<CascadeNetworks> reference_cascade(const SourceModels& models,
                                                   const DetectionSize& size);

// The faces in `image` (of `size`), best first.
analysis::Boxes detect_faces(const cv::Mat& image, const DetectionSize& size,
                             CascadeNetworks& networks);

}  // namespace quorvane::networks
