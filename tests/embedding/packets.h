#pragma once

// Detection packets for the embedding tests: a textured detection image, its
// display JPEG, and faces with plausible landmarks.

#include <opencv2/core.hpp>
#include <vector>

#include "pipeline/records.h"

namespace quorvane::testing {

struct Face {
  pipeline::BoxRow box;
  int mouth = 1;
};

// A 480 x 640 image of `type` whose display image is the same size; faces in
// the given order, eyes a third and two thirds across the box.
pipeline::DetectionPacket packet_of(int type, const std::vector<Face>& faces);

// A face box of `size` pixels at (x, y).
inline Face face_at(double x, double y, double size = 150, int mouth = 1) {
  return {{x, y, x + size, y + size, 0.99}, mouth};
}

// All pixels of the detection image set to `small`, of the display image to `large`.
void paint(pipeline::DetectionPacket& packet, int small, int large);

}  // namespace quorvane::testing
