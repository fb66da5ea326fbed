/*
 * Turns an embedding distance into a same-person percentage: the share of the same-person normal
 * density in the sum of both densities at that distance. The statistics arrive as four numbers, as
 * four dictionaries looked up by network key, or fixed inside the two parked functions.
 */
#include "analysis/same_person_confidence.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quorvane::analysis {

namespace {

double normal_density(double d, double mean, double stdev) {
  const double z = (d - mean) / stdev;
  // The normal probability density of d; log_normal_density below is its logarithm, used when this
  // one underflows.
  return std::exp(-(z * z) / 2.0) / (stdev * std::sqrt(2.0 * std::numbers::pi));
}

double log_normal_density(double d, double mean, double stdev) {
  const double z = (d - mean) / stdev;
  return -(z * z) / 2.0 - std::log(stdev * std::sqrt(2.0 * std::numbers::pi));
}

}  // namespace

double get_same_person_conf_percent_from_embedding_dist(double dist, double inter_mean,
                                                        double inter_stdev, double intra_mean,
                                                        double intra_stdev) {
  // Past the different-person mean a far distance would read as the same person.
  const double d = std::min(dist, inter_mean);
  const double prob_intra = normal_density(d, intra_mean, intra_stdev);
  const double prob_inter = normal_density(d, inter_mean, inter_stdev);
  const double sum = prob_intra + prob_inter;
  // Both exponentials underflow to zero when d lies many deviations away from both means.
  if (sum == 0.0) {
    // 0 / 0 would give NaN, which passes no threshold and compares with nothing.
    const double log_ratio = log_normal_density(d, inter_mean, inter_stdev) -
                             log_normal_density(d, intra_mean, intra_stdev);
    // 1 / (1 + inter / intra) equals intra / (intra + inter); computing it from the difference of
    // logs avoids dividing by zero.
    return 1.0 / (1.0 + std::exp(log_ratio)) * 100;
  }
  const double prob_same_person = prob_intra / sum;
  return prob_same_person * 100;
}

NetworkStatistics network_statistics(const StatisticsDict& DEC_g_model_inter_mean_dict,
                                     const StatisticsDict& DEC_g_model_inter_stdev_dict,
                                     const StatisticsDict& DEC_g_model_intra_mean_dict,
                                     const StatisticsDict& DEC_g_model_intra_stdev_dict,
                                     std::string_view key) {
  const auto value = [key](const StatisticsDict& dict) {
    const auto found = dict.find(std::string(key));
    if (found == dict.end())
      throw std::out_of_range("no distance statistics for network \"" + std::string(key) + "\"");
    return found->second;
  };
  // Braced initialisers are evaluated left to right, so the first dictionary in this order that
  // lacks the key is the one that throws.
  return {value(DEC_g_model_inter_mean_dict), value(DEC_g_model_inter_stdev_dict),
          value(DEC_g_model_intra_mean_dict), value(DEC_g_model_intra_stdev_dict)};
}

double get_same_person_conf_percent_from_embedding_dist(double dist,
                                                        const NetworkStatistics& statistics) {
  return get_same_person_conf_percent_from_embedding_dist(
      dist, statistics.inter_mean, statistics.inter_stdev, statistics.intra_mean,
      statistics.intra_stdev);
}

double get_same_person_conf_percent_from_embedding_dist_for_Fnet_parked(double dist) {
  // Any distance at or past 0.98109 is capped there. At that point the same-person density is
  // about 0.0006 against about 3.8, which gives roughly 0.016 %.
  return get_same_person_conf_percent_from_embedding_dist(dist, 0.98109, 0.105, 0.33581, 0.15796);
}

double get_same_person_conf_percent_from_embedding_dist_for_Enet_parked(double dist) {
  return get_same_person_conf_percent_from_embedding_dist(dist, 0.97375, 0.10268, 0.36284, 0.15521);
}

}  // namespace quorvane::analysis
