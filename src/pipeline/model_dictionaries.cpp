#include "pipeline/model_dictionaries.h"

#include <array>
#include <filesystem>
#include <utility>

#include "pipeline/detection_pyramid.h"

namespace quorvane::pipeline {

namespace {

std::string beside(const std::string& folder, const char* file_name) {
  return (std::filesystem::path(folder) / file_name).string();
}

runtime::Value detection_dictionary(const DetectionSize& size, double ratio,
                                    std::string graph_file) {
  runtime::Value d = runtime::Value::object();
  d["xxfnr"] = size.width;
  d["qetji"] = size.height;
  d["yoszn"] = size.min_face;
  d["plcfk"] = ratio;
  d["jpjea"] = std::move(graph_file);
  // The mono and the stereo graph use the same node names.
  d["inlfx"] = "jy";
  d["zrspu"] = "hbtn";
  d["pchmo"] = "gbr";
  d["zaofb"] = "knt";
  d["mbkfy"] = "brtb";
  d["okofd"] = "tvby";
  d["uztba"] = "bsbtet";
  d["uaewj"] = "bbi";
  d["toftm"] = "hgba";
  d["glvkf"] = "vhup";
  d["gpecv"] = "hgjqa";
  d["vmzcv"] = "pksh";
  return d;
}

// The crop entries of the embedding networks, shared by the combined graph.
void put_crop_entries(runtime::Value& d) {
  d["gnzjl"] = 64;
  d["vjhaw"] = 64;
  d["txcbk"] = -0.2;
  d["loqpl"] = 0.0;
  d["bjwlj"] = 0.0;
  d["bkclu"] = 64;
  d["iywqg"] = 32;
  d["vinro"] = -0.172;
  d["kwswc"] = -0.428;
  d["qktnk"] = 0.0;
  d["qcedq"] = 0.2;
  d["ijuhe"] = 0.25;
}

constexpr std::array<const char*, 8> embedding_node_keys = {"wrwgh", "jqrsa", "wcszk", "xkyhz",
                                                            "azqqm", "aafml", "nctqj", "qdoie"};

}  // namespace

ModelDictionaries make_model_dictionaries(const std::string& module_folder_pathname) {
  ModelDictionaries m;

  auto& ef = m.DEC_g_EF_settings_dict = runtime::Value::object();
  put_crop_entries(ef);
  ef["jpjea"] = beside(module_folder_pathname, "ef.dat");
  ef["wrwgh"] = "fghr";
  ef["jqrsa"] = "kretio";
  ef["wcszk"] = "grh";
  ef["xkyhz"] = "ngohr";
  ef["azqqm"] = "fgg";
  ef["aafml"] = "gtrh";
  ef["nctqj"] = "miw";
  ef["qdoie"] = "vyue";

  m.DEC_g_PROM_mono_settings_dict =
      detection_dictionary(mono_detection, 1.333, beside(module_folder_pathname, "mpm.dat"));
  m.DEC_g_PROM_stereo_settings_dict =
      detection_dictionary(stereo_detection, 2.0, beside(module_folder_pathname, "spm.dat"));

  auto& combined = m.DEC_g_PROMEF_settings_dict = runtime::Value::object();
  combined["yoszn"] = 112;
  combined["jpjea"] = beside(module_folder_pathname, "pmef.dat");
  combined["inlfx"] = "nrt";
  combined["zrspu"] = "nuuj";
  combined["pchmo"] = "btbh";
  combined["zaofb"] = "muul";
  combined["mbkfy"] = "mumyw";
  combined["okofd"] = "bnszkl";
  combined["uztba"] = "tjme";
  combined["uaewj"] = "okhs";
  combined["toftm"] = "tin";
  combined["glvkf"] = "jkje";
  combined["gpecv"] = "htub";
  combined["vmzcv"] = "olker";
  put_crop_entries(combined);
  for (const char* key : embedding_node_keys) combined[key] = ef.at(key);

  m.DEC_g_model_inter_mean_dict = runtime::Value::object();
  m.DEC_g_model_inter_stdev_dict = runtime::Value::object();
  m.DEC_g_model_intra_mean_dict = runtime::Value::object();
  m.DEC_g_model_intra_stdev_dict = runtime::Value::object();
  struct Statistics {
    const char* network;
    double inter_mean, inter_stdev, intra_mean, intra_stdev;
  };
  const Statistics statistics[] = {
      {"mbhnu", 0.97081, 0.09997, 0.39809, 0.16479},  // heavy eye-region
      {"dhmdv", 0.98559, 0.09691, 0.33499, 0.15151},  // heavy full-face
      {"xvzfy", 0.97283, 0.10308, 0.40859, 0.16429},  // lite eye-region
      {"gnvyf", 0.97996, 0.09847, 0.35547, 0.1515},   // lite full-face
  };
  for (const auto& s : statistics) {
    m.DEC_g_model_inter_mean_dict[s.network] = s.inter_mean;
    m.DEC_g_model_inter_stdev_dict[s.network] = s.inter_stdev;
    m.DEC_g_model_intra_mean_dict[s.network] = s.intra_mean;
    m.DEC_g_model_intra_stdev_dict[s.network] = s.intra_stdev;
  }
  return m;
}

}  // namespace quorvane::pipeline
