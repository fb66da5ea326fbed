#include "imaging/jpeg.h"

#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

namespace quorvane::imaging {

std::vector<std::uint8_t> encode_image_to_jpeg_np(const cv::Mat& image_np,
                                                  int img_quality_percentage) {
  const std::vector<int> encode_param{static_cast<int>(cv::IMWRITE_JPEG_QUALITY),
                                      img_quality_percentage};
  std::vector<std::uint8_t> encoded_img_uint8_np;
  const bool is_successful = cv::imencode(".jpg", image_np, encoded_img_uint8_np, encode_param);
  // An unreported failure would travel on as an empty frame that every
  // decoder downstream then has to puzzle over.
  if (!is_successful || encoded_img_uint8_np.empty()) {
    throw std::runtime_error("JPEG encoding failed");
  }
  return encoded_img_uint8_np;
}

cv::Mat decode_image_from_jpeg_np(std::span<const std::uint8_t> encoded_img_uint8_np) {
  if (encoded_img_uint8_np.empty()) throw std::invalid_argument("empty JPEG buffer");
  if (encoded_img_uint8_np.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::invalid_argument("JPEG buffer too large");
  }
  // A header over the caller's bytes; imdecode only reads them.
  const cv::Mat buffer(1, static_cast<int>(encoded_img_uint8_np.size()), CV_8UC1,
                       const_cast<std::uint8_t*>(encoded_img_uint8_np.data()));
  return cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
}

}  // namespace quorvane::imaging
