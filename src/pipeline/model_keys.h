#pragma once

// The keys of the model dictionaries (model_dictionaries.h), each spelled once
// here, and the records their groups of entries are read into. The short
// spellings are part of the stored format: never change one.

#include <string>

namespace quorvane::pipeline {

namespace model_key {

// The detection dictionaries: the detection input's size, the candidate-net
// pyramid's smallest face (also in the combined graph's) and the width-to-
// height ratio, which no worker reads.
inline constexpr char detection_width[] = "xxfnr";
inline constexpr char detection_height[] = "qetji";
inline constexpr char min_face[] = "yoszn";
inline constexpr char aspect_ratio[] = "plcfk";

// Every dictionary but the statistics: the graph file.
inline constexpr char graph_file[] = "jpjea";

// The cascade's node names (detection and combined graph).
inline constexpr char pnet_input[] = "inlfx";
inline constexpr char rnet_input[] = "zrspu";
inline constexpr char onet_input[] = "pchmo";
inline constexpr char mnet_input[] = "zaofb";
inline constexpr char pnet_conf_prefix[] = "mbkfy";
inline constexpr char pnet_coor_prefix[] = "okofd";
inline constexpr char rnet_conf[] = "uztba";
inline constexpr char rnet_coor[] = "uaewj";
inline constexpr char onet_conf[] = "toftm";
inline constexpr char onet_coor[] = "glvkf";
inline constexpr char onet_landmarks[] = "gpecv";
inline constexpr char mnet_conf[] = "vmzcv";

// The embedding networks' crops (embedding and combined graph): the
// full-face and the eye-region input size and margins, and the eye-region
// crop of a turned face.
inline constexpr char fullface_width[] = "gnzjl";
inline constexpr char fullface_height[] = "vjhaw";
inline constexpr char fullface_top_margin[] = "txcbk";
inline constexpr char fullface_btm_margin[] = "loqpl";
inline constexpr char fullface_sides_margin[] = "bjwlj";
inline constexpr char eyesonly_width[] = "bkclu";
inline constexpr char eyesonly_height[] = "iywqg";
inline constexpr char eyesonly_top_margin[] = "vinro";
inline constexpr char eyesonly_btm_margin[] = "kwswc";
inline constexpr char eyesonly_sides_margin[] = "qktnk";
inline constexpr char eyesonly_rotated_margin[] = "qcedq";
inline constexpr char eyesonly_rotated_btm_portion[] = "ijuhe";

// The embedding networks' node names (embedding and combined graph).
inline constexpr char heavy_fnet_input[] = "wrwgh";
inline constexpr char lite_fnet_input[] = "jqrsa";
inline constexpr char heavy_enet_input[] = "wcszk";
inline constexpr char lite_enet_input[] = "xkyhz";
inline constexpr char heavy_fnet_output[] = "azqqm";
inline constexpr char lite_fnet_output[] = "aafml";
inline constexpr char heavy_enet_output[] = "nctqj";
inline constexpr char lite_enet_output[] = "qdoie";

// The statistics dictionaries: one entry per embedding network. A packet
// names the network that made an embedding by the same key.
inline constexpr char heavy_enet[] = "mbhnu";
inline constexpr char heavy_fnet[] = "dhmdv";
inline constexpr char lite_enet[] = "xvzfy";
inline constexpr char lite_fnet[] = "gnvyf";

}  // namespace model_key

// Node names of a detection graph; a tensor is the node name and ":0", the
// per-level candidate outputs the prefix, the level index and ":0".
struct CascadeNodeNames {
  std::string pnet_input;        // "jy"
  std::string rnet_input;        // "hbtn"
  std::string onet_input;        // "gbr"
  std::string mnet_input;        // "knt"
  std::string pnet_conf_prefix;  // "brtb"
  std::string pnet_coor_prefix;  // "tvby"
  std::string rnet_conf;         // "bsbtet"
  std::string rnet_coor;         // "bbi"
  std::string onet_conf;         // "hgba"
  std::string onet_coor;         // "vhup"
  std::string onet_landmarks;    // "hgjqa"
  std::string mnet_conf;         // "pksh"
};

// The node names of the four embedding networks.
struct EmbeddingNodeNames {
  std::string heavy_fnet_input;
  std::string lite_fnet_input;
  std::string heavy_enet_input;
  std::string lite_enet_input;
  std::string heavy_fnet_output;
  std::string lite_fnet_output;
  std::string heavy_enet_output;
  std::string lite_enet_output;
};

// The crop sizes (pixels) and margins (fractions of the face box) of the
// full-face and the eye-region networks.
struct CropEntries {
  int fullface_width = 0;
  int fullface_height = 0;
  double fullface_top_margin = 0.0;
  double fullface_btm_margin = 0.0;
  double fullface_sides_margin = 0.0;
  int eyesonly_width = 0;
  int eyesonly_height = 0;
  double eyesonly_top_margin = 0.0;
  double eyesonly_btm_margin = 0.0;
  double eyesonly_sides_margin = 0.0;
  double eyesonly_rotated_margin = 0.0;
  double eyesonly_rotated_btm_portion = 0.0;
};

// The readers take each entry through the caller's accessor, called with the
// key, in the order the dictionaries hold the entries: a reader's checks and
// the first entry it fails on stay the caller's.
template <class Text>
CascadeNodeNames read_cascade_node_names(Text&& text) {
  using namespace model_key;
  return {text(pnet_input),       text(rnet_input),       text(onet_input),     text(mnet_input),
          text(pnet_conf_prefix), text(pnet_coor_prefix), text(rnet_conf),      text(rnet_coor),
          text(onet_conf),        text(onet_coor),        text(onet_landmarks), text(mnet_conf)};
}

template <class Text>
EmbeddingNodeNames read_embedding_node_names(Text&& text) {
  using namespace model_key;
  return {text(heavy_fnet_input),  text(lite_fnet_input),   text(heavy_enet_input),
          text(lite_enet_input),   text(heavy_fnet_output), text(lite_fnet_output),
          text(heavy_enet_output), text(lite_enet_output)};
}

template <class Whole, class Ratio>
CropEntries read_crop_entries(Whole&& whole, Ratio&& ratio) {
  using namespace model_key;
  return {whole(fullface_width),          whole(fullface_height),
          ratio(fullface_top_margin),     ratio(fullface_btm_margin),
          ratio(fullface_sides_margin),   whole(eyesonly_width),
          whole(eyesonly_height),         ratio(eyesonly_top_margin),
          ratio(eyesonly_btm_margin),     ratio(eyesonly_sides_margin),
          ratio(eyesonly_rotated_margin), ratio(eyesonly_rotated_btm_portion)};
}

}  // namespace quorvane::pipeline
