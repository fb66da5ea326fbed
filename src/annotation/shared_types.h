#pragma once

// The shared pipeline types the frame annotation draws from, under the names
// it uses for them.

#include <array>

#include "pipeline/annotation_records.h"
#include "startup/drawing_settings.h"

namespace quorvane::annotation {

using startup::Colour;
using startup::DrawingSettings;

// A face box in absolute pixels: min x, min y, max x, max y, confidence.
using BoxRow = std::array<double, 5>;

}  // namespace quorvane::annotation
