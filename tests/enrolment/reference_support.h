#pragma once

// What the reference-image tests share: the stand-in combined graph written
// once, settings naming its tensors, scenes of bright squares (the stand-in
// networks' faces) and a session that records the order of its runs.

#include <filesystem>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "analysis/graph_session.h"
#include "quorvane/reference_embedding.h"

namespace quorvane::testing {

// The stand-in pmef.dat, written on first use into a folder of its own.
const std::filesystem::path& combined_graph_file();

// One session on it, opened on first use and kept for the test program.
analysis::GraphSession& combined_session();

// The tensors of the stand-in combined graph, and the settings naming them.
FlexibleCascadeTensors combined_cascade_tensors();
ReferenceEmbeddingSettings combined_settings();

// The bright square the stand-in networks see as the face of cell (i, j) of
// the pyramid level at `scale`: the middle two thirds of the cell's box.
cv::Rect face_square(double scale, int i, int j);

// A dark 8-bit three-channel image with filled squares of `colour` (in the
// image's own channel order).
cv::Mat squares(cv::Size size, const std::vector<cv::Rect>& rects,
                cv::Scalar colour = cv::Scalar::all(255));

// Forwards to a session and keeps the first fetch of every run.
class RecordingSession final : public analysis::GraphSession {
 public:
  explicit RecordingSession(analysis::GraphSession& inner) : inner_(inner) {}
  std::vector<cv::Mat> run(const analysis::TensorFeeds& feeds,
                           const std::vector<std::string>& fetches) override {
    runs.push_back(fetches.empty() ? std::string() : fetches.front());
    return inner_.run(feeds, fetches);
  }
  bool has_tensor(std::string_view name) const override { return inner_.has_tensor(name); }

  std::vector<std::string> runs;

 private:
  analysis::GraphSession& inner_;
};

}  // namespace quorvane::testing
