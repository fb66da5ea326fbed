#include "embedding/model_bank.h"

namespace quorvane::embedding {

namespace {

std::string tensor(const runtime::Value& d, const char* key) {
  return d.at(key).get<std::string>() + ":0";
}

}  // namespace

EFModelDictionary read_ef_model_dictionary(const runtime::Value& d) {
  EFModelDictionary m;
  m.const_model_file_pathname = d.at("jpjea").get<std::string>();
  m.const_fullface_in_img_width = d.at("gnzjl").get<int>();
  m.const_fullface_in_img_height = d.at("vjhaw").get<int>();
  m.const_fullface_top_margin_ratio = d.at("txcbk").get<double>();
  m.const_fullface_btm_margin_ratio = d.at("loqpl").get<double>();
  m.const_fullface_sides_margin_ratio = d.at("bjwlj").get<double>();
  m.const_eyesonly_in_img_width = d.at("bkclu").get<int>();
  m.const_eyesonly_in_img_height = d.at("iywqg").get<int>();
  m.const_eyesonly_top_margin_ratio = d.at("vinro").get<double>();
  m.const_eyesonly_btm_margin_ratio = d.at("kwswc").get<double>();
  m.const_eyesonly_sides_margin_ratio = d.at("qktnk").get<double>();
  m.const_eyesonly_margin_ratio_for_rotated_img = d.at("qcedq").get<double>();
  m.const_eyesonly_btm_portion_ratio_for_rotated_img = d.at("ijuhe").get<double>();
  auto& in = m.input_tensor_name;
  auto& out = m.output_tensor_name;
  in[index_of(Network::heavy_fnet)] = tensor(d, "wrwgh");
  in[index_of(Network::lite_fnet)] = tensor(d, "jqrsa");
  in[index_of(Network::heavy_enet)] = tensor(d, "wcszk");
  in[index_of(Network::lite_enet)] = tensor(d, "xkyhz");
  out[index_of(Network::heavy_fnet)] = tensor(d, "azqqm");
  out[index_of(Network::lite_fnet)] = tensor(d, "aafml");
  out[index_of(Network::heavy_enet)] = tensor(d, "nctqj");
  out[index_of(Network::lite_enet)] = tensor(d, "qdoie");
  return m;
}

ModelBank::ModelBank(EFModelDictionary dictionary, const SessionOpener& open_session,
                     const DecodeKey& decryption_matrix)
    : dictionary_(std::move(dictionary)),
      sess_(open_session(dictionary_.const_model_file_pathname)),
      decryption_matrix_(decryption_matrix) {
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
  for (const Network network : all_networks) {
    const bool eyes = is_eye_region(network);
    const int rows =
        eyes ? dictionary_.const_eyesonly_in_img_height : dictionary_.const_fullface_in_img_height;
    const int columns =
        eyes ? dictionary_.const_eyesonly_in_img_width : dictionary_.const_fullface_in_img_width;
    run(network, {cv::Mat::zeros(rows, columns, CV_64FC3)});
  }
}

cv::Mat ModelBank::run(Network network, const analysis::ImageBatch& batch) {
  return analysis::E_F_net_with_decryption(
      batch, *sess_, dictionary_.input_tensor_name[index_of(network)],
      dictionary_.output_tensor_name[index_of(network)], decryption_matrix_);
}

}  // namespace quorvane::embedding
