#pragma once

// A plain double-precision evaluation of a TensorFlow Lite model straight from
// its operators and weights: the reference the converted graphs are checked
// against. The batch size is the fed input's; shapes follow from it.

#include <vector>

#include "graphs/graph_reference.h"
#include "networks/tflite_model.h"

namespace quorvane::networks {

// Runs `model` on `input` (fed to its first input tensor) and returns the
// tensors `fetches` (tensor indexes), in that order. Throws ModelError.
std::vector<graphs::RefTensor> run_tflite(const TfliteModel& model, const graphs::RefTensor& input,
                                          const std::vector<int>& fetches);

// The same, fetching the model's outputs.
std::vector<graphs::RefTensor> run_tflite(const TfliteModel& model, const graphs::RefTensor& input);

}  // namespace quorvane::networks
