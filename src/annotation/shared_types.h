#pragma once

// The shared pipeline types the frame annotation draws from, under the names
// it uses for them.

#include "pipeline/annotation_records.h"
#include "pipeline/drawing_settings.h"
#include "pipeline/records.h"

namespace quorvane::annotation {

using pipeline::BoxRow;
using pipeline::Colour;
using pipeline::DrawingSettings;

}  // namespace quorvane::annotation
