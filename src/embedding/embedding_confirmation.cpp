/*
 * For each selected face, either stores its new embedding row as the kept first embedding, or,
 * when tracking is on and the kept one agrees enough, sets the second slot to the angular mean of
 * the two. In that case the first slot is left unchanged, so later frames go on comparing with the
 * same kept embedding.
 */
#include "embedding/embedding_confirmation.h"

#include "analysis/embedding_distance.h"

namespace quorvane::embedding {

void confirm_embeddings(pipeline::EmbeddingPacket& current,
                        std::span<const int> selected_index_list, const cv::Mat& embeddings,
                        const std::string& network_key,
                        const analysis::NetworkStatistics& statistics,
                        double current_detect_conf_percent, bool use_smart_detection) {
  auto& first = current.var_current_image_first_time_embedding_list;
  auto& second = current.var_current_image_second_time_embedding_list;
  for (std::size_t k = 0; k < selected_index_list.size(); ++k) {
    const auto i = static_cast<std::size_t>(selected_index_list[k]);
    current.var_current_image_bboxes_is_refreshed_list.at(i) = true;
    current.var_current_image_embedding_network_list.at(i) = network_key;
    pipeline::Embedding e = analysis::embedding_row(embeddings, static_cast<int>(k));
    const std::optional<pipeline::Embedding>& f = first.at(i);
    if (!use_smart_detection || !f) {
      first[i] = std::move(e);
      continue;
    }
    const double _closest_conf_percent = analysis::get_same_person_conf_percent_from_embedding_dist(
        analysis::cosine_distance(e, *f), statistics);
    // Example: with a threshold of 80, a distance that maps to 85 percent averages the two and
    // keeps the first; 70 percent replaces the first, and the second slot is not touched.
    if (_closest_conf_percent >= current_detect_conf_percent) {
      const pipeline::Embedding rows[] = {*f, e};
      second.at(i) = analysis::angular_mean(analysis::embedding_rows(rows));
    } else {
      first[i] = std::move(e);
    }
  }
}

}  // namespace quorvane::embedding
