#pragma once

// A plain C++ evaluator of the graphs GraphWriter builds, in double precision
// and straight from TensorFlow's definitions of the operations, to check what
// the loaded networks compute.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphs/graph_writer.h"

namespace quorvane::graphs {

struct RefTensor {
  std::vector<std::int64_t> shape;  // 4-D tensors are batch x rows x columns x channels
  std::vector<double> values;       // row-major
};

// The operations, in TensorFlow's definitions, for evaluators of other formats.
// 4-D tensors are NHWC; filters are rows x columns x in x out (a depthwise
// filter: rows x columns x channels x multiplier); `same` is SAME padding.
RefTensor conv2d(const RefTensor& x, const RefTensor& filter, int stride_rows, int stride_columns,
                 bool same);
RefTensor depthwise_conv2d(const RefTensor& x, const RefTensor& filter, int stride_rows,
                           int stride_columns, bool same);
RefTensor max_pool(const RefTensor& x, int size_rows, int size_columns, int stride_rows,
                   int stride_columns, bool same);
// Elementwise with NumPy broadcasting, as TensorFlow's binary operations.
RefTensor broadcast(const RefTensor& a, const RefTensor& b,
                    const std::function<double(double, double)>& op);
RefTensor matmul(const RefTensor& a, const RefTensor& b);
RefTensor transpose(const RefTensor& x, const std::vector<std::int64_t>& perm);
RefTensor softmax(RefTensor x);  // over the last axis
RefTensor resize_bilinear(const RefTensor& x, std::int64_t rows, std::int64_t columns,
                          bool align_corners, bool half_pixel_centers);
// Zeros around each NHWC image: `margins` are top, bottom, left, right.
RefTensor pad(const RefTensor& x, const std::array<int, 4>& margins);

// Evaluates node `fetch` (a node name, output 0) with the placeholders set from
// `feeds` (by node name). Throws std::invalid_argument on what it cannot do.
RefTensor evaluate(const GraphWriter& graph, const std::map<std::string, RefTensor>& feeds,
                   const std::string& fetch);

}  // namespace quorvane::graphs
