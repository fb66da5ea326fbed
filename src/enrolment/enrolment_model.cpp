/*
 * Reads the combined graph's settings from its model dictionary and manages the single analysis
 * session opened on that graph. The constructor validates and copies the graph file name, the
 * smallest face size and the node names, turning each node name into a tensor name. open builds a
 * session through the supplied opener and checks all twenty tensor names against it before keeping
 * it. sess() is the only way to reach the session and refuses when open was never called or
 * failed, so callers must open the model before running any image.
 */
#include "enrolment/enrolment_model.h"

#include <stdexcept>

#include "pipeline/model_keys.h"

namespace quorvane::enrolment {

namespace {

// Throws std::invalid_argument naming the key when d is not an object or lacks the key.
const runtime::Value& entry(const runtime::Value& d, const char* key) {
  if (!d.is_object() || !d.contains(key))
    throw std::invalid_argument(std::string("the combined graph's model dictionary lacks \"") +
                                key + "\"");
  return d.at(key);
}

std::string text(const runtime::Value& d, const char* key) {
  const runtime::Value& v = entry(d, key);
  if (!v.is_string())
    throw std::invalid_argument(std::string("the combined graph's model entry \"") + key +
                                "\" is not a text");
  return v.get<std::string>();
}

// Appends ":0", so a node name x becomes the tensor name x:0.
std::string tensor(const runtime::Value& d, const char* key) {
  return text(d, key) + ":0";
}

}  // namespace

EnrolmentModel::EnrolmentModel(const runtime::Value& d) {
  graph_file_ = text(d, pipeline::model_key::graph_file);
  // The smallest face size must be stored as an integer; any other number or kind is rejected with
  // the key named.
  const runtime::Value& min_face = entry(d, pipeline::model_key::min_face);
  if (!min_face.is_number_integer())
    throw std::invalid_argument(std::string("the combined graph's model entry \"") +
                                pipeline::model_key::min_face + "\" is not an integer");
  min_face_ = min_face.get<int>();
  // The readers fetch every node name through tensor_of, so the first missing or non-text name
  // throws with its key named.
  const auto tensor_of = [&d](const char* key) { return tensor(d, key); };
  const pipeline::CascadeNodeNames cascade = pipeline::read_cascade_node_names(tensor_of);
  const pipeline::EmbeddingNodeNames embedding = pipeline::read_embedding_node_names(tensor_of);
  auto& t = tensors_;
  t.ref_brain_input_normed_RBG_BXYC_images_pNet = cascade.pnet_input;
  t.ref_brain_input_normed_24x24_RBG_BXYC_images_rNet = cascade.rnet_input;
  t.ref_brain_input_normed_48x48_RBG_BXYC_images_oNet = cascade.onet_input;
  t.ref_brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet = cascade.mnet_input;
  t.ref_brain_bbox_conf_coor_from_pNet = {cascade.pnet_conf_prefix, cascade.pnet_coor_prefix};
  t.ref_brain_bbox_conf_coor_from_rNet = {cascade.rnet_conf, cascade.rnet_coor};
  t.ref_brain_bbox_conf_coor_landmarks_from_oNet = {cascade.onet_conf, cascade.onet_coor,
                                                    cascade.onet_landmarks};
  t.ref_brain_bbox_conf_from_mNet = cascade.mnet_conf;
  t.ref_brain_input_normed_RBG_BYXC_images_heavy_fnet = embedding.heavy_fnet_input;
  t.ref_brain_input_normed_RBG_BYXC_images_lite_fnet = embedding.lite_fnet_input;
  t.ref_brain_input_normed_RBG_BYXC_images_heavy_enet = embedding.heavy_enet_input;
  t.ref_brain_input_normed_RBG_BYXC_images_lite_enet = embedding.lite_enet_input;
  t.ref_normalised_embeddings_heavy_fnet = embedding.heavy_fnet_output;
  t.ref_normalised_embeddings_lite_fnet = embedding.lite_fnet_output;
  t.ref_normalised_embeddings_heavy_enet = embedding.heavy_enet_output;
  t.ref_normalised_embeddings_lite_enet = embedding.lite_enet_output;
}

void EnrolmentModel::open(const GraphOpener& open_graph) {
  // The old session is dropped first, so if opening or checking throws, the model is left closed
  // rather than keeping the previous session.
  sess_.reset();
  // The new session stays in a local until every name has passed the check; only then does it
  // replace sess_.
  std::unique_ptr<analysis::GraphSession> session = open_graph(graph_file_);
  const auto& t = tensors_;
  // Handle order: inputs, cascade outputs, mouth, embeddings.
  const std::string* names[] = {
      &t.ref_brain_input_normed_RBG_BXYC_images_pNet,
      &t.ref_brain_input_normed_24x24_RBG_BXYC_images_rNet,
      &t.ref_brain_input_normed_48x48_RBG_BXYC_images_oNet,
      &t.ref_brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet,
      &t.ref_brain_input_normed_RBG_BYXC_images_heavy_enet,
      &t.ref_brain_input_normed_RBG_BYXC_images_heavy_fnet,
      &t.ref_brain_input_normed_RBG_BYXC_images_lite_enet,
      &t.ref_brain_input_normed_RBG_BYXC_images_lite_fnet,
      &t.ref_brain_bbox_conf_coor_from_pNet[0],
      &t.ref_brain_bbox_conf_coor_from_pNet[1],
      &t.ref_brain_bbox_conf_coor_from_rNet[0],
      &t.ref_brain_bbox_conf_coor_from_rNet[1],
      &t.ref_brain_bbox_conf_coor_landmarks_from_oNet[0],
      &t.ref_brain_bbox_conf_coor_landmarks_from_oNet[1],
      &t.ref_brain_bbox_conf_coor_landmarks_from_oNet[2],
      &t.ref_brain_bbox_conf_from_mNet,
      &t.ref_normalised_embeddings_heavy_enet,
      &t.ref_normalised_embeddings_heavy_fnet,
      &t.ref_normalised_embeddings_lite_enet,
      &t.ref_normalised_embeddings_lite_fnet,
  };
  // The check stops at the first tensor the graph lacks, and the error names that tensor.
  for (const std::string* name : names)
    if (!session->has_tensor(*name))
      throw analysis::GraphError("the combined graph " + graph_file_ + " has no tensor " + *name);
  sess_ = std::move(session);
}

// A const method that still returns a non-const session, so runs can go through a const reference
// to the model.
analysis::GraphSession& EnrolmentModel::sess() const {
  if (!sess_) throw std::logic_error("the combined graph is not open");
  return *sess_;
}

}  // namespace quorvane::enrolment
