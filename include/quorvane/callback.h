#pragma once

// The per-frame record handed to the host's callback.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// An 8-bit image, rows top to bottom, channels in BGR order.
struct Image {
  int height = 0;
  int width = 0;
  int channels = 3;
  std::vector<std::uint8_t> data;
};

// data_dict: entry i of every list belongs to the same face.
struct CallbackRecord {
  Image image;  // the drawn display-size frame
  std::vector<std::string> face_id_list;
  std::vector<double> face_confidence_percentage_list;
  std::vector<bool> face_is_dimensional_check_passed_list;
  std::vector<bool> face_is_masked_list;
  std::vector<std::array<double, 4>> face_bbox_minXminYmaxXmaxY_list;
};

// A ready-made callback that prints each frame's summary and faces to stdout.
QV_API void example_callback_function(const CallbackRecord& data_dict);

}  // namespace quorvane
