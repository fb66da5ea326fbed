#pragma once

// Stand-ins for the four embedding networks of the embedding graph file, with
// the system's tensor names and input sizes and small seeded weights. They
// compute no meaningful embedding; they have the real networks' interface.

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/graph_writer.h"

namespace quorvane::graphs {

struct EmbeddingNetwork {
  std::string input;   // node name of the input placeholder
  std::string output;  // node name of the 128-value output
  int rows = 0;
  int columns = 0;
  bool heavy = false;
};

// Heavy E-net, heavy F-net, lite E-net, lite F-net.
const std::vector<EmbeddingNetwork>& embedding_networks();

// Appends one network. With `trailing_identity` the output node is an
// Identity over the last layer, as frozen graphs often end.
void add_embedding_network(GraphWriter& graph, const EmbeddingNetwork& network, std::uint64_t seed,
                           bool trailing_identity);

// The four networks in one graph.
GraphWriter embedding_graph(bool trailing_identity);

// The four networks, made to tell the stand-in cascade's faces apart by
// colour: a crop of grey values only (white squares on black) gives the
// embedding (1, 0, 0, ...), a crop of which an eighth or more has one channel
// off gives (0, u, 0, ...) with u >= 1. The decode key, being orthogonal,
// keeps their distance: grey faces are one person and coloured faces another,
// as far apart as two embeddings can be.
GraphWriter colour_embedding_graph();

// Seeded values in [-scale, scale), the same on every platform.
std::vector<float> seeded_values(std::uint64_t seed, std::size_t count, float scale);

}  // namespace quorvane::graphs
