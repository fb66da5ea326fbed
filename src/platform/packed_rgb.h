#pragma once

// The packed RGB formats the camera module's frames are read in, and their
// conversion into the service's R, G, B buffers.

#include <libcamera/pixel_format.h>

#include <cstddef>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <span>

namespace quorvane::platform {

// The formats asked of the camera, the first it offers being used: BGR888
// first, as it needs no reordering.
std::span<const libcamera::PixelFormat> readable_formats();
bool is_readable_format(const libcamera::PixelFormat& format);

// Copies one frame of `format` whose rows lie `stride` bytes apart in `frame`
// into `output` (rows x columns x 3 bytes, R, G, B, rows without gaps), at
// `output`'s size and in place. Throws CameraError when the format is not
// readable or `frame` is too short for `output`'s size.
void packed_to_rgb(const libcamera::PixelFormat& format, std::span<const std::uint8_t> frame,
                   std::size_t stride, cv::Mat& output);

}  // namespace quorvane::platform
