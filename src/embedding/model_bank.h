#pragma once

// The embedding model bank: the four embedding networks of ef.dat in one
// graph session, their tensors, crop sizes and margins, warmed up once.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

#include "analysis/graph_session.h"
#include "analysis/network_runners.h"
#include "embedding/embedding_networks.h"
#include "quorvane/constants.h"
#include "runtime/settings_store.h"

namespace quorvane::embedding {

// Opens the graph file; analysis::open_graph_session in the service.
using SessionOpener =
    std::function<std::unique_ptr<analysis::GraphSession>(const std::filesystem::path&)>;

// The entries of DEC_g_EF_settings_dict, tensor names with ":0" appended.
struct EFModelDictionary {
  std::string const_model_file_pathname;
  int const_fullface_in_img_width = 0;
  int const_fullface_in_img_height = 0;
  double const_fullface_top_margin_ratio = 0.0;
  double const_fullface_btm_margin_ratio = 0.0;
  double const_fullface_sides_margin_ratio = 0.0;
  int const_eyesonly_in_img_width = 0;
  int const_eyesonly_in_img_height = 0;
  double const_eyesonly_top_margin_ratio = 0.0;
  double const_eyesonly_btm_margin_ratio = 0.0;
  double const_eyesonly_sides_margin_ratio = 0.0;
  double const_eyesonly_margin_ratio_for_rotated_img = 0.0;
  double const_eyesonly_btm_portion_ratio_for_rotated_img = 0.0;
  // Indexed by index_of(Network).
  std::array<std::string, 4> input_tensor_name;
  std::array<std::string, 4> output_tensor_name;
};

// Reads the 21 entries in their order. Throws std::out_of_range or
// nlohmann's type error for an entry that is missing or of another kind.
EFModelDictionary read_ef_model_dictionary(const runtime::Value& DEC_g_EF_settings_dict);

class ModelBank {
 public:
  // Opens the graph, checks that it holds the eight tensors and runs each
  // network once on an all-zero image, heavy E-net, heavy F-net, lite E-net,
  // lite F-net. Throws analysis::GraphError or the runner's error.
  ModelBank(EFModelDictionary dictionary, const SessionOpener& open_session,
            const DecodeKey& decryption_matrix);

  const EFModelDictionary& dictionary() const { return dictionary_; }

  // B x 128 embeddings of one batch of crops, already unscrambled.
  cv::Mat run(Network network, const analysis::ImageBatch& batch);

 private:
  EFModelDictionary dictionary_;
  std::unique_ptr<analysis::GraphSession> sess_;
  const DecodeKey& decryption_matrix_;
};

}  // namespace quorvane::embedding
