#pragma once

// The four embedding networks and how a packet's faces are assigned to them.

#include <array>
#include <string_view>

#include "pipeline/model_keys.h"

namespace quorvane::embedding {

// In the order in which four embeddings or matrices always travel together.
enum class Network { heavy_enet, heavy_fnet, lite_enet, lite_fnet };
inline constexpr std::array<Network, 4> all_networks = {Network::heavy_enet, Network::heavy_fnet,
                                                        Network::lite_enet, Network::lite_fnet};

// The key of the network's distance statistics, which is also how a packet
// records the network that made a face's embedding.
constexpr std::string_view statistics_key(Network network) {
  switch (network) {
    case Network::heavy_enet: return pipeline::model_key::heavy_enet;
    case Network::heavy_fnet: return pipeline::model_key::heavy_fnet;
    case Network::lite_enet: return pipeline::model_key::lite_enet;
    case Network::lite_fnet: return pipeline::model_key::lite_fnet;
  }
  return "";
}

constexpr bool is_eye_region(Network network) {
  return network == Network::heavy_enet || network == Network::lite_enet;
}

constexpr std::size_t index_of(Network network) {
  return static_cast<std::size_t>(network);
}

// need_to_run_heavy_enet, need_to_run_heavy_fnet, need_to_run_lite_enet,
// need_to_run_lite_fnet, indexed by index_of.
struct NetworkChoice {
  std::array<bool, 4> need_to_run{};

  bool runs(Network network) const { return need_to_run[index_of(network)]; }
  bool any_eye_region() const { return runs(Network::heavy_enet) || runs(Network::lite_enet); }
  bool any_full_face() const { return runs(Network::heavy_fnet) || runs(Network::lite_fnet); }
  friend bool operator==(const NetworkChoice&, const NetworkChoice&) = default;
};

// The three live settings the choice reads.
struct NetworkSettings {
  bool fast_mode = true;        // mekcn: lite networks
  bool full_face_only = false;  // fbstq
  bool eyes_only = false;       // kceax
};

// All four for an ID-creation image; for a verification image the size class
// of `fast_mode` with the full-face network, the eye-region network or both;
// for a camera image exactly one network, the eye-region one when
// `one_or_more_mouth_is_missing` unless a setting decides; none for any other
// type. `full_face_only` wins over `eyes_only`.
NetworkChoice choose_networks(int imgType, const NetworkSettings& settings,
                              bool one_or_more_mouth_is_missing);

}  // namespace quorvane::embedding
