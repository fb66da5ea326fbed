#pragma once

// Whether each face of a camera frame has an acceptable size and lies inside
// its camera's window. In a stereo frame a face passes only as one of the
// pair: the last face of each half, each inside its own camera's limits, of
// similar size, with the right camera seeing the face turned by the expected
// angle more than the left one.

#include <span>

#include "identification/frame_settings.h"
#include "pipeline/annotation_records.h"
#include "pipeline/records.h"

namespace quorvane::identification {

// Sizes are inclusive; the window's min edges are exclusive and its max
// edges exclusive and one less. Width and height are max - min, no +1.
bool passes_box_test(const pipeline::BoxRow& box, const BoxLimits& limits);

// For a mono or stereo frame: writes dimCheckResult of every entry and, for
// a stereo frame, the pairing and measurements into `stereo` (which holds its
// starting values). Any other image type is left untouched.
void run_dimension_tests(int imgType, std::span<const pipeline::BoxRow> boxes,
                         std::span<const pipeline::LandmarkRow> landmarks, int large_img_width,
                         const DimensionLimits& limits,
                         std::span<pipeline::FaceIdentification> entries,
                         pipeline::StereoMeasurements& stereo);

}  // namespace quorvane::identification
