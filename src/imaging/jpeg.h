#pragma once

// JPEG byte buffers are how images cross between the workers. The codec never
// reorders channels: it treats channel 0 as blue, as OpenCV does, so an RGB
// array comes back RGB and a BGR array comes back BGR. Only BGR buffers show
// true colours to outside readers.

#include <cstdint>
#include <opencv2/core.hpp>
#include <span>
#include <vector>

namespace quorvane::imaging {

// Encodes at the given quality (0 to 100). Throws when the image cannot be
// encoded; never returns an empty buffer.
std::vector<std::uint8_t> encode_image_to_jpeg_np(const cv::Mat& image_np,
                                                  int img_quality_percentage);

// Decodes the image as stored: its own channel count (alpha too; one channel
// for a greyscale JPEG) and depth, no orientation tag applied. Any format
// OpenCV reads is accepted. Bytes that hold no image give an empty Mat; an
// empty buffer throws.
cv::Mat decode_image_from_jpeg_np(std::span<const std::uint8_t> encoded_img_uint8_np);

}  // namespace quorvane::imaging
