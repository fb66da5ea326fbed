/*
 * Adapts a caller-owned graph session to the detection cascade's stage interface. Each stage
 * method feeds its input under the caller's tensor name, fetches the named outputs and checks
 * their shapes before handing them on. The candidate stage returns its maps level by level as
 * fetched. The refine and output stages reshape flat outputs into one row per batch image. Shape
 * mismatches become analysis::GraphError naming the tensors and the actual shape. The session is
 * held by reference, so it must outlive the returned object.
 */
#include "enrolment/session_cascade.h"

#include <stdexcept>
#include <utility>

namespace quorvane::enrolment {

namespace {

// Dimensions are joined with " x ", so a 1 x 12 x 12 x 2 map reads "1 x 12 x 12 x 2". A matrix
// with no dimensions reads "nothing", so an error message never shows an empty shape.
std::string shape_text(const cv::Mat& m) {
  std::string text;
  for (int i = 0; i < m.dims; ++i) text += (i ? " x " : "") + std::to_string(m.size[i]);
  return text.empty() ? "nothing" : text;
}

// A network output as rows x columns of floats.
cv::Mat as_rows(const cv::Mat& out, int rows, int columns, const std::string& tensor) {
  // Only the element count and depth are checked, not the layout. With 5 rows of 2 columns, an
  // output shaped 10 x 1 or 1 x 10 passes as well as one shaped 5 x 2.
  if (out.total() != static_cast<std::size_t>(rows) * columns || out.depth() != CV_32F)
    throw analysis::GraphError("output \"" + tensor + "\" has the shape " + shape_text(out) +
                               ", not " + std::to_string(rows) + " x " + std::to_string(columns));
  // reshape needs continuous data, so a non-continuous output is copied first. reshape(1, rows)
  // then gives a single-channel rows x columns matrix: 10 floats with rows 5 become 5 x 2.
  const cv::Mat flat = out.isContinuous() ? out : out.clone();
  return flat.reshape(1, rows);
}

class SessionCascade final : public detection::CascadeNets {
 public:
  SessionCascade(analysis::GraphSession& sess, SessionCascadeTensors tensors)
      : sess_(sess), t_(std::move(tensors)) {}

  std::vector<detection::CandidateMaps> candidate_maps(const cv::Mat& image) override {
    std::vector<std::string> fetches;
    // Fetches go conf, coords, conf, coords and so on, so outputs i and i + 1 below form level i /
    // 2.
    for (const auto& [conf, coor] : t_.pnet_outputs) {
      fetches.push_back(conf);
      fetches.push_back(coor);
    }
    const auto out = sess_.run({{t_.pnet_input, image}}, fetches);
    std::vector<detection::CandidateMaps> levels;
    // The i + 1 bound stops before an unpaired trailing output, so an odd output count drops the
    // last one.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
      const cv::Mat& conf = out[i];
      const cv::Mat& coords = out[i + 1];
      // Both maps must be 4-D floats on the same first three dimensions. The last dimension must
      // be at least 2 for confidences and exactly 4 for regressions.
      if (conf.dims != 4 || coords.dims != 4 || conf.size[3] < 2 || coords.size[3] != 4 ||
          conf.size[0] != coords.size[0] || conf.size[1] != coords.size[1] ||
          conf.size[2] != coords.size[2] || conf.depth() != CV_32F || coords.depth() != CV_32F)
        throw analysis::GraphError("candidate maps \"" + fetches[i] + "\" and \"" + fetches[i + 1] +
                                   "\" have the shapes " + shape_text(conf) + " and " +
                                   shape_text(coords));
      levels.push_back({conf, coords});
    }
    return levels;
  }

  detection::RefineResult refine(const cv::Mat& batch) override {
    const auto out = sess_.run({{t_.rnet_input, batch}}, {t_.rnet_outputs[0], t_.rnet_outputs[1]});
    // batch.size[0] is the number of images fed, so each output must hold exactly that many rows.
    const int rows = batch.size[0];
    return {as_rows(out.at(0), rows, 2, t_.rnet_outputs[0]),
            as_rows(out.at(1), rows, 4, t_.rnet_outputs[1])};
  }

  detection::OutputResult output(const cv::Mat& batch) override {
    const auto out = sess_.run({{t_.onet_input, batch}},
                               {t_.onet_outputs[0], t_.onet_outputs[1], t_.onet_outputs[2]});
    const int rows = batch.size[0];
    return {as_rows(out.at(0), rows, 2, t_.onet_outputs[0]),
            as_rows(out.at(1), rows, 4, t_.onet_outputs[1]),
            as_rows(out.at(2), rows, 10, t_.onet_outputs[2])};
  }

  cv::Mat mouth(const cv::Mat&) override {
    throw std::logic_error("the reference cascades name no mouth network");
  }

 private:
  analysis::GraphSession& sess_;
  SessionCascadeTensors t_;
};

}  // namespace

std::unique_ptr<detection::CascadeNets> session_cascade(analysis::GraphSession& sess,
                                                        SessionCascadeTensors tensors) {
  return std::make_unique<SessionCascade>(sess, std::move(tensors));
}

}  // namespace quorvane::enrolment
