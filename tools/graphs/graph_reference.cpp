/*
 * Evaluates a GraphWriter graph in double precision, node by node. evaluate makes an Evaluator
 * that resolves a fetched name by recursing through each node's inputs, computing each node once
 * and caching it by name; placeholders take their values from the feeds. Each supported operation
 * maps onto a free function over row-major RefTensors, four-axis ones in NHWC order. Convolution
 * and pooling share window(), which gives TensorFlow's output extent and leading padding.
 * Unsupported operations, missing attributes or feeds and the checked shape mismatches throw
 * std::invalid_argument.
 */
#include "graphs/graph_reference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace quorvane::graphs {

namespace {

using Shape4 = std::vector<std::int64_t>;

// Element count of a shape; an empty shape is a scalar and counts 1.
std::int64_t count(const Shape4& shape) {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

// Reads a typed attribute, throwing when the node lacks the key or holds another alternative of
// the variant; the reference points into the node.
template <typename T>
const T& attr_of(const Node& node, const std::string& key) {
  const AttrValue* value = node.attr(key);
  if (!value || !std::holds_alternative<T>(*value))
    throw std::invalid_argument("node \"" + node.name + "\" lacks attribute " + key);
  return std::get<T>(*value);
}

// Output extent along one axis and how many padded positions come before the input on it.
struct Window {
  std::int64_t out = 0;
  std::int64_t pad_before = 0;
};

// TensorFlow's output size and leading padding along one axis.
Window window(std::int64_t in, std::int64_t size, std::int64_t stride, const std::string& padding) {
  Window w;
  // SAME gives ceil(in / stride) outputs and puts the smaller half of the padding first. In 64,
  // size 3, stride 2 gives out 32, total 62 + 3 - 64 = 1 and pad_before 0, so the extra row goes
  // after.
  if (padding == "SAME") {
    w.out = (in + stride - 1) / stride;
    const std::int64_t total = std::max<std::int64_t>((w.out - 1) * stride + size - in, 0);
    w.pad_before = total / 2;
  } else {
    // VALID pads nothing: in 12, size 12, stride 2 gives a single output.
    w.out = (in - size) / stride + 1;
  }
  return w;
}

}  // namespace

// Plain 2-D convolution of NHWC x with a filter laid out rows, columns, input channels, output
// channels, with separate row and column strides.
RefTensor conv2d(const RefTensor& x, const RefTensor& f, int stride_rows, int stride_columns,
                 bool same) {
  const std::string padding = same ? "SAME" : "VALID";
  const std::int64_t n = x.shape[0], h = x.shape[1], w = x.shape[2], c = x.shape[3];
  const std::int64_t kh = f.shape[0], kw = f.shape[1], o = f.shape[3];
  if (f.shape[2] != c) throw std::invalid_argument("conv: channel mismatch");
  // Laid out as an NHWC stride list, so entries 1 and 2 are rows and columns.
  const std::int64_t strides[] = {1, stride_rows, stride_columns, 1};
  const Window wy = window(h, kh, strides[1], padding), wx = window(w, kw, strides[2], padding);
  RefTensor y{{n, wy.out, wx.out, o}, {}};
  // Sums accumulate into the zero-filled output, so skipped padding positions act as zeros.
  y.values.assign(static_cast<std::size_t>(count(y.shape)), 0.0);
  // Each output channel sums over the window rows, columns and input
  // channels in that order; the loops run along the filter's rows of outputs.
  for (std::int64_t b = 0; b < n; ++b)
    for (std::int64_t oy = 0; oy < wy.out; ++oy)
      for (std::int64_t ox = 0; ox < wx.out; ++ox) {
        // Points at this position's o output channels, which are contiguous in NHWC.
        double* sum = &y.values[((b * wy.out + oy) * wx.out + ox) * o];
        for (std::int64_t ky = 0; ky < kh; ++ky)
          for (std::int64_t kx = 0; kx < kw; ++kx) {
            // Input row under filter row ky, shifted back by the leading padding; only SAME
            // padding can push it outside the input.
            const std::int64_t iy = oy * strides[1] + ky - wy.pad_before;
            const std::int64_t ix = ox * strides[2] + kx - wx.pad_before;
            if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
            for (std::int64_t ic = 0; ic < c; ++ic) {
              const double v = x.values[((b * h + iy) * w + ix) * c + ic];
              // Points at the o outputs of filter entry (ky, kx, ic), the innermost filter axis.
              const double* weights = &f.values[((ky * kw + kx) * c + ic) * o];
              for (std::int64_t oc = 0; oc < o; ++oc) sum[oc] += v * weights[oc];
            }
          }
      }
  return y;
}

// Each input channel ic is convolved with its own m filters into output channel ic * m + q, so the
// output has c * m channels.
RefTensor depthwise_conv2d(const RefTensor& x, const RefTensor& f, int stride_rows,
                           int stride_columns, bool same) {
  const std::string padding = same ? "SAME" : "VALID";
  const std::int64_t n = x.shape[0], h = x.shape[1], w = x.shape[2], c = x.shape[3];
  const std::int64_t kh = f.shape[0], kw = f.shape[1], m = f.shape[3];
  if (f.shape[2] != c) throw std::invalid_argument("depthwise conv: channel mismatch");
  const Window wy = window(h, kh, stride_rows, padding),
               wx = window(w, kw, stride_columns, padding);
  RefTensor y{{n, wy.out, wx.out, c * m}, {}};
  y.values.assign(static_cast<std::size_t>(count(y.shape)), 0.0);
  for (std::int64_t b = 0; b < n; ++b)
    for (std::int64_t oy = 0; oy < wy.out; ++oy)
      for (std::int64_t ox = 0; ox < wx.out; ++ox)
        for (std::int64_t ic = 0; ic < c; ++ic)
          for (std::int64_t q = 0; q < m; ++q) {
            // Taps outside the input are skipped, acting as zero padding.
            double sum = 0;
            for (std::int64_t ky = 0; ky < kh; ++ky)
              for (std::int64_t kx = 0; kx < kw; ++kx) {
                const std::int64_t iy = oy * stride_rows + ky - wy.pad_before;
                const std::int64_t ix = ox * stride_columns + kx - wx.pad_before;
                if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;
                sum += x.values[((b * h + iy) * w + ix) * c + ic] *
                       f.values[((ky * kw + kx) * c + ic) * m + q];
              }
            y.values[((b * wy.out + oy) * wx.out + ox) * c * m + ic * m + q] = sum;
          }
  return y;
}

// Max per channel over each window; values are appended in batch, row, column, channel order,
// which is the output's NHWC order.
RefTensor max_pool(const RefTensor& x, int size_rows, int size_columns, int stride_rows,
                   int stride_columns, bool same) {
  const std::string padding = same ? "SAME" : "VALID";
  const std::int64_t ksize[] = {1, size_rows, size_columns, 1};
  const std::int64_t strides[] = {1, stride_rows, stride_columns, 1};
  const std::int64_t n = x.shape[0], h = x.shape[1], w = x.shape[2], c = x.shape[3];
  const Window wy = window(h, ksize[1], strides[1], padding);
  const Window wx = window(w, ksize[2], strides[2], padding);
  RefTensor y{{n, wy.out, wx.out, c}, {}};
  for (std::int64_t b = 0; b < n; ++b)
    for (std::int64_t oy = 0; oy < wy.out; ++oy)
      for (std::int64_t ox = 0; ox < wx.out; ++ox)
        for (std::int64_t ch = 0; ch < c; ++ch) {
          // Starts at minus infinity so that any input value in the window replaces it.
          double best = -std::numeric_limits<double>::infinity();
          for (std::int64_t ky = 0; ky < ksize[1]; ++ky)
            for (std::int64_t kx = 0; kx < ksize[2]; ++kx) {
              const std::int64_t iy = oy * strides[1] + ky - wy.pad_before;
              const std::int64_t ix = ox * strides[2] + kx - wx.pad_before;
              if (iy < 0 || iy >= h || ix < 0 || ix >= w) continue;  // padding never wins
              best = std::max(best, x.values[((b * h + iy) * w + ix) * c + ch]);
            }
          y.values.push_back(best);
        }
  return y;
}

// Element-wise op with NumPy-style broadcasting: the shorter shape is left-padded with ones, and
// on each axis the extents must agree or one must be 1, as for a {3} bias on a {2, 3} tensor.
RefTensor broadcast(const RefTensor& a, const RefTensor& b,
                    const std::function<double(double, double)>& op) {
  const std::size_t rank = std::max(a.shape.size(), b.shape.size());
  const auto padded = [rank](const Shape4& s) {
    Shape4 p(rank - s.size(), 1);
    p.insert(p.end(), s.begin(), s.end());
    return p;
  };
  const Shape4 sa = padded(a.shape), sb = padded(b.shape);
  RefTensor y;
  for (std::size_t i = 0; i < rank; ++i) {
    if (sa[i] != sb[i] && sa[i] != 1 && sb[i] != 1)
      throw std::invalid_argument("shapes do not broadcast");
    y.shape.push_back(std::max(sa[i], sb[i]));
  }
  const std::int64_t total = count(y.shape);
  for (std::int64_t flat = 0; flat < total; ++flat) {
    // Each output flat index is split into per-axis indexes from the last axis; an operand axis of
    // extent 1 adds nothing, so its single value repeats. With a {2, 3} and b padded to {1, 3},
    // flat 4 splits into (1, 1), giving ia 4 and ib 1.
    std::int64_t rest = flat, ia = 0, ib = 0, stride_a = 1, stride_b = 1;
    for (std::size_t i = rank; i-- > 0;) {
      const std::int64_t index = rest % y.shape[i];
      rest /= y.shape[i];
      if (sa[i] != 1) ia += index * stride_a;
      if (sb[i] != 1) ib += index * stride_b;
      // Strides grow by the operand's own extents, so an axis of extent 1 leaves them unchanged.
      stride_a *= sa[i];
      stride_b *= sb[i];
    }
    y.values.push_back(op(a.values[ia], b.values[ib]));
  }
  return y;
}

// Row-major product of an m x k and a k x n matrix; only rank 2 is accepted.
RefTensor matmul(const RefTensor& a, const RefTensor& b) {
  if (a.shape.size() != 2 || b.shape.size() != 2 || a.shape[1] != b.shape[0])
    throw std::invalid_argument("matmul: shapes do not agree");
  const std::int64_t m = a.shape[0], k = a.shape[1], n = b.shape[1];
  RefTensor y{{m, n}, std::vector<double>(static_cast<std::size_t>(m * n), 0.0)};
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      double sum = 0;
      for (std::int64_t p = 0; p < k; ++p) sum += a.values[i * k + p] * b.values[p * n + j];
      y.values[i * n + j] = sum;
    }
  return y;
}

// Output axis i is input axis perm[i]. For x of shape {2, 3} and perm {1, 0}, y is {3, 2}, and its
// flat 1, index (0, 1), reads x at 1 * 3, which is x(1, 0).
RefTensor transpose(const RefTensor& x, const std::vector<std::int64_t>& perm) {
  const std::size_t rank = x.shape.size();
  if (perm.size() != rank) throw std::invalid_argument("transpose: permutation of another rank");
  RefTensor y;
  // at() throws for an axis outside the rank.
  for (auto axis : perm) y.shape.push_back(x.shape.at(static_cast<std::size_t>(axis)));
  std::vector<std::int64_t> stride(rank, 1);  // of x
  // Row-major strides of x, built from the last axis back: shape {2, 3} gives {3, 1}.
  for (std::size_t i = rank; i-- > 1;) stride[i - 1] = stride[i] * x.shape[i];
  const std::int64_t total = count(y.shape);
  for (std::int64_t flat = 0; flat < total; ++flat) {
    std::int64_t rest = flat, source = 0;
    for (std::size_t i = rank; i-- > 0;) {
      source += (rest % y.shape[i]) * stride[static_cast<std::size_t>(perm[i])];
      rest /= y.shape[i];
    }
    y.values.push_back(x.values[source]);
  }
  return y;
}

namespace {

// Reshape to the shape held in target's values, keeping data order; a -1 entry takes the count the
// others leave, so 24 values to {-1, 6} give {4, 6}.
RefTensor reshape(const RefTensor& x, const RefTensor& target) {
  RefTensor y{{}, x.values};
  std::int64_t known = 1, unknown = -1;
  for (std::size_t i = 0; i < target.values.size(); ++i) {
    const auto d = static_cast<std::int64_t>(target.values[i]);
    if (d == -1)
      unknown = static_cast<std::int64_t>(i);
    else
      known *= d;
    y.shape.push_back(d);
  }
  if (unknown >= 0) y.shape[unknown] = static_cast<std::int64_t>(x.values.size()) / known;
  // Rejects targets whose known entries do not fit the data, including a -1 that would leave a
  // remainder, because the division above truncates.
  if (count(y.shape) != static_cast<std::int64_t>(x.values.size()))
    throw std::invalid_argument("reshape to a different element count");
  return y;
}

}  // namespace

// Softmax over the last axis, in place on the copy taken by value. Subtracting each row's largest
// value before exp keeps exp from overflowing and leaves the result unchanged.
RefTensor softmax(RefTensor x) {
  const std::int64_t width = x.shape.back();
  for (std::size_t start = 0; start < x.values.size(); start += width) {
    const auto first = x.values.begin() + static_cast<std::ptrdiff_t>(start);
    const double top = *std::max_element(first, first + width);
    double sum = 0;
    for (auto it = first; it != first + width; ++it) sum += (*it = std::exp(*it - top));
    for (auto it = first; it != first + width; ++it) *it /= sum;
  }
  return x;
}

namespace {

// One axis of TensorFlow's bilinear resize: the two source indexes and the
// weight of the second, per target index.
struct Taps {
  // Per target index, the lower and upper source index, both clamped into the input.
  std::vector<std::int64_t> lower, upper;
  // Fraction of the way from lower to upper, taken from the unclamped source position.
  std::vector<double> weight;
};

Taps resize_taps(std::int64_t in, std::int64_t out, bool align_corners, bool half_pixel) {
  const double scale = align_corners && out > 1 ? static_cast<double>(in - 1) / (out - 1)
                                                : static_cast<double>(in) / out;
  Taps taps;
  for (std::int64_t i = 0; i < out; ++i) {
    const double source = half_pixel ? (i + 0.5) * scale - 0.5 : i * scale;
    const double floor = std::floor(source);
    // Clamping makes sources before the first or past the last input read the edge: upscaling 2 to
    // 4 with half_pixel puts target 0 at -0.25, and both of its taps become index 0.
    taps.lower.push_back(std::clamp<std::int64_t>(static_cast<std::int64_t>(floor), 0, in - 1));
    taps.upper.push_back(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(source)), 0, in - 1));
    taps.weight.push_back(source - floor);
  }
  return taps;
}

}  // namespace

// Bilinear resize of NHWC x to oh x ow: each channel is interpolated along columns in the lower
// and upper source rows, then between those two along rows.
RefTensor resize_bilinear(const RefTensor& x, std::int64_t oh, std::int64_t ow, bool align,
                          bool half) {
  if (x.shape.size() != 4) throw std::invalid_argument("resize: needs NHWC input");
  const std::int64_t n = x.shape[0], h = x.shape[1], w = x.shape[2], c = x.shape[3];
  const Taps ty = resize_taps(h, oh, align, half), tx = resize_taps(w, ow, align, half);
  RefTensor y{{n, oh, ow, c}, {}};
  const auto at = [&](std::int64_t b, std::int64_t r, std::int64_t col, std::int64_t ch) {
    return x.values[((b * h + r) * w + col) * c + ch];
  };
  for (std::int64_t b = 0; b < n; ++b)
    for (std::int64_t oy = 0; oy < oh; ++oy)
      for (std::int64_t ox = 0; ox < ow; ++ox)
        for (std::int64_t ch = 0; ch < c; ++ch) {
          const double top =
              at(b, ty.lower[oy], tx.lower[ox], ch) +
              (at(b, ty.lower[oy], tx.upper[ox], ch) - at(b, ty.lower[oy], tx.lower[ox], ch)) *
                  tx.weight[ox];
          const double bottom =
              at(b, ty.upper[oy], tx.lower[ox], ch) +
              (at(b, ty.upper[oy], tx.upper[ox], ch) - at(b, ty.upper[oy], tx.lower[ox], ch)) *
                  tx.weight[ox];
          y.values.push_back(top + (bottom - top) * ty.weight[oy]);
        }
  return y;
}

// Zero padding of rows and columns only. margins are top, bottom, left and right, and x is copied
// into the zero-filled output at offset (top, left).
RefTensor pad(const RefTensor& x, const std::array<int, 4>& margins) {
  if (x.shape.size() != 4) throw std::invalid_argument("pad: needs NHWC input");
  const std::int64_t n = x.shape[0], h = x.shape[1], w = x.shape[2], c = x.shape[3];
  const std::int64_t oh = h + margins[0] + margins[1], ow = w + margins[2] + margins[3];
  RefTensor y{{n, oh, ow, c}, std::vector<double>(static_cast<std::size_t>(n * oh * ow * c))};
  for (std::int64_t b = 0; b < n; ++b)
    for (std::int64_t r = 0; r < h; ++r)
      for (std::int64_t col = 0; col < w; ++col)
        for (std::int64_t ch = 0; ch < c; ++ch)
          y.values[((b * oh + r + margins[0]) * ow + col + margins[2]) * c + ch] =
              x.values[((b * h + r) * w + col) * c + ch];
  return y;
}

namespace {

// Node form: the two target sizes come from the second input, the flags from the node's
// align_corners and half_pixel_centers attributes.
RefTensor resize_bilinear(const RefTensor& x, const RefTensor& size, const Node& node) {
  if (size.values.size() != 2)
    throw std::invalid_argument("resize \"" + node.name + "\": needs two sizes");
  return resize_bilinear(
      x, static_cast<std::int64_t>(size.values[0]), static_cast<std::int64_t>(size.values[1]),
      attr_of<bool>(node, "align_corners"), attr_of<bool>(node, "half_pixel_centers"));
}

// The layer's own window and stride, from TensorFlow's NHWC attribute lists.
RefTensor conv2d(const RefTensor& x, const RefTensor& f, const Node& node) {
  // Only entries 1 and 2 of the NHWC strides list are read; the batch and channel entries are
  // ignored.
  const auto& strides = attr_of<IntList>(node, "strides").values;
  return conv2d(x, f, static_cast<int>(strides[1]), static_cast<int>(strides[2]),
                attr_of<std::string>(node, "padding") == "SAME");
}

RefTensor depthwise_conv2d(const RefTensor& x, const RefTensor& f, const Node& node) {
  const auto& strides = attr_of<IntList>(node, "strides").values;
  return depthwise_conv2d(x, f, static_cast<int>(strides[1]), static_cast<int>(strides[2]),
                          attr_of<std::string>(node, "padding") == "SAME");
}

RefTensor max_pool(const RefTensor& x, const Node& node) {
  // As with strides, only the row and column entries of ksize are used.
  const auto& ksize = attr_of<IntList>(node, "ksize").values;
  const auto& strides = attr_of<IntList>(node, "strides").values;
  return max_pool(x, static_cast<int>(ksize[1]), static_cast<int>(ksize[2]),
                  static_cast<int>(strides[1]), static_cast<int>(strides[2]),
                  attr_of<std::string>(node, "padding") == "SAME");
}

// Computes node values on demand, recursing through inputs and caching each by node name, so a
// node feeding several others runs once. It keeps references to the graph and the feeds, which
// must outlive it.
class Evaluator {
 public:
  Evaluator(const GraphWriter& graph, const std::map<std::string, RefTensor>& feeds)
      : graph_(graph), feeds_(feeds) {}

  const RefTensor& value(const std::string& input) {
    // Drops an output suffix such as ":0", so every output of a node resolves to the same single
    // value.
    const std::string name = input.substr(0, input.rfind(':'));
    if (const auto done = cache_.find(name); done != cache_.end()) return done->second;
    const Node* node = graph_.find(name);
    if (!node) throw std::invalid_argument("no node \"" + name + "\"");
    // compute() runs before the map entry is made, and references handed out stay valid because
    // inserting into a std::map never moves existing entries.
    return cache_[name] = compute(*node);
  }

 private:
  RefTensor compute(const Node& node) {
    // Inputs go through value(), so each is cached and its reference stays valid while later
    // inputs are computed.
    const auto in = [&](std::size_t i) -> const RefTensor& { return value(node.inputs.at(i)); };
    const std::string& op = node.op;
    if (op == "Placeholder") {
      // Placeholders are fed by node name; the feed is returned as a copy.
      const auto fed = feeds_.find(node.name);
      if (fed == feeds_.end()) throw std::invalid_argument("no feed for \"" + node.name + "\"");
      return fed->second;
    }
    if (op == "Const") {
      const Tensor& t = attr_of<Tensor>(node, "value");
      RefTensor y{t.shape, {}};
      // Float and integer constants both become doubles.
      if (t.dtype == DataType::float32)
        y.values.assign(t.floats.begin(), t.floats.end());
      else
        y.values.assign(t.ints.begin(), t.ints.end());
      return y;
    }
    if (op == "Identity") return in(0);
    if (op == "Conv2D") return conv2d(in(0), in(1), node);
    if (op == "BiasAdd" || op == "Add") return broadcast(in(0), in(1), std::plus<double>());
    if (op == "Mul") return broadcast(in(0), in(1), std::multiplies<double>());
    // Relu and Neg work on a copy of the input, leaving the cached input unchanged.
    if (op == "Relu" || op == "Neg") {
      RefTensor y = in(0);
      for (double& v : y.values) v = op == "Relu" ? std::max(v, 0.0) : -v;
      return y;
    }
    if (op == "MaxPool") return max_pool(in(0), node);
    if (op == "DepthwiseConv2dNative") return depthwise_conv2d(in(0), in(1), node);
    if (op == "MatMul") return matmul(in(0), in(1));
    if (op == "Transpose") {
      std::vector<std::int64_t> perm;
      // The permutation is read from the second input's values.
      for (double v : in(1).values) perm.push_back(static_cast<std::int64_t>(v));
      return transpose(in(0), perm);
    }
    if (op == "Reshape") return reshape(in(0), in(1));
    if (op == "Softmax") return softmax(in(0));
    if (op == "ResizeBilinear") return resize_bilinear(in(0), in(1), node);
    if (op == "Pad") {
      const std::vector<double>& p = in(1).values;  // rows of (before, after) per axis
      // Entries 0, 1 and 6, 7 are the batch and channel margins and must be zero; entries 2 to 5
      // become the top, bottom, left and right margins.
      if (p.size() != 8 || p[0] != 0 || p[1] != 0 || p[6] != 0 || p[7] != 0)
        throw std::invalid_argument("pad \"" + node.name + "\": only rows and columns");
      return pad(in(0), {static_cast<int>(p[2]), static_cast<int>(p[3]), static_cast<int>(p[4]),
                         static_cast<int>(p[5])});
    }
    // Any operation not matched above throws.
    throw std::invalid_argument("no reference for operation " + op);
  }

  const GraphWriter& graph_;
  const std::map<std::string, RefTensor>& feeds_;
  std::map<std::string, RefTensor> cache_;
};

}  // namespace

// Value of one fetched node, suffix allowed, under the given feeds; each call builds a fresh
// Evaluator, so nothing is cached between calls.
RefTensor evaluate(const GraphWriter& graph, const std::map<std::string, RefTensor>& feeds,
                   const std::string& fetch) {
  Evaluator evaluator(graph, feeds);
  return evaluator.value(fetch);
}

}  // namespace quorvane::graphs
