#pragma once

// Removal of faces seen but not registered that now lie close to a known
// face: once an ID exists for a person, their entries leave both collections
// of unregistered faces.

#include <opencv2/core/mat.hpp>
#include <string>
#include <utility>
#include <vector>

#include "enrolment/local_id.h"
#include "pipeline/records.h"

namespace quorvane::enrolment {

// A face counts as known when its smallest cosine distance to the rows of
// `known_embeddingNP` lies strictly below `g_threshold_distance_for_known_faceID`.
// A remote entry is judged by the angular mean of its embeddings, a user-side
// face by its row of `reg_unknown_embeddingNP_for_user` (row i belongs to pair
// i). Known faces are removed in place, scanning from the last to the first;
// an empty `known_embeddingNP` removes nothing. Throws std::invalid_argument
// for embeddings of unequal width and std::out_of_range when the user matrix
// has fewer rows than there are pairs; removals made before stay made.
void handle_remove_reg_unknown_faces_that_already_known(
    std::vector<pipeline::UnregisteredFace>& reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote,
    std::vector<LocalGlobalIdPair>& reg_unknown_localid_globalid_pairL_for_user,
    cv::Mat& reg_unknown_embeddingNP_for_user, const cv::Mat& known_embeddingNP,
    double g_threshold_distance_for_known_faceID);

}  // namespace quorvane::enrolment
