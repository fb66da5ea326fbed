/*
 * Checks bbreg and rerec. bbreg moves each edge of a box by its offset times the box width or
 * height, with the offsets given as a list or as a network map of several shapes. rerec grows the
 * shorter side of each box about its centre to make it square. Both keep each score and give one
 * box per input box, in order.
 */
#include "analysis/box_regression.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorvane::analysis {
namespace {

TEST(BoxRegression, BbregTable) {
  struct Case {
    const char* what;
    Boxes boxes;
    std::vector<Offsets> reg;
    Boxes expected;
  };
  // Worked example: width 49 - 10 + 1 = 40 and height 69 - 20 + 1 = 50, so min x is 10 + 0.1*40 =
  // 14, min y is 20 - 0.2*50 = 10, max x is 49 + 0.05*40 = 51 and max y is 69 + 0.1*50 = 74.
  const Case cases[] = {
      {"worked example",
       {{10, 20, 49, 69, 0.9}},
       {{0.1, -0.2, 0.05, 0.1}},
       {{14, 10, 51, 74, 0.9}}},
      {"zero offsets",
       {{1.5, 2, 30, 40, 0.3}, {-4, -4, 4, 4, 0.2}},
       {{}, {}},
       {{1.5, 2, 30, 40, 0.3}, {-4, -4, 4, 4, 0.2}}},
      // Width and height count both end pixels: 10 here, so 0.5 moves 5.
      {"both end pixels", {{0, 0, 9, 9, 0.5}}, {{0.5, -0.5, 0.5, -0.5}}, {{5, -5, 14, 4, 0.5}}},
      {"no boxes", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bbreg(c.boxes, c.reg), c.expected);
  }
}

TEST(BoxRegression, NetworkOffsetsInEitherShapeGiveTheSameResult) {
  const Boxes boxes = {{10, 20, 49, 69, 0.9}, {0, 0, 9, 9, 0.5}};
  const float values[2][4] = {{0.1f, -0.2f, 0.05f, 0.1f}, {0.5f, -0.5f, 0.5f, -0.5f}};
  const std::vector<Offsets> plain = {{0.1f, -0.2f, 0.05f, 0.1f}, {0.5f, -0.5f, 0.5f, -0.5f}};
  const Boxes expected = bbreg(boxes, plain);

  // The same offsets as a 2 by 4 float matrix, as a 1x1x2x4 map, and as the first four columns of
  // a wider double matrix whose other columns hold 7. That last one is a view, so the extra
  // columns must be ignored.
  cv::Mat rows(2, 4, CV_32F, const_cast<float*>(&values[0][0]));
  const int sizes[4] = {1, 1, 2, 4};
  cv::Mat four_d(4, sizes, CV_32F, const_cast<float*>(&values[0][0]));
  cv::Mat wider(2, 6, CV_64F, cv::Scalar(7));
  rows.convertTo(wider(cv::Rect(0, 0, 4, 2)), CV_64F);

  EXPECT_EQ(bbreg(boxes, rows), expected);
  EXPECT_EQ(bbreg(boxes, four_d), expected);
  EXPECT_EQ(bbreg(boxes, wider), expected);
  EXPECT_EQ(bbreg(Boxes{}, cv::Mat()), Boxes{});
}

TEST(BoxRegression, MismatchedOffsetsAreRefused) {
  const Boxes boxes = {{10, 20, 49, 69, 0.9}, {0, 0, 9, 9, 0.5}};
  const int two_samples[4] = {2, 1, 2, 4};
  const int three_d[3] = {1, 2, 4};
  // Each map either disagrees with the two boxes in count or rank, or is not floating point with
  // four columns. An empty map is refused too while boxes are present.
  const cv::Mat cases[] = {
      cv::Mat(3, 4, CV_32F, cv::Scalar(0)),  // one row too many
      cv::Mat(2, 3, CV_32F, cv::Scalar(0)),  // three columns
      cv::Mat(4, two_samples, CV_32F, cv::Scalar(0)),
      cv::Mat(3, three_d, CV_32F, cv::Scalar(0)),
      cv::Mat(2, 4, CV_32SC1, cv::Scalar(0)),  // integers
      cv::Mat(2, 1, CV_32FC4, cv::Scalar(0)),  // channels instead of columns
      cv::Mat(),
  };
  for (const cv::Mat& reg : cases) EXPECT_THROW(bbreg(boxes, reg), std::invalid_argument);
  // A list of one offset for two boxes is refused as well.
  EXPECT_THROW(bbreg(boxes, std::vector<Offsets>(1)), std::invalid_argument);
}

TEST(BoxRegression, RerecTable) {
  struct Case {
    const char* what;
    Box box;
    Box expected;
  };
  // Worked example: width 51 - 14 = 37 and height 74 - 10 = 64, without the extra pixel bbreg
  // counts. Centre x 32.5 gives min x 32.5 - 32 = 0.5 and max x 64.5, while y stays. Nothing is
  // clipped, so the corner box reaches min y -10.
  const Case cases[] = {
      {"worked example after regression", {14, 10, 51, 74, 0.9}, {0.5, 10, 64.5, 74, 0.9}},
      {"tall box", {100, 50, 119, 99, 0.4}, {85, 50, 134, 99, 0.4}},
      {"wide box at the corner keeps its negative min y",
       {0, 0, 30, 10, 0.1},
       {0, -10, 30, 20, 0.1}},
      // Squaring measures max - min: 9 on both sides, so nothing changes.
      {"square box unchanged", {0, 0, 9, 9, 0.7}, {0, 0, 9, 9, 0.7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rerec({c.box}), Boxes{c.expected});
  }
  EXPECT_EQ(rerec({}), Boxes{});
}

}  // namespace
}  // namespace quorvane::analysis
