/*
 * Adjusts cascade face boxes between stages. bbreg shifts each side by its network offset times
 * the box's inclusive width or height, and rerec squares each box on its longer side. The cv::Mat
 * overload of bbreg first turns the network output into one Offsets row per box through
 * offsets_from, so a bad shape throws before any box changes, and then hands the rows to the span
 * overload. Boxes are taken by value and returned changed.
 */
#include "analysis/box_regression.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::analysis {

namespace {

std::string shape_text(const cv::Mat& m) {
  std::string text = "(";
  // Every dimension is printed, so a 1 x 1 x 3 x 4 blob reads (1, 1, 3, 4); rows and cols alone
  // are -1 for arrays of more than two dimensions.
  for (int d = 0; d < m.dims; ++d) text += (d ? ", " : "") + std::to_string(m.size[d]);
  return text + ")";
}

// The offsets of a network output as one row of Offsets per box.
std::vector<Offsets> offsets_from(const cv::Mat& reg, std::size_t box_count) {
  const std::string where = "box regression: ";
  // An empty output is accepted only when there are no boxes; an empty array with boxes fails the
  // type check below and throws.
  if (reg.empty() && box_count == 0) return {};
  if (reg.channels() != 1 || (reg.depth() != CV_32F && reg.depth() != CV_64F))
    throw std::invalid_argument(where + "offsets must be a single-channel float array");
  cv::Mat table;
  if (reg.dims == 2) {
    table = reg;
  } else if (reg.dims == 4 && reg.size[0] == 1 && reg.size[1] == 1) {
    // The blob's data is viewed as an N x 4 table, so the checks and the row loop below serve both
    // shapes.
    table = reg.reshape(1, std::vector<int>{reg.size[2], reg.size[3]});
  } else {
    throw std::invalid_argument(where + "offsets must be N x 4 or 1 x 1 x N x 4, got " +
                                shape_text(reg));
  }
  // More than four columns is allowed; only the first four of each row are read.
  if (static_cast<std::size_t>(table.rows) != box_count || table.cols < 4)
    throw std::invalid_argument(where + "offsets " + shape_text(reg) +
                                " do not give 4 values for each of " + std::to_string(box_count) +
                                " boxes");
  cv::Mat wide;
  // Converting to double lets a single loop read both CV_32F and CV_64F outputs.
  table.convertTo(wide, CV_64F);
  std::vector<Offsets> rows(box_count);
  for (int k = 0; k < wide.rows; ++k) {
    const double* r = wide.ptr<double>(k);
    rows[k] = {r[0], r[1], r[2], r[3]};
  }
  return rows;
}

}  // namespace

Boxes bbreg(Boxes boundingbox, std::span<const Offsets> reg) {
  if (reg.size() != boundingbox.size())
    throw std::invalid_argument("box regression: " + std::to_string(reg.size()) +
                                " offset rows for " + std::to_string(boundingbox.size()) +
                                " boxes");
  for (std::size_t k = 0; k < boundingbox.size(); ++k) {
    Box& b = boundingbox[k];
    // Example: a box on x 10..29 has w = 20; dx1 = 0.1 and dx2 = -0.05 move it to x1 = 12 and x2 =
    // 28.
    const double w = b.x2 - b.x1 + 1;
    const double h = b.y2 - b.y1 + 1;
    // All four sides come from the old box, so they are computed before any is written.
    const double b1 = b.x1 + reg[k].dx1 * w;
    const double b2 = b.y1 + reg[k].dy1 * h;
    const double b3 = b.x2 + reg[k].dx2 * w;
    const double b4 = b.y2 + reg[k].dy2 * h;
    b.x1 = b1;
    b.y1 = b2;
    b.x2 = b3;
    b.y2 = b4;
  }
  return boundingbox;
}

Boxes bbreg(Boxes boundingbox, const cv::Mat& reg) {
  const std::vector<Offsets> rows = offsets_from(reg, boundingbox.size());
  return bbreg(std::move(boundingbox), rows);
}

Boxes rerec(Boxes bbox) {
  for (Box& b : bbox) {
    // Unlike bbreg, the extent here is max - min, without the +1.
    const double h = b.y2 - b.y1;
    const double w = b.x2 - b.x1;
    const double l = std::max(w, h);
    // Example: (0,0,10,4) has w = 10, h = 4 and l = 10; x1 stays 0 and y1 becomes 0 + 2 - 5 = -3,
    // giving (0,-3,10,7), which can now start outside the image.
    b.x1 = b.x1 + w * 0.5 - l * 0.5;
    b.y1 = b.y1 + h * 0.5 - l * 0.5;
    // x2 and y2 are built from the x1 and y1 just moved, so these assignments must stay in this
    // order.
    b.x2 = b.x1 + l;
    b.y2 = b.y1 + l;
  }
  return bbox;
}

}  // namespace quorvane::analysis
