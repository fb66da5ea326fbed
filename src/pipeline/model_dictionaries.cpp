/*
 * Fills the eight model dictionaries under the short keys of model_keys.h: one for the embedding
 * graph, one per detection set-up, one for the combined graph, and four statistics tables keyed by
 * embedding network. Graph files are joined to the module folder; node names, crop entries and
 * statistics are fixed values. The combined dictionary takes its embedding node names from the
 * embedding dictionary, so that one is filled first.
 */
#include "pipeline/model_dictionaries.h"

#include <array>
#include <filesystem>
#include <utility>

#include "pipeline/detection_pyramid.h"
#include "pipeline/model_keys.h"

namespace quorvane::pipeline {

namespace {

std::string beside(const std::string& folder, const char* file_name) {
  return (std::filesystem::path(folder) / file_name).string();
}

runtime::Value detection_dictionary(const DetectionSize& size, double ratio,
                                    std::string graph_file) {
  // Starts as an empty object so each indexed assignment below adds its key.
  runtime::Value d = runtime::Value::object();
  d[model_key::detection_width] = size.width;
  d[model_key::detection_height] = size.height;
  d[model_key::min_face] = size.min_face;
  // The ratio is the width over the height of the detection image: 288 / 216 gives 1.333 for mono,
  // 352 / 176 gives 2.0 for stereo.
  d[model_key::aspect_ratio] = ratio;
  d[model_key::graph_file] = std::move(graph_file);
  // The mono and the stereo graph use the same node names.
  d[model_key::pnet_input] = "jy";
  d[model_key::rnet_input] = "hbtn";
  d[model_key::onet_input] = "gbr";
  d[model_key::mnet_input] = "knt";
  d[model_key::pnet_conf_prefix] = "brtb";
  d[model_key::pnet_coor_prefix] = "tvby";
  d[model_key::rnet_conf] = "bsbtet";
  d[model_key::rnet_coor] = "bbi";
  d[model_key::onet_conf] = "hgba";
  d[model_key::onet_coor] = "vhup";
  d[model_key::onet_landmarks] = "hgjqa";
  d[model_key::mnet_conf] = "pksh";
  return d;
}

// The crop entries of the embedding networks, shared by the combined graph.
void put_crop_entries(runtime::Value& d) {
  // One routine writes the crop entries for both the embedding and the combined dictionary, so
  // both crop faces alike.
  d[model_key::fullface_width] = 64;
  d[model_key::fullface_height] = 64;
  d[model_key::fullface_top_margin] = -0.2;
  d[model_key::fullface_btm_margin] = 0.0;
  d[model_key::fullface_sides_margin] = 0.0;
  d[model_key::eyesonly_width] = 64;
  d[model_key::eyesonly_height] = 32;
  d[model_key::eyesonly_top_margin] = -0.172;
  d[model_key::eyesonly_btm_margin] = -0.428;
  d[model_key::eyesonly_sides_margin] = 0.0;
  d[model_key::eyesonly_rotated_margin] = 0.2;
  d[model_key::eyesonly_rotated_btm_portion] = 0.25;
}

constexpr std::array<const char*, 8> embedding_node_keys = {
    model_key::heavy_fnet_input,  model_key::lite_fnet_input,   model_key::heavy_enet_input,
    model_key::lite_enet_input,   model_key::heavy_fnet_output, model_key::lite_fnet_output,
    model_key::heavy_enet_output, model_key::lite_enet_output};

}  // namespace

ModelDictionaries make_model_dictionaries(const std::string& module_folder_pathname) {
  ModelDictionaries m;

  // The reference binds to the member, so every entry written through it lands in the returned
  // dictionaries.
  auto& ef = m.DEC_g_EF_settings_dict = runtime::Value::object();
  put_crop_entries(ef);
  ef[model_key::graph_file] = beside(module_folder_pathname, "ef.dat");
  ef[model_key::heavy_fnet_input] = "fghr";
  ef[model_key::lite_fnet_input] = "kretio";
  ef[model_key::heavy_enet_input] = "grh";
  ef[model_key::lite_enet_input] = "ngohr";
  ef[model_key::heavy_fnet_output] = "fgg";
  ef[model_key::lite_fnet_output] = "gtrh";
  ef[model_key::heavy_enet_output] = "miw";
  ef[model_key::lite_enet_output] = "vyue";

  // The sizes come from detection_pyramid.h, as the converter's do, so the graph's per-level
  // candidate outputs match the levels the worker asks for. For mono, 12 / 48 = 0.25 scales the
  // smaller side 216 to 54; multiplying by 0.709 gives 38.3, 27.1, 19.2, 13.6, then 9.7, which is
  // below 12, so five levels.
  m.DEC_g_PROM_mono_settings_dict =
      detection_dictionary(mono_detection, 1.333, beside(module_folder_pathname, "mpm.dat"));
  m.DEC_g_PROM_stereo_settings_dict =
      detection_dictionary(stereo_detection, 2.0, beside(module_folder_pathname, "spm.dat"));

  auto& combined = m.DEC_g_PROMEF_settings_dict = runtime::Value::object();
  // The combined dictionary holds a smallest face but no detection width or height.
  combined[model_key::min_face] = 112;
  combined[model_key::graph_file] = beside(module_folder_pathname, "pmef.dat");
  combined[model_key::pnet_input] = "nrt";
  combined[model_key::rnet_input] = "nuuj";
  combined[model_key::onet_input] = "btbh";
  combined[model_key::mnet_input] = "muul";
  combined[model_key::pnet_conf_prefix] = "mumyw";
  combined[model_key::pnet_coor_prefix] = "bnszkl";
  combined[model_key::rnet_conf] = "tjme";
  combined[model_key::rnet_coor] = "okhs";
  combined[model_key::onet_conf] = "tin";
  combined[model_key::onet_coor] = "jkje";
  combined[model_key::onet_landmarks] = "htub";
  combined[model_key::mnet_conf] = "olker";
  put_crop_entries(combined);
  // Copies the eight embedding node names from the embedding dictionary, so the combined graph
  // names the same nodes; the embedding dictionary must already hold them.
  for (const char* key : embedding_node_keys) combined[key] = ef.at(key);

  m.DEC_g_model_inter_mean_dict = runtime::Value::object();
  m.DEC_g_model_inter_stdev_dict = runtime::Value::object();
  m.DEC_g_model_intra_mean_dict = runtime::Value::object();
  m.DEC_g_model_intra_stdev_dict = runtime::Value::object();
  struct Statistics {
    const char* network;
    double inter_mean, inter_stdev, intra_mean, intra_stdev;
  };
  // The keys are the same ones a packet uses to name the network that made an embedding.
  const Statistics statistics[] = {
      {model_key::heavy_enet, 0.97081, 0.09997, 0.39809, 0.16479},  // heavy eye-region
      {model_key::heavy_fnet, 0.98559, 0.09691, 0.33499, 0.15151},  // heavy full-face
      {model_key::lite_enet, 0.97283, 0.10308, 0.40859, 0.16429},   // lite eye-region
      {model_key::lite_fnet, 0.97996, 0.09847, 0.35547, 0.1515},    // lite full-face
  };
  // Each network gets one entry in each of the four statistics dictionaries.
  for (const auto& s : statistics) {
    m.DEC_g_model_inter_mean_dict[s.network] = s.inter_mean;
    m.DEC_g_model_inter_stdev_dict[s.network] = s.inter_stdev;
    m.DEC_g_model_intra_mean_dict[s.network] = s.intra_mean;
    m.DEC_g_model_intra_stdev_dict[s.network] = s.intra_stdev;
  }
  return m;
}

}  // namespace quorvane::pipeline
