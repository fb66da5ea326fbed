// The graph file reader: a frozen graph definition in the protocol-buffer
// wire format, read as the session layer reads mpm.dat, spm.dat and ef.dat,
// then cut into the part a fetch needs and written back as the layer does
// before handing a part to OpenCV. A written part reads again, with the same
// nodes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/graph_def.h"
#include "analysis/graph_wire.h"
#include "fuzz/fuzz_support.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  analysis::GraphDefinition graph;
  try {
    graph = analysis::GraphDefinition::parse(fuzz::text_of(data, size));
  } catch (const analysis::wire::FormatError&) {
    return 0;  // the session layer reports the file as not a graph definition
  }
  // Each node's inputs as tensor names, as fetches and feeds are looked up.
  std::vector<std::string> roots;
  for (const auto& node : graph.nodes()) {
    fuzz::expect(graph.find(node.name) == &node, "a node is found by its name");
    for (const auto& input : node.inputs) analysis::parse_tensor_name(input);
  }
  if (!graph.nodes().empty()) roots.push_back(graph.nodes().back().name + ":0");
  const std::vector<std::size_t> part = graph.value_ancestors(roots);
  const analysis::GraphDefinition again = analysis::GraphDefinition::parse(graph.serialize(part));
  fuzz::expect(again.nodes().size() == part.size(), "a written part keeps its nodes");
  for (std::size_t i = 0; i < part.size(); ++i)
    fuzz::expect(again.nodes()[i].name == graph.nodes()[part[i]].name &&
                     again.nodes()[i].op == graph.nodes()[part[i]].op,
                 "a written node keeps its name and operation");
  return 0;
}
