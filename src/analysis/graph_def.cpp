/*
 * Parses a GraphDef's top-level fields with wire::Reader: each node field becomes a GraphNode that
 * keeps its own bytes and gets an entry in a name-to-position index, while every other field is
 * re-encoded into other_fields_. value_ancestors walks that index from fetch names to the nodes
 * they depend on, returning positions in nodes_, and serialize takes such positions and writes
 * that subset back, copying each node's stored bytes unless control inputs must be stripped.
 */
#include "analysis/graph_def.h"

#include <algorithm>
#include <charconv>

#include "analysis/graph_wire.h"

namespace quorvane::analysis {

namespace {

// Field numbers of the GraphDef and NodeDef messages.
constexpr std::uint32_t kGraphNode = 1;
constexpr std::uint32_t kNodeName = 1;
constexpr std::uint32_t kNodeOp = 2;
constexpr std::uint32_t kNodeInput = 3;

// Fields of other wire types are skipped, and fields other than name, op and input, such as
// attributes, survive only in `encoded`; a repeated name or op keeps the last one read.
GraphNode parse_node(std::string_view bytes) {
  GraphNode node;
  node.encoded = std::string(bytes);
  wire::Reader reader(bytes);
  wire::Field field;
  while (reader.next(field)) {
    if (field.type != wire::WireType::bytes) continue;
    switch (field.number) {
      case kNodeName: node.name = std::string(field.bytes); break;
      case kNodeOp: node.op = std::string(field.bytes); break;
      case kNodeInput: node.inputs.emplace_back(field.bytes); break;
      default: break;
    }
  }
  return node;
}

}  // namespace

TensorName parse_tensor_name(std::string_view text) {
  TensorName name;
  if (!text.empty() && text.front() == '^') {
    name.control = true;
    text.remove_prefix(1);
  }
  // Splits at the last colon so a name containing colons still parses: "a:b:2" gives {"a:b", 2},
  // while "x:", "x:-1" or "x:1a" keep the whole text as the node with output 0.
  const auto colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    int output = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), output);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
        output >= 0) {
      name.node = std::string(text.substr(0, colon));
      name.output = output;
      return name;
    }
  }
  name.node = std::string(text);
  return name;
}

GraphDefinition GraphDefinition::parse(std::string_view bytes) {
  GraphDefinition graph;
  wire::Reader reader(bytes);
  wire::Field field;
  wire::Writer others;
  while (reader.next(field)) {
    if (field.number == kGraphNode && field.type == wire::WireType::bytes) {
      GraphNode node = parse_node(field.bytes);
      if (node.name.empty()) throw wire::FormatError("a node without a name");
      // The position is taken before push_back, so it is the new node's slot; a second node with
      // the same name fails the whole parse instead of shadowing the first.
      if (!graph.index_.emplace(node.name, graph.nodes_.size()).second)
        throw wire::FormatError("two nodes named \"" + node.name + "\"");
      graph.nodes_.push_back(std::move(node));
    } else {
      others.field(field);
    }
  }
  // These fields are appended after the nodes by serialize, so their position relative to the
  // nodes is not kept.
  graph.other_fields_ = others.take();
  return graph;
}

const GraphNode* GraphDefinition::find(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

std::vector<std::size_t> GraphDefinition::value_ancestors(
    const std::vector<std::string>& roots) const {
  // A node is marked when pushed, not when expanded, so each node is expanded once even where
  // paths rejoin or loop.
  std::vector<bool> seen(nodes_.size(), false);
  std::vector<std::size_t> pending;
  const auto visit = [&](std::string_view tensor) {
    const TensorName name = parse_tensor_name(tensor);
    if (name.control) return;
    const auto it = index_.find(name.node);
    // A dangling input is left for the loader to report with its own words.
    if (it == index_.end() || seen[it->second]) return;
    seen[it->second] = true;
    pending.push_back(it->second);
  };
  // Roots themselves land in the result; a root written as "^name" is skipped like any control
  // input.
  for (const auto& root : roots) visit(root);
  while (!pending.empty()) {
    const std::size_t index = pending.back();
    pending.pop_back();
    for (const auto& input : nodes_[index].inputs) visit(input);
  }
  // Scanning `seen` gives file order regardless of the order the walk found the nodes.
  std::vector<std::size_t> result;
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (seen[i]) result.push_back(i);
  return result;
}

std::string GraphDefinition::serialize(const std::vector<std::size_t>& node_indexes) const {
  wire::Writer graph;
  for (std::size_t index : node_indexes) {
    // at() throws std::out_of_range for a position outside nodes_.
    const GraphNode& node = nodes_.at(index);
    const bool has_control =
        std::any_of(node.inputs.begin(), node.inputs.end(),
                    [](const std::string& input) { return input.starts_with('^'); });
    // Nodes without control inputs are copied byte for byte, so attributes this code never parses
    // stay unchanged.
    if (!has_control) {
      graph.bytes(kGraphNode, node.encoded);
      continue;
    }
    wire::Writer rewritten;
    wire::Reader reader(node.encoded);
    wire::Field field;
    while (reader.next(field)) {
      // Only control input fields are dropped; every other field of the NodeDef is re-encoded in
      // its original order.
      if (field.number == kNodeInput && field.type == wire::WireType::bytes &&
          field.bytes.starts_with('^'))
        continue;
      rewritten.field(field);
    }
    graph.bytes(kGraphNode, rewritten.data());
  }
  std::string bytes = graph.take();
  bytes += other_fields_;
  return bytes;
}

}  // namespace quorvane::analysis
