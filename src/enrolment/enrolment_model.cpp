#include "enrolment/enrolment_model.h"

#include <stdexcept>

namespace quorvane::enrolment {

namespace {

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

std::string tensor(const runtime::Value& d, const char* key) {
  return text(d, key) + ":0";
}

}  // namespace

EnrolmentModel::EnrolmentModel(const runtime::Value& d) {
  graph_file_ = text(d, "jpjea");
  const runtime::Value& min_face = entry(d, "yoszn");
  if (!min_face.is_number_integer())
    throw std::invalid_argument("the combined graph's model entry \"yoszn\" is not an integer");
  min_face_ = min_face.get<int>();
  auto& t = tensors_;
  // Read in the dictionary's order; the handles group them by network.
  t.ref_brain_input_normed_RBG_BXYC_images_pNet = tensor(d, "inlfx");
  t.ref_brain_input_normed_24x24_RBG_BXYC_images_rNet = tensor(d, "zrspu");
  t.ref_brain_input_normed_48x48_RBG_BXYC_images_oNet = tensor(d, "pchmo");
  t.ref_brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet = tensor(d, "zaofb");
  t.ref_brain_bbox_conf_coor_from_pNet = {tensor(d, "mbkfy"), tensor(d, "okofd")};
  t.ref_brain_bbox_conf_coor_from_rNet = {tensor(d, "uztba"), tensor(d, "uaewj")};
  t.ref_brain_bbox_conf_coor_landmarks_from_oNet = {tensor(d, "toftm"), tensor(d, "glvkf"),
                                                    tensor(d, "gpecv")};
  t.ref_brain_bbox_conf_from_mNet = tensor(d, "vmzcv");
  t.ref_brain_input_normed_RBG_BYXC_images_heavy_fnet = tensor(d, "wrwgh");
  t.ref_brain_input_normed_RBG_BYXC_images_lite_fnet = tensor(d, "jqrsa");
  t.ref_brain_input_normed_RBG_BYXC_images_heavy_enet = tensor(d, "wcszk");
  t.ref_brain_input_normed_RBG_BYXC_images_lite_enet = tensor(d, "xkyhz");
  t.ref_normalised_embeddings_heavy_fnet = tensor(d, "azqqm");
  t.ref_normalised_embeddings_lite_fnet = tensor(d, "aafml");
  t.ref_normalised_embeddings_heavy_enet = tensor(d, "nctqj");
  t.ref_normalised_embeddings_lite_enet = tensor(d, "qdoie");
}

void EnrolmentModel::open(const GraphOpener& open_graph) {
  sess_.reset();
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
  for (const std::string* name : names)
    if (!session->has_tensor(*name))
      throw analysis::GraphError("the combined graph " + graph_file_ + " has no tensor " + *name);
  sess_ = std::move(session);
}

analysis::GraphSession& EnrolmentModel::sess() const {
  if (!sess_) throw std::logic_error("the combined graph is not open");
  return *sess_;
}

}  // namespace quorvane::enrolment
