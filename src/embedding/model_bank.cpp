/*
 * Builds the embedding models from the settings and runs them. read_ef_model_dictionary turns the
 * settings entries into crop sizes, margins and per-network tensor names. ModelBank then opens one
 * graph session on the named file, refuses it unless every network's input and output tensors
 * exist, and warms each network up before the first real batch. run feeds a batch to one network's
 * tensors with the bank's decode key.
 */
#include "embedding/model_bank.h"

#include "pipeline/model_keys.h"

namespace quorvane::embedding {

namespace {

// Settings hold node names; the session is queried with ":0" appended.
std::string tensor(const runtime::Value& d, const char* key) {
  return d.at(key).get<std::string>() + ":0";
}

}  // namespace

EFModelDictionary read_ef_model_dictionary(const runtime::Value& d) {
  EFModelDictionary m;
  // at() throws for a missing key, and get<T>() throws for a value of another type, so one bad
  // entry fails the whole read.
  m.const_model_file_pathname = d.at(pipeline::model_key::graph_file).get<std::string>();
  // The two readers let read_crop_entries pull integer sizes and fractional margins from the same
  // dictionary.
  const pipeline::CropEntries crop =
      pipeline::read_crop_entries([&d](const char* key) { return d.at(key).get<int>(); },
                                  [&d](const char* key) { return d.at(key).get<double>(); });
  m.const_fullface_in_img_width = crop.fullface_width;
  m.const_fullface_in_img_height = crop.fullface_height;
  m.const_fullface_top_margin_ratio = crop.fullface_top_margin;
  m.const_fullface_btm_margin_ratio = crop.fullface_btm_margin;
  m.const_fullface_sides_margin_ratio = crop.fullface_sides_margin;
  m.const_eyesonly_in_img_width = crop.eyesonly_width;
  m.const_eyesonly_in_img_height = crop.eyesonly_height;
  m.const_eyesonly_top_margin_ratio = crop.eyesonly_top_margin;
  m.const_eyesonly_btm_margin_ratio = crop.eyesonly_btm_margin;
  m.const_eyesonly_sides_margin_ratio = crop.eyesonly_sides_margin;
  m.const_eyesonly_margin_ratio_for_rotated_img = crop.eyesonly_rotated_margin;
  m.const_eyesonly_btm_portion_ratio_for_rotated_img = crop.eyesonly_rotated_btm_portion;
  const pipeline::EmbeddingNodeNames nodes =
      pipeline::read_embedding_node_names([&d](const char* key) { return tensor(d, key); });
  auto& in = m.input_tensor_name;
  auto& out = m.output_tensor_name;
  in[index_of(Network::heavy_fnet)] = nodes.heavy_fnet_input;
  in[index_of(Network::lite_fnet)] = nodes.lite_fnet_input;
  in[index_of(Network::heavy_enet)] = nodes.heavy_enet_input;
  in[index_of(Network::lite_enet)] = nodes.lite_enet_input;
  out[index_of(Network::heavy_fnet)] = nodes.heavy_fnet_output;
  out[index_of(Network::lite_fnet)] = nodes.lite_fnet_output;
  out[index_of(Network::heavy_enet)] = nodes.heavy_enet_output;
  out[index_of(Network::lite_enet)] = nodes.lite_enet_output;
  return m;
}

// dictionary_ is declared before sess_, so the opener is called with the moved-in file name; the
// member order must stay that way. decryption_matrix_ is held by reference, so the key must
// outlive the bank.
ModelBank::ModelBank(EFModelDictionary dictionary, const SessionOpener& open_session,
                     const DecodeKey& decryption_matrix)
    : dictionary_(std::move(dictionary)),
      sess_(open_session(dictionary_.const_model_file_pathname)),
      decryption_matrix_(decryption_matrix) {
  // A null session from the opener throws here, so run is never reached without a session.
  if (!sess_) throw analysis::GraphError("no session on " + dictionary_.const_model_file_pathname);
  // A name the graph lacks fails here, before the first packet.
  for (const Network network : all_networks) {
    for (const std::string& name : {dictionary_.input_tensor_name[index_of(network)],
                                    dictionary_.output_tensor_name[index_of(network)]}) {
      if (!sess_->has_tensor(name))
        throw analysis::GraphError(dictionary_.const_model_file_pathname + " has no tensor \"" +
                                   name + "\"");
    }
  }
  // Each network gets one zero image of its own crop size: eye-region networks the eye crop's
  // size, the others the full face's. A failing warm-up throws out of the constructor.
  for (const Network network : all_networks) {
    const bool eyes = is_eye_region(network);
    const int rows =
        eyes ? dictionary_.const_eyesonly_in_img_height : dictionary_.const_fullface_in_img_height;
    const int columns =
        eyes ? dictionary_.const_eyesonly_in_img_width : dictionary_.const_fullface_in_img_width;
    run(network, {cv::Mat::zeros(rows, columns, CV_64FC3)});
  }
}

// Tensor names are looked up by the network's index, so the dictionary's arrays must be filled for
// all four networks.
cv::Mat ModelBank::run(Network network, const analysis::ImageBatch& batch) {
  return analysis::E_F_net_with_decryption(
      batch, *sess_, dictionary_.input_tensor_name[index_of(network)],
      dictionary_.output_tensor_name[index_of(network)], decryption_matrix_);
}

}  // namespace quorvane::embedding
