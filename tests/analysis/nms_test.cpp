/*
 * Table-driven checks of nms, which takes rows of (x1, y1, x2, y2, score), an overlap threshold
 * and a method name, and returns the indices of the rows it keeps, highest score first. Areas
 * count pixels inclusively, so (0, 0, 9, 9) covers 100. "Min" divides the intersection by the
 * smaller area, and any other method name divides it by the union. A row survives while its
 * overlap stays at or below the threshold.
 */
#include "analysis/nms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::analysis {
namespace {

using Picks = std::vector<std::size_t>;

struct NmsCase {
  const char* what;
  Boxes boxes;
  double threshold;
  std::string method;
  Picks expected;
};

// Scores 0.7, 0.6, 0.9, 0.8 give the order 2, 3, 0, 1. Rows 2 and 3 share 18 x 18 = 324 of 400
// pixels each: by union that is 324/476 ≈ 0.68, so row 3 stays at 0.7 and goes at 0.5, and by Min
// it is 0.81. Row 1 lies inside row 2: 0.25 by union, 1.0 by Min.
const Boxes worked = {
    {50, 50, 59, 59, 0.7}, {14, 14, 23, 23, 0.6}, {10, 10, 29, 29, 0.9}, {12, 12, 31, 31, 0.8}};
const Boxes nested = {{0, 0, 9, 9, 0.9}, {0, 0, 9, 4, 0.8}};  // inter 50, areas 100 and 50

TEST(Nms, Table) {
  const NmsCase cases[] = {
      {"worked example, 0.7 union", worked, 0.7, "Union", {2, 3, 0, 1}},
      {"worked example, 0.5 union", worked, 0.5, "Union", {2, 0, 1}},
      {"worked example, 0.7 min", worked, 0.7, "Min", {2, 0}},
      {"no boxes", {}, 0.5, "Union", {}},
      {"single box", {{3, 3, 8, 8, 0.1}}, 0.5, "Union", {0}},
      {"overlap equal to threshold stays", nested, 0.5, "Union", {0, 1}},
      {"overlap above threshold goes", nested, 0.49, "Union", {0}},
      {"min overlap 1.0 stays at 1.0", nested, 1.0, "Min", {0, 1}},
      {"min overlap 1.0 goes below 1.0", nested, 0.99, "Min", {0}},
      {"any other method is union", nested, 0.5, "Anything", {0, 1}},
      // One shared pixel column: inter 10, union 190.
      {"shared column overlaps", {{0, 0, 9, 9, 0.9}, {9, 0, 18, 9, 0.8}}, 0.05, "Union", {0}},
      {"shared column under threshold",
       {{0, 0, 9, 9, 0.9}, {9, 0, 18, 9, 0.8}},
       0.06,
       "Union",
       {0, 1}},
      {"side by side do not overlap",
       {{0, 0, 9, 9, 0.9}, {10, 0, 19, 9, 0.8}},
       0.0,
       "Union",
       {0, 1}},
      {"negative threshold keeps the best only", worked, -0.1, "Union", {2}},
      {"equal scores: the later row first",
       {{0, 0, 9, 9, 0.5}, {0, 0, 9, 9, 0.5}},
       0.5,
       "Union",
       {1}},
      // Zero union gives NaN, which drops the row instead of keeping it.
      {"zero union drops", {{0, 0, -1, 5, 0.9}, {0, 0, -1, 5, 0.1}}, 0.5, "Union", {0}},
  };
  for (const NmsCase& c : cases) {
    // Names the failing case, since one test runs the whole table.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nms(c.boxes, c.threshold, c.method), c.expected);
  }
}

TEST(Nms, CandidateRowsAreSuppressedByTheirBoxes) {
  Candidates rows;
  // Each row carries its box plus four further values, which must play no part in suppression.
  for (const Box& b : worked) rows.push_back({b, {1, 2, 3, 4}});
  EXPECT_EQ(nms(rows, 0.5, "Union"), (Picks{2, 0, 1}));
}

TEST(Nms, IndicesBeyondSixteenBitsSurvive) {
  // 33000 low-scoring copies under one strong box, and one strong box apart:
  // the chosen rows sit past index 32767.
  Boxes boxes(33000, Box{0, 0, 9, 9, 0.1});
  // The strong copy ranks first and overlaps each weak copy by exactly 1.0, so all 33000 go.
  boxes.push_back({0, 0, 9, 9, 0.9});
  boxes.push_back({100, 100, 109, 109, 0.8});
  EXPECT_EQ(nms(boxes, 0.5, "Union"), (Picks{33000, 33001}));
}

}  // namespace
}  // namespace quorvane::analysis
