#include "graphs/detection_networks.h"

#include <cmath>
#include <string>

#include "detection/cascade_stages.h"
#include "graphs/embedding_networks.h"
#include "pipeline/detection_pyramid.h"

namespace quorvane::graphs {

namespace {

// A side x side x 3 -> outputs filter whose response is the mean over the
// middle [lo, hi) minus the mean over the band around it, each over
// `full_scale` (the value of a bright pixel minus that of a dark one), times
// `gain` and the output's sign. Rows and columns before `first` weigh nothing.
std::vector<float> fit_filter(int side, int first, int lo, int hi, double full_scale, double gain,
                              const std::vector<double>& output_signs) {
  const int outputs = static_cast<int>(output_signs.size());
  const int inner = (hi - lo) * (hi - lo), outer = (side - first) * (side - first) - inner;
  std::vector<float> filter(static_cast<std::size_t>(side) * side * 3 * outputs);
  for (int y = first; y < side; ++y)
    for (int x = first; x < side; ++x) {
      const bool middle = y >= lo && y < hi && x >= lo && x < hi;
      const double w = (middle ? 1.0 / inner : -1.0 / outer) / 3.0 / full_scale * gain;
      for (int c = 0; c < 3; ++c)
        for (int o = 0; o < outputs; ++o)
          filter[((static_cast<std::size_t>(y) * side + x) * 3 + c) * outputs + o] =
              static_cast<float>(w * output_signs[o]);
    }
  return filter;
}

// One pyramid level of the candidate network. The maps must come out with
// their first axis along the image width, which no convolution gives; a
// product with a permutation does. OpenCV's importer reads a four-axis
// Reshape of a flat tensor as batch, channels, rows, columns, so the flat
// order is (channel, x, y) and the target is written in that order.
// With `every_cell` each cell scores 1 whatever the image holds.
void add_candidate_level(GraphWriter& g, const std::string& input, int index, double scale,
                         const DetectionGraphLayout& layout, bool every_cell) {
  const std::string level = "pnet/level" + std::to_string(index);
  const int rows = static_cast<int>(std::ceil(layout.height * scale));
  const int columns = static_cast<int>(std::ceil(layout.width * scale));
  const int map_rows = (rows - 12) / 2 + 1, map_columns = (columns - 12) / 2 + 1;
  const int cells = map_rows * map_columns;
  const std::string resized = g.resize_bilinear(level + "/resized", input, rows, columns);
  // s = 0.45 + 0.55 fit, over raw pixel values. A cell's box starts one level
  // pixel into its 12-pixel window and is 11 wide, so the middle two thirds
  // of the box are the window's pixels 3 to 9 and pixel 0 lies outside it.
  const std::string fit =
      g.conv_layer(level + "/fit", resized,
                   Tensor::of_floats({12, 12, 3, 1}, fit_filter(12, 1, 3, 10, 255, 0.55, {1})),
                   {0.45f}, 2, Padding::valid);
  const std::string flat = g.reshape(level + "/flat", fit, {-1, cells});
  std::vector<float> permute(static_cast<std::size_t>(cells) * cells * 2, 0.0f);
  std::vector<float> bias(static_cast<std::size_t>(cells) * 2, 0.0f);
  for (int y = 0; y < map_rows; ++y)
    for (int x = 0; x < map_columns; ++x) {
      const std::size_t from = static_cast<std::size_t>(y) * map_columns + x;
      const std::size_t to = static_cast<std::size_t>(x) * map_rows + y;
      if (every_cell) {
        bias[cells + to] = 1.0f;
        continue;
      }
      permute[from * cells * 2 + to] = -1.0f;  // channel 0: 1 - s
      bias[to] = 1.0f;
      permute[from * cells * 2 + cells + to] = 1.0f;  // channel 1: s
    }
  const std::string scores =
      g.dense_layer(level + "/scores", flat,
                    Tensor::of_floats({cells, cells * 2}, std::move(permute)), std::move(bias));
  g.reshape("brtb" + std::to_string(index), scores, {-1, 2, map_columns, map_rows});
  // Zero offsets of the same extent, from one value of the level.
  const std::string one = g.conv_layer(
      level + "/one", resized,
      Tensor::of_floats({rows, columns, 3, 1}, std::vector<float>(rows * columns * 3, 0.0f)),
      {0.0f}, 1, Padding::valid);
  const std::string one_flat = g.reshape(level + "/one_flat", one, {-1, 1});
  const std::string zeros =
      g.dense_layer(level + "/zeros", one_flat,
                    Tensor::of_floats({1, cells * 4}, std::vector<float>(cells * 4, 0.0f)),
                    std::vector<float>(cells * 4, 0.0f));
  g.reshape("tvby" + std::to_string(index), zeros, {-1, 4, map_columns, map_rows});
}

}  // namespace

// A crop network: (face fit) -> B x 2 scores (1 - s, s) with s = 0.55 + 0.45 fit,
// B x 4 zero offsets and, when `landmarks` is set, B x 10 fixed fractions.
void add_crop_network(GraphWriter& g, const std::string& input, int side, const std::string& conf,
                      const std::string& coor, const std::string& landmarks, bool one_crop_only) {
  // Normalised inputs run from -0.996 (black) to 0.996 (white).
  const double full_scale = 2 * 127.5 * 0.0078125;
  const std::string x = g.placeholder(input, {-1, side, side, 3});
  const std::string fit = g.conv_layer(
      conf + "/fit", x,
      Tensor::of_floats({side, side, 3, 2},
                        fit_filter(side, 0, side / 6, side - side / 6, full_scale, 0.45, {-1, 1})),
      {0.45f, 0.55f}, 1, Padding::valid);
  if (one_crop_only) {
    // The scores with the batch along the columns, through a product made for
    // one column. A reshape to one row would not do: OpenCV's importer keeps
    // the batch of an explicit shape.
    const std::string columns = g.reshape(conf + "/columns", fit, {2, -1});
    const std::string one =
        g.dense_layer(conf + "/one_crop", columns, Tensor::of_floats({1, 1}, {1.0f}), {0.0f});
    g.reshape(conf, one, {-1, 2});
  } else {
    g.reshape(conf, fit, {-1, 2});
  }
  const std::string zero = g.conv_layer(
      coor + "/zero", x,
      Tensor::of_floats({side, side, 3, 4}, std::vector<float>(side * side * 12, 0.0f)),
      {0, 0, 0, 0}, 1, Padding::valid);
  g.reshape(coor, zero, {-1, 4});
  if (landmarks.empty()) return;
  const std::string fixed = g.conv_layer(
      landmarks + "/fixed", x,
      Tensor::of_floats({side, side, 3, 10}, std::vector<float>(side * side * 30, 0.0f)),
      std::vector<float>(kLandmarkFractions.begin(), kLandmarkFractions.end()), 1, Padding::valid);
  g.reshape(landmarks, fixed, {-1, 10});
}

void add_mouth_network(GraphWriter& g, const std::string& input, const std::string& conf, int rows,
                       int columns) {
  // Raw 8-bit crops; score = mean brightness.
  const std::string m = g.placeholder(input, {-1, rows, columns, 3});
  const int pixels = rows * columns * 3;
  std::vector<float> brightness;
  for (int i = 0; i < pixels; ++i) {
    brightness.push_back(-1.0f / 255 / pixels);
    brightness.push_back(1.0f / 255 / pixels);
  }
  const std::string mean = g.conv_layer(
      conf + "/mean", m, Tensor::of_floats({rows, columns, 3, 2}, std::move(brightness)),
      {1.0f, 0.0f}, 1, Padding::valid);
  g.reshape(conf, mean, {-1, 2});
}

void add_flexible_candidate_network(GraphWriter& g, const std::string& input,
                                    const std::string& conf, const std::string& coor) {
  // Normalised inputs of any extent, columns first; a convolution over them
  // gives maps whose first axis runs along the image width, as the stage reads.
  const double full_scale = 2 * 127.5 * 0.0078125;
  const std::string x = g.placeholder(input, {-1, -1, -1, 3});
  // s = 0.45 + 0.55 fit in channel 1, 1 - s in channel 0 (see add_candidate_level).
  const std::string fit = g.conv_layer(
      conf + "/fit", x,
      Tensor::of_floats({12, 12, 3, 2}, fit_filter(12, 1, 3, 10, full_scale, 0.55, {-1, 1})),
      {0.55f, 0.45f}, 2, Padding::valid);
  g.identity(conf, fit);
  const std::string zero = g.conv_layer(
      coor + "/zero", x, Tensor::of_floats({12, 12, 3, 4}, std::vector<float>(12 * 12 * 12, 0.0f)),
      {0, 0, 0, 0}, 2, Padding::valid);
  g.identity(coor, zero);
}

namespace {

DetectionGraphLayout layout_of(const pipeline::DetectionSize& size) {
  return {size.width, size.height, size.min_face, pipeline::pyramid_factor, 24, 24};
}

}  // namespace

DetectionGraphLayout mono_detection_layout() {
  return layout_of(pipeline::mono_detection);
}

DetectionGraphLayout stereo_detection_layout() {
  return layout_of(pipeline::stereo_detection);
}

namespace {

// Where the cascade fails: nowhere; on every image (each cell of the
// candidate maps is a candidate, and the refine network runs on one crop
// only); on an image with two faces (the output network runs on one crop only).
enum class Failing { no, every_image, several_faces };

GraphWriter cascade_graph(const DetectionGraphLayout& layout, Failing failing) {
  GraphWriter g;
  const std::string input = g.placeholder("jy", {-1, layout.height, layout.width, 3});
  const auto scales =
      detection::pnet_scales(layout.min_facedim, layout.width, layout.height, layout.scale_factor);
  for (std::size_t i = 0; i < scales.size(); ++i)
    add_candidate_level(g, input, static_cast<int>(i), scales[i], layout,
                        failing == Failing::every_image);
  add_crop_network(g, "hbtn", 24, "bsbtet", "bbi", "", failing == Failing::every_image);
  add_crop_network(g, "gbr", 48, "hgba", "vhup", "hgjqa", failing == Failing::several_faces);
  add_mouth_network(g, "knt", "pksh", layout.mnet_height, layout.mnet_width);
  return g;
}

}  // namespace

GraphWriter detection_graph(const DetectionGraphLayout& layout) {
  return cascade_graph(layout, Failing::no);
}

GraphWriter failing_detection_graph(const DetectionGraphLayout& layout) {
  return cascade_graph(layout, Failing::every_image);
}

GraphWriter one_face_detection_graph(const DetectionGraphLayout& layout) {
  return cascade_graph(layout, Failing::several_faces);
}

GraphWriter combined_graph() {
  GraphWriter g;
  add_flexible_candidate_network(g, "nrt", "mumyw", "bnszkl");
  add_crop_network(g, "nuuj", 24, "tjme", "okhs", "");
  add_crop_network(g, "btbh", 48, "tin", "jkje", "htub");
  add_mouth_network(g, "muul", "olker", 24, 24);
  // The embedding networks keep the node names of the embedding graph.
  std::uint64_t seed = 5100;  // as the embedding graph's, so both compute the same
  for (const auto& network : embedding_networks()) {
    add_embedding_network(g, network, seed, false);
    seed += 1000;
  }
  return g;
}

}  // namespace quorvane::graphs
