/*
 * Removes unregistered faces that now match a known face, both from a remote list and from a
 * user-side pair list kept beside its embedding matrix. Each face's embedding is compared by
 * cosine distance against every known row, and the smallest distance decides whether the face is
 * removed.
 */
#include "enrolment/known_face_removal.h"

#include <opencv2/core.hpp>
#include <stdexcept>

#include "analysis/embedding_distance.h"

namespace quorvane::enrolment {

namespace {

bool is_known(const cv::Mat& query, const cv::Mat& known_embeddingNP, double threshold) {
  const cv::Mat distances = analysis::cosine_distances(query, known_embeddingNP);
  double this_closest_distance = 0.0;
  // Only the minimum is requested. With one query row, the distances form a 1×N matrix with one
  // column per known face.
  cv::minMaxLoc(distances, &this_closest_distance);
  return this_closest_distance < threshold;
}

// Copies every row except the given one into a new matrix of the same width and type.
cv::Mat without_row(const cv::Mat& m, int row) {
  cv::Mat out(0, m.cols, m.type());
  for (int r = 0; r < m.rows; ++r)
    if (r != row) out.push_back(m.row(r));
  return out;
}

}  // namespace

void handle_remove_reg_unknown_faces_that_already_known(
    std::vector<pipeline::UnregisteredFace>& reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote,
    std::vector<LocalGlobalIdPair>& reg_unknown_localid_globalid_pairL_for_user,
    cv::Mat& reg_unknown_embeddingNP_for_user, const cv::Mat& known_embeddingNP,
    double g_threshold_distance_for_known_faceID) {
  // With no known faces nothing can match, so both collections are left untouched.
  if (known_embeddingNP.empty() || known_embeddingNP.rows == 0) return;

  auto& remote = reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote;
  // Scanning from the end means erase shifts only entries already visited, so no index is skipped.
  for (auto index = static_cast<std::ptrdiff_t>(remote.size()) - 1; index >= 0; --index) {
    const auto& this_face_embeddingNP = remote[static_cast<std::size_t>(index)].embeddings;
    const std::vector<double> mean =
        analysis::angular_mean(analysis::embedding_rows(this_face_embeddingNP));
    const cv::Mat query(1, static_cast<int>(mean.size()), CV_64F, const_cast<double*>(mean.data()));
    if (is_known(query, known_embeddingNP, g_threshold_distance_for_known_faceID))
      remote.erase(remote.begin() + index);
  }

  auto& pairs = reg_unknown_localid_globalid_pairL_for_user;
  for (auto index = static_cast<int>(pairs.size()) - 1; index >= 0; --index) {
    // The scan starts at the last pair, so a matrix with fewer rows than pairs throws on the first
    // pass, before any user-side removal; remote removals already made stay.
    if (index >= reg_unknown_embeddingNP_for_user.rows)
      throw std::out_of_range("no embedding row for unregistered face " + std::to_string(index));
    if (is_known(reg_unknown_embeddingNP_for_user.row(index), known_embeddingNP,
                 g_threshold_distance_for_known_faceID)) {
      pairs.erase(pairs.begin() + index);
      // The matrix is rebuilt without this row so that row i keeps matching pair i for the lower
      // indexes still to come.
      reg_unknown_embeddingNP_for_user = without_row(reg_unknown_embeddingNP_for_user, index);
    }
  }
}

}  // namespace quorvane::enrolment
