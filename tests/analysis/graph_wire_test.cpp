// The protocol-buffer wire format and the GraphDef reading built on it.

#include "analysis/graph_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "analysis/graph_def.h"

namespace quorvane::analysis {
namespace {

using namespace std::string_literals;

struct VarintCase {
  std::uint64_t value;
  std::string bytes;  // encoded as field 1
};

// The expected bytes are traced by hand. Tag 0x08 is field 1 shifted left three, with wire type 0.
// 150 splits into low seven bits 22 plus the continuation bit, giving 0x96, then 150 >> 7 = 1. 300
// gives 44 | 0x80 = 0xac, then 2. The maximum fills nine bytes of seven bits each (63 bits) and
// leaves bit 63 as the final 0x01.
TEST(GraphWire, VarintsEncodeAndDecodeAsProtobufDoes) {
  const VarintCase cases[] = {
      {0, "\x08\x00"s},
      {1, "\x08\x01"s},
      {127, "\x08\x7f"s},
      {150, "\x08\x96\x01"s},  // the protocol's own documented example
      {300, "\x08\xac\x02"s},
      {std::numeric_limits<std::uint64_t>::max(), "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s},
  };
  // Each case is checked both ways: the writer must produce exactly these bytes, and the reader
  // must decode them back to the same number, type and value.
  for (const auto& c : cases) {
    wire::Writer writer;
    writer.varint(1, c.value);
    EXPECT_EQ(writer.data(), c.bytes) << c.value;
    wire::Reader reader(c.bytes);
    wire::Field field;
    ASSERT_TRUE(reader.next(field));
    EXPECT_EQ(field.number, 1u);
    EXPECT_EQ(field.type, wire::WireType::varint);
    EXPECT_EQ(field.value, c.value);
    // At a clean end of input, next returns false instead of throwing, which is what lets the read
    // loops below terminate.
    EXPECT_FALSE(reader.next(field));
  }
}

TEST(GraphWire, NegativeInt64TakesTenBytesAndReadsBack) {
  wire::Writer writer;
  // The int64 -1 is written as its two's-complement 64-bit pattern with all bits set. That needs
  // ten varint bytes, plus the one tag byte, for 11.
  writer.int64(2, -1);
  EXPECT_EQ(writer.data().size(), 11u);
  wire::Reader reader(writer.data());
  wire::Field field;
  ASSERT_TRUE(reader.next(field));
  // The reader hands back the raw unsigned value, so casting it to int64 restores the sign.
  EXPECT_EQ(static_cast<std::int64_t>(field.value), -1);
}

TEST(GraphWire, FieldsOfEveryKindSurviveACopy) {
  wire::Writer writer;
  writer.bytes(3, "abc");
  writer.float_value(4, -1.5f);
  writer.packed_varints(5, std::vector<std::int64_t>{1, 300, -2});
  writer.packed_floats(6, std::vector<float>{0.25f, -3.0f});
  wire::Reader reader(writer.data());
  wire::Writer copy;
  wire::Field field;
  std::vector<wire::Field> fields;
  while (reader.next(field)) {
    fields.push_back(field);
    copy.field(field);
  }
  EXPECT_EQ(copy.data(), writer.data());
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].bytes, "abc");
  EXPECT_EQ(fields[1].type, wire::WireType::fixed32);
  // The packed payloads stay opaque bytes in the Field until unpack_varints or unpack_floats
  // splits them. The negative entry shows the signed round trip.
  EXPECT_EQ(wire::unpack_varints(fields[2].bytes), (std::vector<std::int64_t>{1, 300, -2}));
  EXPECT_EQ(wire::unpack_floats(fields[3].bytes), (std::vector<float>{0.25f, -3.0f}));
}

// In the first case, tag 0x08 has no value after it. In the second, 0x80 sets the continuation bit
// and then ends. 0x0a is field 1 with wire type 2, claiming five bytes where only two follow. 0x0d
// is field 1 with fixed32 but only two of its four bytes. The last case has a tenth byte carrying
// bits beyond 64.
TEST(GraphWire, MalformedBytesAreRefused) {
  const std::string cases[] = {
      "\x08"s,      // value missing
      "\x08\x80"s,  // varint cut short
      "\x0a\x05"
      "ab"s,                                            // length runs past the end
      "\x0b"s,                                          // group start (wire type 3)
      "\x00\x01"s,                                      // field number 0
      "\x0d\x01\x02"s,                                  // fixed32 cut short
      "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f"s,  // more than 64 bits
  };
  for (const auto& bytes : cases) {
    wire::Reader reader(bytes);
    wire::Field field;
    // The whole read loop sits inside EXPECT_THROW, so a case fails only if every field reads
    // without a FormatError.
    EXPECT_THROW(while (reader.next(field)){}, wire::FormatError)
        << ::testing::PrintToString(bytes);
  }
  // Three bytes are not a multiple of four, so they cannot hold whole floats.
  EXPECT_THROW(wire::unpack_floats("abc"), wire::FormatError);
}

// A trailing ":digits" sets the output index, and no suffix means output 0. A leading "^" marks a
// control input and is stripped. A suffix that is empty or not all digits stays part of the node
// name, as in "a:b" and "a:".
TEST(GraphWire, TensorNamesSplitIntoNodeAndOutput) {
  struct Case {
    std::string text, node;
    int output;
    bool control;
  };
  const Case cases[] = {
      {"fgg:0", "fgg", 0, false}, {"fgg", "fgg", 0, false}, {"a/b:12", "a/b", 12, false},
      {"^init", "init", 0, true}, {"a:b", "a:b", 0, false}, {"a:", "a:", 0, false},
  };
  for (const auto& c : cases) {
    const TensorName name = parse_tensor_name(c.text);
    EXPECT_EQ(name.node, c.node) << c.text;
    EXPECT_EQ(name.output, c.output) << c.text;
    EXPECT_EQ(name.control, c.control) << c.text;
  }
}

// A GraphDef by hand: nodes with name, op and inputs, plus a versions field.
std::string node_bytes(const std::string& name, const std::string& op,
                       const std::vector<std::string>& inputs) {
  // The node layout used here puts the name in field 1 and the op in field 2. Each input goes in
  // field 3 in order, and a device string goes in field 4.
  wire::Writer node;
  node.bytes(1, name);
  node.bytes(2, op);
  for (const auto& input : inputs) node.bytes(3, input);
  node.bytes(4, "/cpu:0");  // a field the reader does not interpret
  return node.take();
}

// Nodes are written in this order, so indices are: a_in 0, a_mid 1, b_in 2, b_out 3, a_out 4. The
// value chains are a_in→a_mid→a_out and b_in→b_out. The two chains are linked only by b_out's
// control input "^a_mid".
std::string two_network_graph() {
  wire::Writer graph;
  graph.bytes(1, node_bytes("a_in", "Placeholder", {}));
  graph.bytes(1, node_bytes("a_mid", "Relu", {"a_in"}));
  graph.bytes(1, node_bytes("b_in", "Placeholder", {}));
  graph.bytes(1, node_bytes("b_out", "Relu", {"b_in:0", "^a_mid"}));
  graph.bytes(1, node_bytes("a_out", "Identity", {"a_mid:0"}));
  wire::Writer versions;
  // The versions message holds 27 (0x1b) in its field 1. Stored as graph field 4,
  // length-delimited, it encodes as 0x22 0x02 0x08 0x1b, the tail the part test looks for.
  versions.varint(1, 27);
  graph.bytes(4, versions.data());
  return graph.take();
}

TEST(GraphDefinitionTest, ReadsNodesInFileOrder) {
  const GraphDefinition graph = GraphDefinition::parse(two_network_graph());
  ASSERT_EQ(graph.nodes().size(), 5u);
  EXPECT_EQ(graph.nodes()[3].name, "b_out");
  EXPECT_EQ(graph.nodes()[3].op, "Relu");
  // Inputs keep their text exactly as written, including ":0" and "^", after parsing.
  EXPECT_EQ(graph.nodes()[3].inputs, (std::vector<std::string>{"b_in:0", "^a_mid"}));
  EXPECT_NE(graph.find("a_mid"), nullptr);
  EXPECT_EQ(graph.find("missing"), nullptr);
}

// Results come back as node indices in ascending file order. For example, a_out pulls in a_mid and
// then a_in, which gives {0, 1, 4}. A fetch may carry an output suffix, as "b_out:0" does. The
// "^a_mid" control input adds nothing, so b_out's set stays {2, 3}.
TEST(GraphDefinitionTest, AncestorsFollowValuesNotControlInputs) {
  const GraphDefinition graph = GraphDefinition::parse(two_network_graph());
  EXPECT_EQ(graph.value_ancestors({"a_out"}), (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(graph.value_ancestors({"b_out:0"}), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(graph.value_ancestors({"a_out", "b_out"}), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(GraphDefinitionTest, APartDropsControlInputsAndKeepsEverythingElse) {
  const std::string original = two_network_graph();
  const GraphDefinition graph = GraphDefinition::parse(original);
  // Serialising only b_in and b_out must drop b_out's control input. Unknown node fields, such as
  // the device string, and the graph's versions must carry through.
  const std::string b_part = graph.serialize(graph.value_ancestors({"b_out"}));
  const GraphDefinition b = GraphDefinition::parse(b_part);
  ASSERT_EQ(b.nodes().size(), 2u);
  EXPECT_EQ(b.nodes()[1].inputs, (std::vector<std::string>{"b_in:0"}));
  EXPECT_NE(b_part.find("/cpu:0"), std::string::npos);
  EXPECT_EQ(b_part.substr(b_part.size() - 4), "\x22\x02\x08\x1b"s);  // versions kept

  // Nodes without control inputs are copied byte for byte.
  wire::Writer no_control;
  // With no control input to remove, each node's bytes and the graph framing come out identical to
  // the input.
  no_control.bytes(1, node_bytes("a_in", "Placeholder", {}));
  no_control.bytes(1, node_bytes("a_mid", "Relu", {"a_in"}));
  const GraphDefinition plain = GraphDefinition::parse(no_control.data());
  EXPECT_EQ(plain.serialize({0, 1}), no_control.data());
}

// A repeated node name and an empty node name are both format errors at parse time.
TEST(GraphDefinitionTest, RefusesDuplicateAndNamelessNodes) {
  wire::Writer duplicate;
  duplicate.bytes(1, node_bytes("x", "Placeholder", {}));
  duplicate.bytes(1, node_bytes("x", "Relu", {"x"}));
  EXPECT_THROW(GraphDefinition::parse(duplicate.data()), wire::FormatError);

  wire::Writer nameless;
  nameless.bytes(1, node_bytes("", "Relu", {}));
  EXPECT_THROW(GraphDefinition::parse(nameless.data()), wire::FormatError);
}

}  // namespace
}  // namespace quorvane::analysis
