/*
 * Evaluates a parsed TensorFlow Lite model in double precision by walking its operators in stored
 * order. run_tflite keeps a map from tensor index to value, seeded with the fed input under the
 * model's first input index. Constant tensors are converted from their TensorInfo data the first
 * time they are read. Each operator reads its inputs from that map and stores its first output
 * back into it, so later operators and the final fetches find it there. The local helpers do
 * activations, elementwise maps, single-axis reductions and reshapes, and the graphs kernels do
 * the rest.
 */
#include "networks/tflite_reference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace quorvane::networks {

namespace {

using graphs::RefTensor;

// Product of the dimensions: 1 for an empty shape, and negative while a -1 is still present.
std::int64_t count(const std::vector<std::int64_t>& shape) {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

// Float data is preferred; int32 data (shapes, axes, permutations) is widened to double.
RefTensor constant_of(const TensorInfo& t) {
  RefTensor y;
  y.shape.assign(t.shape.begin(), t.shape.end());
  if (!t.floats.empty())
    y.values.assign(t.floats.begin(), t.floats.end());
  else
    y.values.assign(t.ints.begin(), t.ints.end());
  return y;
}

RefTensor activate(RefTensor x, Activation activation) {
  if (activation == Activation::relu)
    for (double& v : x.values) v = std::max(v, 0.0);
  return x;
}

RefTensor unary(RefTensor x, double (*f)(double)) {
  for (double& v : x.values) v = f(v);
  return x;
}

// Maximum or sum over one axis.
RefTensor reduce(const RefTensor& x, std::int64_t axis, bool keep_dims, bool maximum) {
  // Views x as outer x size x inner around the axis: for shape {2,3,4} and axis 1, outer is 2,
  // size is 3 and inner is 4. The result has shape {2,4}, or {2,1,4} with keep_dims.
  const auto rank = static_cast<std::int64_t>(x.shape.size());
  if (axis < 0) axis += rank;
  if (axis < 0 || axis >= rank) throw ModelError("reduction over a missing axis");
  std::int64_t outer = 1, inner = 1;
  for (std::int64_t i = 0; i < axis; ++i) outer *= x.shape[i];
  for (std::int64_t i = axis + 1; i < rank; ++i) inner *= x.shape[i];
  const std::int64_t size = x.shape[axis];
  RefTensor y;
  for (std::int64_t i = 0; i < rank; ++i)
    if (i != axis)
      y.shape.push_back(x.shape[i]);
    else if (keep_dims)
      y.shape.push_back(1);
  for (std::int64_t o = 0; o < outer; ++o)
    for (std::int64_t in = 0; in < inner; ++in) {
      // A zero-length axis leaves a maximum of -infinity and a sum of 0.
      double acc = maximum ? -INFINITY : 0.0;
      for (std::int64_t k = 0; k < size; ++k) {
        const double v = x.values[(o * size + k) * inner + in];
        acc = maximum ? std::max(acc, v) : acc + v;
      }
      y.values.push_back(acc);
    }
  return y;
}

RefTensor reshape(RefTensor x, const std::vector<std::int32_t>& target) {
  std::vector<std::int64_t> shape(target.begin(), target.end());
  // The models were saved with a fixed batch; any fed batch goes through.
  if (!shape.empty() && count(shape) != static_cast<std::int64_t>(x.values.size())) shape[0] = -1;
  // Any -1 dimension takes the leftover count. For 128 values and the target {1,64}, the count 64
  // differs, so the shape becomes {-1,64}, then {2,64}.
  std::int64_t known = 1;
  for (auto d : shape)
    if (d != -1) known *= d;
  for (auto& d : shape)
    if (d == -1) d = static_cast<std::int64_t>(x.values.size()) / known;
  if (count(shape) != static_cast<std::int64_t>(x.values.size()))
    throw ModelError("reshape to a different element count");
  x.shape = std::move(shape);
  return x;
}

// TensorFlow Lite's convolution filters are out x rows x columns x in; the
// reference kernels take rows x columns x in x out.
RefTensor filter_hwio(const TensorInfo& t) {
  return graphs::transpose(constant_of(t), {1, 2, 3, 0});
}

}  // namespace

std::vector<RefTensor> run_tflite(const TfliteModel& model, const RefTensor& input,
                                  const std::vector<int>& fetches) {
  if (model.inputs.empty()) throw ModelError("model without an input");
  std::map<int, RefTensor> values;
  values[model.inputs.front()] = input;
  // Returns a reference into the map; std::map references stay valid when later entries are
  // inserted. A non-constant tensor that no earlier operator wrote is an error.
  const auto value = [&](int index) -> const RefTensor& {
    if (const auto found = values.find(index); found != values.end()) return found->second;
    const TensorInfo& t = model.tensors.at(static_cast<std::size_t>(index));
    if (!t.constant()) throw ModelError("tensor \"" + t.name + "\" read before it is computed");
    return values[index] = constant_of(t);
  };
  // Raw tensor info for inputs read without conversion, such as conv filters and reshape targets.
  const auto tensor = [&](int index) -> const TensorInfo& {
    return model.tensors.at(static_cast<std::size_t>(index));
  };
  for (const Operator& op : model.operators) {
    const auto in = [&](std::size_t i) -> const RefTensor& { return value(op.inputs.at(i)); };
    const auto binary = [&](const std::function<double(double, double)>& f) {
      return activate(graphs::broadcast(in(0), in(1), f), op.activation);
    };
    const bool same = op.padding == Padding::same;
    RefTensor out;
    switch (static_cast<OpCode>(op.code)) {
      case OpCode::conv_2d:
        // The bias, input 2, is added per output channel by broadcasting.
        out = graphs::conv2d(in(0), filter_hwio(tensor(op.inputs.at(1))), op.stride_h, op.stride_w,
                             same);
        out = activate(graphs::broadcast(out, in(2), std::plus<double>()), op.activation);
        break;
      case OpCode::depthwise_conv_2d: {
        // 1 x rows x columns x (channels * multiplier), the same order as
        // rows x columns x channels x multiplier.
        RefTensor filter = in(1);
        const std::int64_t channels = in(0).shape.at(3);
        // For 8 input channels, a filter of {1,3,3,16} becomes {3,3,8,2}.
        filter.shape = {filter.shape[1], filter.shape[2], channels, filter.shape[3] / channels};
        out = graphs::depthwise_conv2d(in(0), filter, op.stride_h, op.stride_w, same);
        out = activate(graphs::broadcast(out, in(2), std::plus<double>()), op.activation);
        break;
      }
      case OpCode::fully_connected: {
        const RefTensor weights = graphs::transpose(in(1), {1, 0});  // in x out
        RefTensor x = in(0);
        // Flattens the input into rows of the weights' input width. For 6272 values and weights of
        // {10,3136}, x becomes {2,3136}.
        x.shape = {static_cast<std::int64_t>(x.values.size()) / weights.shape[0], weights.shape[0]};
        out = graphs::matmul(x, weights);
        // The bias is optional, and an index of -1 marks it absent.
        if (op.inputs.size() > 2 && op.inputs[2] >= 0)
          out = graphs::broadcast(out, in(2), std::plus<double>());
        out = activate(std::move(out), op.activation);
        break;
      }
      case OpCode::max_pool_2d:
        out = activate(
            graphs::max_pool(in(0), op.filter_h, op.filter_w, op.stride_h, op.stride_w, same),
            op.activation);
        break;
      case OpCode::add: out = binary(std::plus<double>()); break;
      case OpCode::sub: out = binary(std::minus<double>()); break;
      case OpCode::mul: out = binary(std::multiplies<double>()); break;
      case OpCode::div: out = binary(std::divides<double>()); break;
      case OpCode::relu: out = unary(in(0), [](double v) { return std::max(v, 0.0); }); break;
      case OpCode::neg: out = unary(in(0), [](double v) { return -v; }); break;
      case OpCode::abs: out = unary(in(0), [](double v) { return std::abs(v); }); break;
      case OpCode::exp: out = unary(in(0), [](double v) { return std::exp(v); }); break;
      case OpCode::reduce_max:
      case OpCode::sum: {
        const RefTensor& axes = in(1);
        // The axes tensor must hold exactly one element, and a negative axis counts from the end.
        if (axes.values.size() != 1) throw ModelError("reductions over one axis only");
        out = reduce(in(0), static_cast<std::int64_t>(axes.values[0]), op.keep_dims,
                     op.code == static_cast<int>(OpCode::reduce_max));
        break;
      }
      case OpCode::reshape: {
        const TensorInfo& target = tensor(op.inputs.at(1));
        // The target shape comes from the constant's int32 data, not from the converted tensor.
        out = reshape(in(0), target.ints);
        break;
      }
      case OpCode::softmax: {
        RefTensor x = in(0);
        // Scaling by beta first gives softmax(beta * x).
        for (double& v : x.values) v *= op.beta;
        out = graphs::softmax(std::move(x));
        break;
      }
      case OpCode::transpose: {
        std::vector<std::int64_t> perm;
        for (double v : in(1).values) perm.push_back(static_cast<std::int64_t>(v));
        out = graphs::transpose(in(0), perm);
        break;
      }
    }
    // Only the first output of each operator is recorded.
    values[op.outputs.at(0)] = std::move(out);
  }
  std::vector<RefTensor> results;
  // A fetch may also be the input or a constant, and reading it through value covers both.
  for (int index : fetches) results.push_back(value(index));
  return results;
}

std::vector<RefTensor> run_tflite(const TfliteModel& model, const RefTensor& input) {
  // Fetches the subgraph's declared outputs in their stored order.
  return run_tflite(model, input, model.outputs);
}

}  // namespace quorvane::networks
