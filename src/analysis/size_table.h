#pragma once

// Looking up a candidate-network input size, and its graph file, by the
// aspect ratio of a proposed image size.

#include <span>
#include <string>

namespace quorvane::analysis {

// One entry of input_img_WHratio_W_H_PROfilepathname_tuple_list. The ratio is
// the lookup key; nothing requires it to equal W / H.
struct SizeTableEntry {
  double WHratio = 0.0;
  int W = 0;
  int H = 0;
  std::string PROfilepathname;
};

// Position of the value nearest test_number (the earliest on a tie), or -1
// for an empty list or when every value lies 1e8 or more away.
int get_nearest_number_index(std::span<const double> ref_numbers_list, double test_number);

// Position of the entry whose ratio is nearest propose_width / proposed_height,
// or -1. Throws std::invalid_argument for a zero proposed_height.
int get_pnet_index_from_width_height(
    double propose_width, double proposed_height,
    std::span<const SizeTableEntry> input_img_WHratio_W_H_PROfilepathname_tuple_list);

struct PnetInput {
  int width = 0;
  int height = 0;
  std::string graph_file_pathname;

  friend bool operator==(const PnetInput&, const PnetInput&) = default;
};

// Width, height and graph file of that entry. Throws std::invalid_argument for
// a zero proposed_height and std::out_of_range when no entry is chosen (an
// empty table, or no ratio closer than 1e8).
PnetInput get_pnet_width_height_graphFilePathname_from_propose_input_size(
    double propose_width, double proposed_height,
    std::span<const SizeTableEntry> input_img_WHratio_W_H_PROfilepathname_tuple_list);

}  // namespace quorvane::analysis
