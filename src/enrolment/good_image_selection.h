#pragma once

// The good-image selection of one face ID, as the library runs it; the host
// reaches it through quorvane::get_good_image_indexes_of_a_faceid, which hands
// its arguments here unchanged.

#include <vector>

#include "quorvane/good_image_selection.h"

namespace quorvane::enrolment {

GoodImageSelection get_good_image_indexes_of_a_faceid(
    const DistanceStatistics& DEC_g_model_inter_mean_dict,
    const DistanceStatistics& DEC_g_model_inter_stdev_dict,
    const DistanceStatistics& DEC_g_model_intra_mean_dict,
    const DistanceStatistics& DEC_g_model_intra_stdev_dict, bool has_existing_embedding,
    const EmbeddingRow& existing_embedding,
    const std::vector<GoodImageCandidate>& test_embedding_data_list,
    double same_id_min_conf_percentage);

}  // namespace quorvane::enrolment
