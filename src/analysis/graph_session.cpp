#include "analysis/graph_session.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <sstream>
#include <vector>

#include "analysis/graph_def.h"
#include "analysis/graph_wire.h"

namespace quorvane::analysis {

namespace {

std::string in_quotes(std::string_view text) {
  // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
  return std::string("\"").append(text).append("\"");
}

// OpenCV's blobs are batch x channels x rows x columns; the graphs' tensors
// are batch x rows x columns x channels. These two are the only conversions.
// Each image of the batch is an interleaved image to split into planes or
// planes to merge into one: cv::transposeND moves one value at a time, and
// on the candidate network's inputs cost about a quarter of the network run.
constexpr int max_interleaved_channels = CV_CN_MAX;

cv::Mat nhwc_to_nchw(const cv::Mat& nhwc) {
  const int n = nhwc.size[0], h = nhwc.size[1], w = nhwc.size[2], c = nhwc.size[3];
  cv::Mat nchw;
  if (c > max_interleaved_channels) {
    cv::transposeND(nhwc, {0, 3, 1, 2}, nchw);
    return nchw;
  }
  const cv::Mat source = nhwc.isContinuous() ? nhwc : nhwc.clone();
  const int dims[] = {n, c, h, w};
  nchw.create(4, dims, source.depth());
  std::vector<cv::Mat> planes(static_cast<std::size_t>(c));
  for (int i = 0; i < n; ++i) {
    const cv::Mat image(h, w, CV_MAKETYPE(source.depth(), c), const_cast<uchar*>(source.ptr(i)));
    for (int k = 0; k < c; ++k) planes[k] = cv::Mat(h, w, source.depth(), nchw.ptr(i, k));
    cv::split(image, planes.data());
  }
  return nchw;
}

cv::Mat nchw_to_nhwc(const cv::Mat& nchw) {
  const int n = nchw.size[0], c = nchw.size[1], h = nchw.size[2], w = nchw.size[3];
  cv::Mat nhwc;
  if (c > max_interleaved_channels) {
    cv::transposeND(nchw, {0, 2, 3, 1}, nhwc);
    return nhwc;
  }
  const cv::Mat source = nchw.isContinuous() ? nchw : nchw.clone();
  const int dims[] = {n, h, w, c};
  nhwc.create(4, dims, source.depth());
  std::vector<cv::Mat> planes(static_cast<std::size_t>(c));
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < c; ++k)
      planes[k] = cv::Mat(h, w, source.depth(), const_cast<uchar*>(source.ptr(i, k)));
    cv::Mat image(h, w, CV_MAKETYPE(source.depth(), c), nhwc.ptr(i));
    cv::merge(planes, image);
  }
  return nhwc;
}

// OpenCV's TensorFlow import refills one table shared by every import, and
// creates its layer registry on first use, without a lock: two workers loading
// networks at once could corrupt the table.
std::mutex network_import_mutex;

std::string tensor_shape_text(const cv::Mat& m) {
  if (m.empty()) return "an empty array";
  std::ostringstream out;
  for (int i = 0; i < m.dims; ++i) out << (i ? " x " : "") << m.size[i];
  if (m.channels() > 1) out << " (" << m.channels() << " interleaved channels)";
  return out.str();
}

// One loaded part of the graph: the nodes that the fetches of one run need.
struct Part {
  cv::dnn::Net net;
  std::vector<std::string> placeholders;  // node names, each fed on every run
  std::vector<std::string> layers;        // distinct OpenCV layers to forward
  std::vector<std::size_t> fetch_layer;   // per fetch, its index in `layers`
};

class FrozenGraphSession final : public GraphSession {
 public:
  FrozenGraphSession(std::filesystem::path file, GraphDefinition graph)
      : file_(std::move(file)), graph_(std::move(graph)) {}

  std::vector<cv::Mat> run(const TensorFeeds& feeds,
                           const std::vector<std::string>& fetches) override;
  bool has_tensor(std::string_view name) const override;

 private:
  [[noreturn]] void fail(const std::string& text) const {
    throw GraphError("graph file " + in_quotes(file_.string()) + ": " + text);
  }
  const GraphNode& fetched_node(const std::string& fetch) const;
  std::unique_ptr<Part> load_part(const std::vector<std::string>& fetches) const;
  std::string resolve_layer(const cv::dnn::Net& net, const std::string& fetch) const;
  void check_layers(cv::dnn::Net& net) const;
  const cv::Mat* find_feed(const TensorFeeds& feeds, const std::string& node) const;

  std::filesystem::path file_;
  GraphDefinition graph_;
  std::map<std::string, std::unique_ptr<Part>> parts_;  // by fetch list
};

bool FrozenGraphSession::has_tensor(std::string_view name) const {
  const TensorName tensor = parse_tensor_name(name);
  // Every operation the graphs use has a single output.
  return !tensor.control && tensor.output == 0 && graph_.find(tensor.node) != nullptr;
}

const GraphNode& FrozenGraphSession::fetched_node(const std::string& fetch) const {
  const TensorName tensor = parse_tensor_name(fetch);
  const GraphNode* node = tensor.control ? nullptr : graph_.find(tensor.node);
  if (!node) fail("no tensor " + in_quotes(fetch) + " (no node " + in_quotes(tensor.node) + ")");
  if (tensor.output != 0)
    fail("tensor " + in_quotes(fetch) + ": only output 0 of a node can be fetched");
  return *node;
}

// The layer whose output is the fetched value. OpenCV's import drops Identity
// nodes and folds some operations into the one before (a BiasAdd into its
// convolution or product), so a node without a layer of its own is followed
// to its first input until one is found.
std::string FrozenGraphSession::resolve_layer(const cv::dnn::Net& net,
                                              const std::string& fetch) const {
  const GraphNode* node = &fetched_node(fetch);
  for (std::size_t hops = 0; hops <= graph_.nodes().size(); ++hops) {
    if (node->op == "Placeholder" || node->op == "Const")
      fail("tensor " + in_quotes(fetch) + " is not computed by the network (node " +
           in_quotes(node->name) + " is a " + node->op + ")");
    if (net.getLayerId(node->name) >= 0) return node->name;
    const auto input = std::find_if(node->inputs.begin(), node->inputs.end(),
                                    [](const std::string& i) { return !i.starts_with('^'); });
    const GraphNode* next =
        input == node->inputs.end() ? nullptr : graph_.find(parse_tensor_name(*input).node);
    if (!next) break;
    node = next;
  }
  fail("tensor " + in_quotes(fetch) + " has no counterpart in the loaded network (node " +
       in_quotes(node->name) + ", operation " + node->op + ")");
}

// OpenCV creates a layer only when the network first runs, and an operation it
// does not know surfaces then; creating every layer now names the node at load.
void FrozenGraphSession::check_layers(cv::dnn::Net& net) const {
  for (const auto& name : net.getLayerNames()) {
    try {
      net.getLayer(name);
    } catch (const cv::Exception& e) {
      const GraphNode* node = graph_.find(name);
      fail("node " + in_quotes(name) + (node ? " (operation " + node->op + ")" : std::string()) +
           " cannot be loaded: " + e.err);
    }
  }
}

std::unique_ptr<Part> FrozenGraphSession::load_part(const std::vector<std::string>& fetches) const {
  std::vector<std::string> roots;
  for (const auto& fetch : fetches) roots.push_back(fetched_node(fetch).name);
  const std::vector<std::size_t> indexes = graph_.value_ancestors(roots);

  auto part = std::make_unique<Part>();
  for (std::size_t i : indexes) {
    const GraphNode& node = graph_.nodes()[i];
    for (const auto& input : node.inputs)
      if (!input.starts_with('^') && !graph_.find(parse_tensor_name(input).node))
        fail("node " + in_quotes(node.name) + " reads " + in_quotes(input) +
             ", which the graph lacks");
    if (node.op == "Placeholder") part->placeholders.push_back(node.name);
  }

  const std::string bytes = graph_.serialize(indexes);
  const std::lock_guard lock(network_import_mutex);
  try {
    part->net = cv::dnn::readNetFromTensorflow(bytes.data(), bytes.size());
  } catch (const cv::Exception& e) {
    fail("cannot load the network of " + in_quotes(fetches.front()) + ": " + e.err);
  }
  check_layers(part->net);
  part->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  part->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);

  for (const auto& fetch : fetches) {
    const std::string layer = resolve_layer(part->net, fetch);
    const auto found = std::find(part->layers.begin(), part->layers.end(), layer);
    part->fetch_layer.push_back(static_cast<std::size_t>(found - part->layers.begin()));
    if (found == part->layers.end()) part->layers.push_back(layer);
  }
  return part;
}

const cv::Mat* FrozenGraphSession::find_feed(const TensorFeeds& feeds,
                                             const std::string& node) const {
  for (const auto& [name, value] : feeds) {
    const TensorName tensor = parse_tensor_name(name);
    if (tensor.node == node && tensor.output == 0 && !tensor.control) return &value;
  }
  return nullptr;
}

std::vector<cv::Mat> FrozenGraphSession::run(const TensorFeeds& feeds,
                                             const std::vector<std::string>& fetches) {
  if (fetches.empty()) return {};
  for (const auto& [name, value] : feeds) {
    const TensorName tensor = parse_tensor_name(name);
    const GraphNode* node = tensor.control ? nullptr : graph_.find(tensor.node);
    if (!node) fail("cannot feed " + in_quotes(name) + ": no such node");
    // Feeding replaces a computed value in TensorFlow; the loaded networks
    // compute everything they hold, so only inputs can be fed.
    if (node->op != "Placeholder" || tensor.output != 0)
      fail("cannot feed " + in_quotes(name) + ": it is not a placeholder");
  }

  std::string key;
  for (const auto& fetch : fetches) key += fetch + '\n';
  auto& slot = parts_[key];
  if (!slot) slot = load_part(fetches);
  Part& part = *slot;

  for (const auto& placeholder : part.placeholders) {
    const cv::Mat* value = find_feed(feeds, placeholder);
    if (!value)
      fail("no value fed for " + in_quotes(placeholder + ":0") + ", which " +
           in_quotes(fetches.front()) + " needs");
    if (value->empty() || value->channels() != 1)
      fail("value fed for " + in_quotes(placeholder + ":0") +
           " must be a non-empty single-channel array, not " + tensor_shape_text(*value));
    cv::Mat blob;
    value->convertTo(blob, CV_32F);
    if (blob.dims == 4) blob = nhwc_to_nchw(blob);
    part.net.setInput(blob, placeholder);
  }

  std::vector<cv::Mat> outputs;
  try {
    part.net.forward(outputs, part.layers);
  } catch (const cv::Exception& e) {
    fail("running " + in_quotes(fetches.front()) + " failed: " + e.err);
  }

  std::vector<cv::Mat> results;
  for (std::size_t layer : part.fetch_layer) {
    const cv::Mat& out = outputs.at(layer);
    results.push_back(out.dims == 4 ? nchw_to_nhwc(out) : out.clone());
  }
  return results;
}

}  // namespace

std::unique_ptr<GraphSession> open_graph_session(const std::filesystem::path& file) {
  const std::string name = in_quotes(file.string());
  std::error_code ignored;
  if (std::filesystem::is_directory(file, ignored))
    throw GraphError("graph file " + name + " is a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw GraphError("graph file " + name + " cannot be opened");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw GraphError("graph file " + name + " cannot be read");
  try {
    return std::make_unique<FrozenGraphSession>(file, GraphDefinition::parse(bytes));
  } catch (const wire::FormatError& e) {
    throw GraphError("graph file " + name + " is not a graph definition: " + e.what());
  }
}

}  // namespace quorvane::analysis
