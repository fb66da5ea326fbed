#include "annotation/label_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/imgproc.hpp>

#include "annotation/frame_test_support.h"

namespace quorvane::annotation {
namespace {

using testing::kInf;
using testing::kNaN;

TEST(LabelText, NumberTexts) {
  EXPECT_EQ(fixed_text(97.5, 10), "97.5000000000");
  EXPECT_EQ(fixed_text(88.123456789012, 10), "88.1234567890");
  EXPECT_EQ(fixed_text(97.5, 2), "97.50");
  EXPECT_EQ(fixed_text(97.5, 0), "98");  // a tie goes to the even digit
  EXPECT_EQ(fixed_text(96.5, 0), "96");
  EXPECT_EQ(fixed_text(kNaN, 10), "nan");
  EXPECT_THROW(fixed_text(97.5, -1), std::invalid_argument);

  EXPECT_EQ(fps_text(12.34), "12.3fps");
  EXPECT_EQ(fps_text(7), "7.0fps");
  EXPECT_EQ(fps_text(9.96), "10.0fps");
  EXPECT_EQ(fps_text(0.25), "0.2fps");
  EXPECT_EQ(fps_text(kInf), "inffps");

  EXPECT_EQ(whole_number_text(23.7), "23");
  EXPECT_EQ(whole_number_text(49.9), "49");
  EXPECT_EQ(whole_number_text(-37.8), "-37");
  EXPECT_EQ(whole_number_text(-0.6), "0");
  EXPECT_EQ(whole_number_text(-1), "-1");
  EXPECT_EQ(whole_number_text(1e20), "100000000000000000000");
  // A value that is not finite is a measure not taken.
  EXPECT_EQ(whole_number_text(kNaN), "-1");
  EXPECT_EQ(whole_number_text(-kInf), "-1");
}

TEST(LabelText, CharactersAreWholeCodePoints) {
  const std::string greek = "Ελένη";  // two bytes a letter
  EXPECT_EQ(utf8_length(greek), 5u);
  EXPECT_EQ(utf8_prefix(greek, 2), "Ελ");
  EXPECT_EQ(utf8_prefix(greek, 0), "");
  EXPECT_EQ(utf8_prefix(greek, 9), greek);
  EXPECT_EQ(utf8_prefix("a€b", 2), "a€");  // a three-byte character
  EXPECT_EQ(utf8_length("a😀"), 2u);        // a four-byte character
}

TEST(LabelText, FittingDropsCharactersFromTheEndUntilTheTextFits) {
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  const FittedLabel whole = fit_label("Marianne", font, 0.4, 1, 57);  // exactly as wide
  EXPECT_EQ(whole.text, "Marianne");
  EXPECT_EQ(whole.size, cv::Size(57, 9));
  EXPECT_EQ(fit_label("Marianne", font, 0.4, 1, 56).text, "Mariann");
  EXPECT_EQ(fit_label("Ελένη", font, 0.4, 1, 51).text, "Ελέ");  // never "Ελέ\xce"
  // Boxes narrower than the empty text: the fitting stops there.
  for (int width : {0, -5, -1000}) {
    const FittedLabel empty = fit_label("Marianne", font, 0.4, 1, width);
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.size.height, 9);
  }
}

TEST(LabelText, LabelsStayInsideTheFrame) {
  struct Case {
    std::int64_t left, width, label_width, frame_width, expected_x;
  };
  const Case cases[] = {
      {100, 80, 57, 640, 111},      // centred, the odd pixel on the right
      {100, 80, 58, 640, 111},      // an even difference
      {100, 80, 80, 640, 100},      // as wide as the box
      {-10, 80, 57, 640, 1},        // centred text still starts inside
      {-30, 80, 57, 640, 0},        // moved right to column 0
      {600, 80, 57, 640, 582},      // moved left to end at the right edge
      {600, 30, 60, 640, 580},      // wider than the box: protrudes, then moved left
      {5, 30, 60, 640, 0},          // wider than the box near the left edge
      {-100, 800, 900, 640, -260},  // too wide for both edges: the right one wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "box at " << c.left << " width " << c.width << " label " << c.label_width);
    EXPECT_EQ(
        centred_label_x(c.left, c.width, c.label_width, c.left, c.frame_width - (c.left + c.width)),
        c.expected_x);
  }
}

}  // namespace
}  // namespace quorvane::annotation
