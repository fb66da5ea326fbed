#pragma once

// A plain C++ evaluator of the graphs GraphWriter builds, in double precision
// and straight from TensorFlow's definitions of the operations, to check what
// the loaded networks compute.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphs/graph_writer.h"

namespace quorvane::graphs {

struct RefTensor {
  std::vector<std::int64_t> shape;  // 4-D tensors are batch x rows x columns x channels
  std::vector<double> values;       // row-major
};

// Evaluates node `fetch` (a node name, output 0) with the placeholders set from
// `feeds` (by node name). Throws std::invalid_argument on what it cannot do.
RefTensor evaluate(const GraphWriter& graph, const std::map<std::string, RefTensor>& feeds,
                   const std::string& fetch);

}  // namespace quorvane::graphs
