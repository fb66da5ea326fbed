// Local-ID allocation: the first free "L" number in its digit form, by text.

#include "enrolment/local_id.h"

#include <gtest/gtest.h>

namespace quorvane::enrolment {
namespace {

// Pairs each given local ID with one fixed global ID, since only the local side takes part in
// allocation.
std::vector<LocalGlobalIdPair> locals(std::initializer_list<const char*> ids) {
  std::vector<LocalGlobalIdPair> pairs;
  for (const char* id : ids) pairs.emplace_back(id, "global");
  return pairs;
}

TEST(LocalId, WorkedExamples) {
  std::vector<LocalGlobalIdPair> all_two_digit;
  // Writes 0 to 99 as two-digit texts, L00 to L99, so no two-digit ID is free.
  for (int i = 0; i < 100; ++i)
    all_two_digit.emplace_back((i < 10 ? "L0" : "L") + std::to_string(i), "g");
  // Each case gives the existing pairs and the digit count to pad to; the proposal is the lowest
  // number whose padded text is unused, so L00 blocks neither L000 nor L0, and IDs of other
  // lengths, other letters or lower case block nothing.
  const struct {
    const char* name;
    std::vector<LocalGlobalIdPair> pairs;
    int no_of_digit;
    const char* proposed;
  } cases[] = {
      {"empty list", {}, 4, "L0000"},
      {"first gap", locals({"L0000", "L0001", "L0003"}), 4, "L0002"},
      {"zero free", locals({"L0001", "L0002"}), 4, "L0000"},
      {"wider than its digits", all_two_digit, 2, "L100"},
      {"texts, not numbers", locals({"L0001", "L00"}), 3, "L000"},
      {"longer form does not block", locals({"L00000", "L0000x"}), 4, "L0000"},
      {"case and letter count", locals({"l0000", "0000"}), 4, "L0000"},
      {"no filling", locals({"L0", "L1"}), 0, "L2"},
      {"negative digits fill nothing", {}, -3, "L0"},
      {"duplicates count once", locals({"L00", "L00", "L01"}), 2, "L02"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(get_unused_localID(c.pairs, c.no_of_digit), c.proposed) << c.name;
}

// A global ID equal to a candidate does not block it, since candidates are checked against first
// members only.
TEST(LocalId, OnlyTheLocalIdOfAPairCounts) {
  const std::vector<LocalGlobalIdPair> pairs = {{"L0001", "L0000"}};
  EXPECT_FALSE(is_ID_used("L0000", pairs));
  EXPECT_TRUE(is_ID_used("L0001", pairs));
  EXPECT_FALSE(is_ID_used("L0001", {}));
  EXPECT_EQ(get_unused_localID(pairs, 4), "L0000");
  EXPECT_EQ(get_unused_localID(pairs, 4), "L0000");  // nothing recorded
}

}  // namespace
}  // namespace quorvane::enrolment
