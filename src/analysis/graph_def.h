#pragma once

// A frozen graph definition (TensorFlow's GraphDef) read just far enough to
// cut it into parts: each node's name, operation and inputs, with the node's
// own bytes kept so a part can be written back without knowing its attributes.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane::analysis {

// "node:1" -> {"node", 1}; "node" alone means output 0; "^node" is a control
// input (ordering only, no value).
struct TensorName {
  std::string node;
  int output = 0;
  bool control = false;
};
TensorName parse_tensor_name(std::string_view text);

struct GraphNode {
  std::string name;
  std::string op;
  std::vector<std::string> inputs;  // as stored: "name", "name:1" or "^name"
  std::string encoded;              // the NodeDef message as read
};

class GraphDefinition {
 public:
  // Throws wire::FormatError when the bytes are not a GraphDef.
  static GraphDefinition parse(std::string_view bytes);

  const std::vector<GraphNode>& nodes() const { return nodes_; }
  const GraphNode* find(std::string_view name) const;

  // The indexes of the nodes whose values `roots` need, in file order. Control
  // inputs are not followed: they order work but carry no value.
  std::vector<std::size_t> value_ancestors(const std::vector<std::string>& roots) const;

  // A GraphDef of the given nodes only, control inputs dropped (their nodes may
  // not be in the part), other top-level fields such as the versions kept.
  std::string serialize(const std::vector<std::size_t>& node_indexes) const;

 private:
  std::vector<GraphNode> nodes_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string other_fields_;  // encoded top-level fields other than the nodes
};

}  // namespace quorvane::analysis
