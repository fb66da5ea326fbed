/*
 * Tests the lookups that choose an input size by aspect ratio. get_nearest_number_index returns
 * the position of the closest number; a tie goes to the earlier one, and it returns -1 when the
 * list is empty or the best distance reaches 1e8. The two table lookups compare width / height
 * against each entry's ratio. Where no entry answers, the index lookup returns -1 and the size
 * lookup throws.
 */
#include "analysis/size_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorvane::analysis {
namespace {

TEST(SizeTable, NearestNumberTable) {
  struct Row {
    const char* what;
    std::vector<double> list;
    double test;
    int expected;
  };
  const Row rows[] = {
      {"a tie goes to the earlier position", {1.0, 2.0, 3.0}, 2.5, 1},
      {"empty list", {}, 7.0, -1},
      {"exactly 1e8 away is too far", {5}, 5 + 100000000.0, -1},
      {"just under 1e8 away is near", {5}, 5 + 99999999.0, 0},
      {"nearest later in the list", {10, 4, 6.5, 6}, 6.2, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(get_nearest_number_index(r.list, r.test), r.expected);
  }
}

TEST(SizeTable, LookupsByAspectRatio) {
  // 640 / 480 ≈ 1.3333 picks the first entry, and 640 / 320 = 2.0 picks the second.
  const std::vector<SizeTableEntry> table = {{1.333, 288, 216, "first.pb"},
                                             {2.0, 352, 176, "second.pb"}};
  struct Row {
    double width, height;
    int index;
    PnetInput input;
  };
  const Row rows[] = {
      {640, 480, 0, {288, 216, "first.pb"}},
      {640, 320, 1, {352, 176, "second.pb"}},
      {500,
       300,
       1,
       {352, 176, "second.pb"}},  // 0.3336 from the first ratio, 0.3333 from the second
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.width << " x " << r.height);
    EXPECT_EQ(get_pnet_index_from_width_height(r.width, r.height, table), r.index);
    EXPECT_EQ(
        get_pnet_width_height_graphFilePathname_from_propose_input_size(r.width, r.height, table),
        r.input);
  }

  // With one entry, every ratio here lies within 1e8 of it, so the width never changes the answer.
  const std::vector<SizeTableEntry> single = {{1.0, 100, 100, "only.pb"}};
  for (double width : {10.0, 640.0, 5000.0}) {
    EXPECT_EQ(get_pnet_index_from_width_height(width, 480, single), 0);
    EXPECT_EQ(get_pnet_width_height_graphFilePathname_from_propose_input_size(width, 480, single),
              (PnetInput{100, 100, "only.pb"}));
  }
}

TEST(SizeTable, LookupsWithoutAnswerFailClearly) {
  const std::vector<SizeTableEntry> table = {{1.333, 288, 216, "first.pb"}};
  // A ratio of -2e8 is more than 1e8 from any positive ratio, which acts like an empty table.
  const std::vector<SizeTableEntry> far = {{-200000000.0, 1, 1, "far.pb"}};
  // A height of 0 leaves no ratio and throws invalid_argument. Where no entry is near, the index
  // lookup answers -1 and the size lookup throws out_of_range instead.
  EXPECT_THROW(get_pnet_index_from_width_height(640, 0, table), std::invalid_argument);
  EXPECT_THROW(get_pnet_width_height_graphFilePathname_from_propose_input_size(640, 0, table),
               std::invalid_argument);
  EXPECT_EQ(get_pnet_index_from_width_height(640, 480, {}), -1);
  EXPECT_THROW(get_pnet_width_height_graphFilePathname_from_propose_input_size(640, 480, {}),
               std::out_of_range);
  EXPECT_EQ(get_pnet_index_from_width_height(640, 480, far), -1);
  EXPECT_THROW(get_pnet_width_height_graphFilePathname_from_propose_input_size(640, 480, far),
               std::out_of_range);
}

}  // namespace
}  // namespace quorvane::analysis
