#pragma once

// Runs frozen TensorFlow graphs by tensor name, the way the workers use a
// TensorFlow session: feed named inputs, fetch named outputs ("node:0").
// OpenCV's dnn module does the work; callers never see it, so a scripted
// fake can stand in for the whole layer in tests.
//
// Arrays of four dimensions are batch x rows x columns x channels (NHWC) on
// both sides of run(); other arrays pass as they are. Values are fed and
// fetched as 32-bit floats. A session belongs to the thread that opened it.

#include <filesystem>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::analysis {

// A graph that cannot be read, loaded or run; the text names the file and
// the node or tensor concerned.
class GraphError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Input arrays of one run, by tensor name.
using TensorFeeds = std::vector<std::pair<std::string, cv::Mat>>;

class GraphSession {
 public:
  virtual ~GraphSession() = default;

  // Computes the fetched tensors from the fed ones and returns one array per
  // fetch, in the order of `fetches`. Throws GraphError.
  virtual std::vector<cv::Mat> run(const TensorFeeds& feeds,
                                   const std::vector<std::string>& fetches) = 0;

  // Whether the graph holds the tensor, so a wrong name can fail at start-up.
  virtual bool has_tensor(std::string_view name) const = 0;
};

// Reads a frozen GraphDef file. Throws GraphError when the file cannot be read
// or is not a graph definition. The networks inside are loaded at their first run.
std::unique_ptr<GraphSession> open_graph_session(const std::filesystem::path& file);

}  // namespace quorvane::analysis
