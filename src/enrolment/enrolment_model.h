#pragma once

// The combined detection-and-embedding graph of the batch enrolment (pmef.dat):
// its file, the candidate stage's smallest face and its twenty tensor names,
// read from the graph's model dictionary, and the one session every ID of a
// batch runs in. The names are all checked against the graph before any run,
// so a graph that lacks one fails the batch before an image is touched.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "analysis/graph_session.h"
#include "runtime/settings_store.h"

namespace quorvane::enrolment {

// Tensor names ("node:0"), grouped as the networks are fed and fetched.
struct EnrolmentTensors {
  std::string ref_brain_input_normed_RBG_BXYC_images_pNet;
  std::string ref_brain_input_normed_24x24_RBG_BXYC_images_rNet;
  std::string ref_brain_input_normed_48x48_RBG_BXYC_images_oNet;
  std::string ref_brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet;
  std::string ref_brain_input_normed_RBG_BYXC_images_heavy_enet;
  std::string ref_brain_input_normed_RBG_BYXC_images_heavy_fnet;
  std::string ref_brain_input_normed_RBG_BYXC_images_lite_enet;
  std::string ref_brain_input_normed_RBG_BYXC_images_lite_fnet;
  std::array<std::string, 2> ref_brain_bbox_conf_coor_from_pNet;  // confidence, box
  std::array<std::string, 2> ref_brain_bbox_conf_coor_from_rNet;  // confidence, box
  // confidence, box, landmarks
  std::array<std::string, 3> ref_brain_bbox_conf_coor_landmarks_from_oNet;
  std::string ref_brain_bbox_conf_from_mNet;
  std::string ref_normalised_embeddings_heavy_enet;
  std::string ref_normalised_embeddings_heavy_fnet;
  std::string ref_normalised_embeddings_lite_enet;
  std::string ref_normalised_embeddings_lite_fnet;
};

using GraphOpener =
    std::function<std::unique_ptr<analysis::GraphSession>(const std::filesystem::path&)>;

class EnrolmentModel {
 public:
  // Reads "jpjea", "yoszn" and the twenty node names, appending ":0" to each.
  // Throws std::invalid_argument naming the key that is missing or of the
  // wrong kind; nothing else is looked at.
  explicit EnrolmentModel(const runtime::Value& DEC_g_PROMEF_settings_dict);

  // Opens the graph file through `open_graph` and checks every tensor name
  // against it. Throws analysis::GraphError (naming the first tensor the
  // graph lacks) and whatever `open_graph` throws; the model is then closed.
  void open(const GraphOpener& open_graph);
  void close() { sess_.reset(); }
  bool is_open() const { return sess_ != nullptr; }

  // The open session. Throws std::logic_error when the model is not open.
  analysis::GraphSession& sess() const;

  const std::string& const_freezed_PROMEF_model_file_pathname() const { return graph_file_; }
  int const_pnet_min_face_dim() const { return min_face_; }
  const EnrolmentTensors& tensors() const { return tensors_; }

 private:
  std::string graph_file_;
  int min_face_ = 0;
  EnrolmentTensors tensors_;
  std::unique_ptr<analysis::GraphSession> sess_;
};

}  // namespace quorvane::enrolment
