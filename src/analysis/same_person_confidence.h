#pragma once

// The same-person confidence percentage of an embedding distance, from the
// normal distributions of same-person and different-person distances of the
// network that made the embeddings.

namespace quorvane::analysis {

// 100 * N(d; intra) / (N(d; intra) + N(d; inter)), where d is the distance
// held at the different-person mean: beyond that mean the wider same-person
// density would make the percentage rise again (to 99.48 % at distance 2.0
// for the heavy eye-region network). Values at or below the mean are the
// plain formula. Where both densities underflow, the share is taken in the
// log domain instead of 0 / 0.
double get_same_person_conf_percent_from_embedding_dist(double dist, double inter_mean,
                                                        double inter_stdev, double intra_mean,
                                                        double intra_stdev);

// The same with statistics of their own (full-face and eye-region networks).
double get_same_person_conf_percent_from_embedding_dist_for_Fnet_parked(double dist);
double get_same_person_conf_percent_from_embedding_dist_for_Enet_parked(double dist);

}  // namespace quorvane::analysis
