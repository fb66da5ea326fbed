#pragma once

// The four networks of a detection graph behind one small interface: the
// candidate maps of every pyramid level, and the refine, output and mouth
// networks on a batch. The stages talk to this interface only, so they can be
// tested against a scripted stand-in; the graph version hides the session.

#include <filesystem>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "analysis/graph_session.h"
#include "pipeline/model_keys.h"

namespace quorvane::detection {

// One pyramid level of the candidate network, as the graph returns it
// (single-precision NHWC): scores 1 x M x N x 2, offsets 1 x M x N x 4. The
// first map index runs along the image width.
struct CandidateMaps {
  cv::Mat conf;
  cv::Mat coords;
};

// Refine network on B crops: scores B x 2 (column 1 the face score), offsets B x 4.
struct RefineResult {
  cv::Mat conf;
  cv::Mat coords;
};

// Output network on B crops: as RefineResult plus B x 10 landmark fractions.
struct OutputResult {
  cv::Mat conf;
  cv::Mat coords;
  cv::Mat landmarks;
};

class CascadeNets {
 public:
  virtual ~CascadeNets() = default;
  // `image` is the 1 x H x W x 3 feed of one image; one entry per level.
  virtual std::vector<CandidateMaps> candidate_maps(const cv::Mat& image) = 0;
  // `batch` is B x 24 x 24 x 3 (refine) or B x 48 x 48 x 3 (output) of
  // normalised, transposed crops.
  virtual RefineResult refine(const cv::Mat& batch) = 0;
  virtual OutputResult output(const cv::Mat& batch) = 0;
  // `batch` is B x rows x columns x 3 of raw 8-bit mouth crops; B x 2 scores.
  virtual cv::Mat mouth(const cv::Mat& batch) = 0;
};

using CascadeTensorNames = pipeline::CascadeNodeNames;

// What a graph must accept: the candidate input size, the number of levels
// and the mouth crop size.
struct CascadeShape {
  int pnet_width = 0;
  int pnet_height = 0;
  int num_scales = 0;
  int mnet_height = 24;
  int mnet_width = 24;
};

// Opens the graph file, checks that every tensor the stages use is in it and
// runs each network once on a blank input, so a bad graph fails here and not
// at the first frame. Throws analysis::GraphError.
std::unique_ptr<CascadeNets> open_cascade(const std::filesystem::path& file,
                                          const CascadeTensorNames& names,
                                          const CascadeShape& shape);

// The same over an open session (which it takes over).
std::unique_ptr<CascadeNets> open_cascade(std::unique_ptr<analysis::GraphSession> session,
                                          const CascadeTensorNames& names,
                                          const CascadeShape& shape);

}  // namespace quorvane::detection
