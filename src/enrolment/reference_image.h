#pragma once

// Reading a reference image file, and the choice of the face to use when the
// cascade finds several.

#include <functional>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

#include "analysis/box.h"

namespace quorvane::enrolment {

// The file as an 8-bit B, G, R image (a fourth, alpha, channel dropped). With
// `include_BW_images` grey files come as three equal channels; without, they
// are refused. A refused file gives one line to `report` and nothing:
// "Error during reading image <path>.:<reason>" when it cannot be read or
// decoded (a JPEG cut short counts), "Error during reading image <path> as
// it is not 24bits:" when it has fewer than three channels or more than 8
// bits per channel.
std::optional<cv::Mat> read_reference_image(const std::string& file_pathname,
                                            bool include_BW_images,
                                            const std::function<void(std::string)>& report);

// The index of the face whose area ((max - min) per axis, no +1) less twice
// its box centre's squared distance from the centre of an image of `size` is
// largest; the first of equal values. `boxes` must not be empty.
std::size_t most_centered_face(const analysis::Boxes& boxes, cv::Size size);

}  // namespace quorvane::enrolment
