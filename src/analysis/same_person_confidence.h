#pragma once

// The same-person confidence percentage of an embedding distance, from the
// normal distributions of same-person and different-person distances of the
// network that made the embeddings.

#include <map>
#include <string>
#include <string_view>

namespace quorvane::analysis {

// One of the model statistics dictionaries: a value per embedding network,
// keyed "mbhnu", "dhmdv", "xvzfy" or "gnvyf".
using StatisticsDict = std::map<std::string, double>;

// The four distance statistics of one embedding network.
struct NetworkStatistics {
  double inter_mean = 0.0;
  double inter_stdev = 0.0;
  double intra_mean = 0.0;
  double intra_stdev = 0.0;
};

// The statistics of the network `key`, one from each dictionary. Throws
// std::out_of_range naming the key when a dictionary lacks it.
NetworkStatistics network_statistics(const StatisticsDict& DEC_g_model_inter_mean_dict,
                                     const StatisticsDict& DEC_g_model_inter_stdev_dict,
                                     const StatisticsDict& DEC_g_model_intra_mean_dict,
                                     const StatisticsDict& DEC_g_model_intra_stdev_dict,
                                     std::string_view key);

// 100 * N(d; intra) / (N(d; intra) + N(d; inter)), where d is the distance
// held at the different-person mean: beyond that mean the wider same-person
// density would make the percentage rise again (to 99.48 % at distance 2.0
// for the heavy eye-region network). Values at or below the mean are the
// plain formula. Where both densities underflow, the share is taken in the
// log domain instead of 0 / 0.
double get_same_person_conf_percent_from_embedding_dist(double dist, double inter_mean,
                                                        double inter_stdev, double intra_mean,
                                                        double intra_stdev);

double get_same_person_conf_percent_from_embedding_dist(double dist,
                                                        const NetworkStatistics& statistics);

// The same with statistics of their own (full-face and eye-region networks).
double get_same_person_conf_percent_from_embedding_dist_for_Fnet_parked(double dist);
double get_same_person_conf_percent_from_embedding_dist_for_Enet_parked(double dist);

}  // namespace quorvane::analysis
