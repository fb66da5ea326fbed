/*
 * Chooses the table entry whose ratio key lies nearest the ratio of a proposed width and height,
 * and returns that entry's size and graph file path. The nearest-value search starts from a
 * distance of 1e8 and replaces its choice only when a strictly smaller distance turns up.
 */
#include "analysis/size_table.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace quorvane::analysis {

int get_nearest_number_index(std::span<const double> ref_numbers_list, double test_number) {
  int nearest_index = -1;
  double nearest_dist = 100000000;
  for (std::size_t index = 0; index < ref_numbers_list.size(); ++index) {
    const double delta = std::fabs(test_number - ref_numbers_list[index]);
    // The test is strictly smaller, so the earliest of equal distances stays chosen; a NaN delta
    // never passes, so a NaN test number gives -1.
    if (delta < nearest_dist) {
      nearest_dist = delta;
      nearest_index = static_cast<int>(index);
    }
  }
  return nearest_index;
}

int get_pnet_index_from_width_height(
    double propose_width, double proposed_height,
    std::span<const SizeTableEntry> input_img_WHratio_W_H_PROfilepathname_tuple_list) {
  if (proposed_height == 0)
    throw std::invalid_argument("candidate-network size lookup: proposed height is zero");
  // Example: with ratios {1.0, 1.3333, 1.7778}, a proposal of 1280 x 720 gives 1.7778 and picks
  // entry 2, while 640 x 480 picks entry 1.
  const double camera_aspect_ratio = propose_width / proposed_height;
  std::vector<double> reference_aspect_ratio_list;
  reference_aspect_ratio_list.reserve(input_img_WHratio_W_H_PROfilepathname_tuple_list.size());
  for (const SizeTableEntry& entry : input_img_WHratio_W_H_PROfilepathname_tuple_list)
    reference_aspect_ratio_list.push_back(entry.WHratio);
  return get_nearest_number_index(reference_aspect_ratio_list, camera_aspect_ratio);
}

PnetInput get_pnet_width_height_graphFilePathname_from_propose_input_size(
    double propose_width, double proposed_height,
    std::span<const SizeTableEntry> input_img_WHratio_W_H_PROfilepathname_tuple_list) {
  const int nearest_index = get_pnet_index_from_width_height(
      propose_width, proposed_height, input_img_WHratio_W_H_PROfilepathname_tuple_list);
  if (nearest_index < 0)
    throw std::out_of_range("candidate-network size lookup: no table entry near the ratio of " +
                            std::to_string(propose_width) + " x " +
                            std::to_string(proposed_height));
  const SizeTableEntry& entry = input_img_WHratio_W_H_PROfilepathname_tuple_list[nearest_index];
  return {entry.W, entry.H, entry.PROfilepathname};
}

}  // namespace quorvane::analysis
