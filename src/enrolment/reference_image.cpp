/*
 * Loads a reference image file into memory, rejects empty files and cut-short JPEG data, and
 * decodes the rest with OpenCV. Only 8-bit images of at least three channels are kept, and any
 * fourth channel is dropped. Every refusal reports one line and returns nothing.
 * most_centered_face scores each box by its area less twice its squared distance from the image
 * centre.
 */
#include "enrolment/reference_image.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "imaging/image_header.h"
#include "runtime/shown_text.h"

namespace quorvane::enrolment {

namespace {

std::optional<std::vector<unsigned char>> file_bytes(const std::string& path, std::string& reason) {
  // errno is cleared so that a stale value is not reported when opening fails without setting it.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = errno ? std::strerror(errno) : "the file cannot be opened";
    return std::nullopt;
  }
  try {
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) {
      reason = "the file cannot be read";
      return std::nullopt;
    }
    return bytes;
  } catch (const std::ios_base::failure&) {
    // A folder opens like a file and throws at the first read; it is no image.
    reason = "the file cannot be read";
    return std::nullopt;
  }
}

}  // namespace

std::optional<cv::Mat> read_reference_image(const std::string& file_pathname,
                                            bool include_BW_images,
                                            const std::function<void(std::string)>& report) {
  std::string reason;
  cv::Mat image;
  if (const auto bytes = file_bytes(file_pathname, reason)) {
    try {
      if (bytes->empty())
        reason = "the file is empty";
      else if (imaging::jpeg_cut_short(*bytes))
        reason = "the JPEG data ends early";
      else {
        // IMREAD_COLOR forces three channels, so grey files become three equal channels.
        // IMREAD_UNCHANGED keeps grey files as one channel, which is refused below, and also keeps
        // a 16-bit depth.
        image = cv::imdecode(*bytes, include_BW_images ? cv::IMREAD_COLOR : cv::IMREAD_UNCHANGED);
        if (image.empty()) reason = "the file is not an image that can be decoded";
      }
    } catch (const cv::Exception& e) {
      // A decoding exception discards any partial image and reports OpenCV's error text as the
      // reason.
      image.release();
      reason = e.err;
    }
  }
  if (image.empty()) {
    report("Error during reading image " + runtime::shown(file_pathname) +
           ".:" + runtime::shown_error(reason));
    return std::nullopt;
  }
  // Counting the axes alone would let a 16-bit image through, with values up
  // to 65535 where the networks expect 255 at most.
  if (image.channels() < 3 || image.depth() != CV_8U) {
    report("Error during reading image " + runtime::shown(file_pathname) + " as it is not 24bits:");
    return std::nullopt;
  }
  if (image.channels() == 3) return image;
  cv::Mat first_three;
  const int from_to[] = {0, 0, 1, 1, 2, 2};
  first_three.create(image.size(), CV_8UC3);
  // Copies channels 0, 1 and 2 one to one and leaves out the fourth.
  cv::mixChannels(&image, 1, &first_three, 1, from_to, 3);
  return first_three;
}

std::size_t most_centered_face(const analysis::Boxes& boxes, cv::Size size) {
  if (boxes.empty()) throw std::invalid_argument("most_centered_face: no face to choose from");
  const double centre_y = size.height / 2.0, centre_x = size.width / 2.0;
  std::size_t index = 0;
  double best = 0.0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const analysis::Box& b = boxes[i];
    const double bounding_box_size = (b.x2 - b.x1) * (b.y2 - b.y1);
    const double dx = (b.x1 + b.x2) / 2 - centre_x, dy = (b.y1 + b.y2) / 2 - centre_y;
    // Example on a 100x100 image: a box from (40,40) to (60,60) scores 400 - 0 = 400. A box from
    // (0,0) to (30,30) has area 900 and a centre 35 pixels off on each axis, so it scores 900 -
    // 2*2450 = -4000. The smaller central face wins.
    const double value = bounding_box_size - (dx * dx + dy * dy) * 2.0;
    // i == 0 seeds the best value, whatever its sign; the strict comparison keeps the first of
    // equal values.
    if (i == 0 || value > best) {
      best = value;
      index = i;
    }
  }
  return index;
}

}  // namespace quorvane::enrolment
