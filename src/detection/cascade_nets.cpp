/*
 * Runs a four-network detection cascade through one graph session. Construction lists every input
 * and output tensor the networks need and throws GraphError if the graph lacks any of them. It
 * then runs each network once on zero input, so a graph whose outputs have the wrong shapes fails
 * when it is opened. Each method feeds one input tensor, fetches its outputs and checks their
 * shapes, so callers receive float rows or per-level maps of known layout.
 */
#include "detection/cascade_nets.h"

#include <opencv2/core.hpp>
#include <utility>

namespace quorvane::detection {

namespace {

// Names a node's first output tensor.
std::string tensor(const std::string& node) {
  return node + ":0";
}

// Used in error messages, e.g. "1 x 12 x 12 x 2"; an empty Mat prints "nothing".
std::string shape_text(const cv::Mat& m) {
  std::string text;
  for (int i = 0; i < m.dims; ++i) text += (i ? " x " : "") + std::to_string(m.size[i]);
  return text.empty() ? "nothing" : text;
}

cv::Mat zeros(std::initializer_list<int> sizes, int type) {
  const std::vector<int> dims(sizes);
  return cv::Mat(static_cast<int>(dims.size()), dims.data(), type, cv::Scalar(0));
}

class GraphCascade final : public CascadeNets {
 public:
  GraphCascade(std::unique_ptr<analysis::GraphSession> session, CascadeTensorNames names,
               CascadeShape shape)
      : session_(std::move(session)), names_(std::move(names)), shape_(shape) {
    required_.push_back(tensor(names_.pnet_input));
    // Confidence and coordinate fetches alternate per scale, and candidate_maps pairs out[i] with
    // out[i + 1] in that order.
    for (int i = 0; i < shape_.num_scales; ++i) {
      pnet_fetches_.push_back(names_.pnet_conf_prefix + std::to_string(i) + ":0");
      pnet_fetches_.push_back(names_.pnet_coor_prefix + std::to_string(i) + ":0");
    }
    required_.insert(required_.end(), pnet_fetches_.begin(), pnet_fetches_.end());
    for (const auto* node : {&names_.rnet_input, &names_.rnet_conf, &names_.rnet_coor,
                             &names_.onet_input, &names_.onet_conf, &names_.onet_coor,
                             &names_.onet_landmarks, &names_.mnet_input, &names_.mnet_conf})
      required_.push_back(tensor(*node));
    // Every missing tensor is caught here, before any run.
    for (const auto& name : required_)
      if (!session_->has_tensor(name))
        throw analysis::GraphError("detection graph lacks the tensor \"" + name + "\"");
    // A GraphError from the warm-up propagates out of the constructor.
    warm_up();
  }

  std::vector<CandidateMaps> candidate_maps(const cv::Mat& image) override {
    std::vector<CandidateMaps> levels;
    // With num_scales of zero or less there is nothing to fetch, so the session is not run.
    if (pnet_fetches_.empty()) return levels;
    const auto out = session_->run({{tensor(names_.pnet_input), image}}, pnet_fetches_);
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
      const cv::Mat& conf = out[i];
      const cv::Mat& coords = out[i + 1];
      // For each level, confidence and coordinates must share the grid of axes 1 and 2, e.g. 1 x
      // 10 x 10 x 2 and 1 x 10 x 10 x 4.
      if (conf.dims != 4 || coords.dims != 4 || conf.size[3] != 2 || coords.size[3] != 4 ||
          conf.size[1] != coords.size[1] || conf.size[2] != coords.size[2])
        throw analysis::GraphError("candidate maps of level " + std::to_string(i / 2) +
                                   " have the shapes " + shape_text(conf) + " and " +
                                   shape_text(coords));
      levels.push_back({conf, coords});
    }
    return levels;
  }

  RefineResult refine(const cv::Mat& batch) override {
    const auto out = session_->run({{tensor(names_.rnet_input), batch}},
                                   {tensor(names_.rnet_conf), tensor(names_.rnet_coor)});
    // The batch's first axis counts the crops, and each output gets one row per crop.
    const int rows = batch.size[0];
    return {as_rows(out.at(0), rows, 2, names_.rnet_conf),
            as_rows(out.at(1), rows, 4, names_.rnet_coor)};
  }

  OutputResult output(const cv::Mat& batch) override {
    const auto out = session_->run(
        {{tensor(names_.onet_input), batch}},
        {tensor(names_.onet_conf), tensor(names_.onet_coor), tensor(names_.onet_landmarks)});
    const int rows = batch.size[0];
    return {as_rows(out.at(0), rows, 2, names_.onet_conf),
            as_rows(out.at(1), rows, 4, names_.onet_coor),
            as_rows(out.at(2), rows, 10, names_.onet_landmarks)};
  }

  cv::Mat mouth(const cv::Mat& batch) override {
    const auto out =
        session_->run({{tensor(names_.mnet_input), batch}}, {tensor(names_.mnet_conf)});
    return as_rows(out.at(0), batch.size[0], 2, names_.mnet_conf);
  }

 private:
  // Network outputs as rows x columns of floats; anything else is a bad graph.
  static cv::Mat as_rows(const cv::Mat& out, int rows, int columns, const std::string& node) {
    // Only the element count and the float depth are checked, so any layout with the right total
    // is accepted.
    if (out.total() != static_cast<std::size_t>(rows) * columns || out.depth() != CV_32F)
      throw analysis::GraphError("output \"" + node + ":0\" has the shape " + shape_text(out) +
                                 ", not " + std::to_string(rows) + " x " + std::to_string(columns));
    // reshape requires continuous data.
    cv::Mat flat = out.isContinuous() ? out : out.clone();
    // e.g. 5 crops with 4 coordinates become a 5 x 4 single-channel Mat.
    return flat.reshape(1, rows);
  }

  void warm_up() {
    // The first and fourth networks take 8-bit input sized by shape_; the second and third take
    // fixed 24 x 24 and 48 x 48 float64 batches.
    candidate_maps(zeros({1, shape_.pnet_height, shape_.pnet_width, 3}, CV_8U));
    refine(zeros({1, 24, 24, 3}, CV_64F));
    output(zeros({1, 48, 48, 3}, CV_64F));
    mouth(zeros({1, shape_.mnet_height, shape_.mnet_width, 3}, CV_8U));
  }

  std::unique_ptr<analysis::GraphSession> session_;
  CascadeTensorNames names_;
  CascadeShape shape_;
  std::vector<std::string> required_;
  std::vector<std::string> pnet_fetches_;
};

}  // namespace

std::unique_ptr<CascadeNets> open_cascade(std::unique_ptr<analysis::GraphSession> session,
                                          const CascadeTensorNames& names,
                                          const CascadeShape& shape) {
  return std::make_unique<GraphCascade>(std::move(session), names, shape);
}

std::unique_ptr<CascadeNets> open_cascade(const std::filesystem::path& file,
                                          const CascadeTensorNames& names,
                                          const CascadeShape& shape) {
  // Opens the graph from the file, then checks and warms it up as the overload above does.
  return open_cascade(analysis::open_graph_session(file), names, shape);
}

}  // namespace quorvane::detection
