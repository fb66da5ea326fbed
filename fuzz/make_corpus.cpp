// Writes the seed corpus of every fuzz target: valid inputs of each kind,
// made by the service's own writers (frames, sealed records, stored objects,
// graphs) or, for the converter's models, by a small FlatBuffers writer here.
// The same code gives the same bytes on every run.
//
//   make_fuzz_corpus CORPUS_FOLDER     (writes CORPUS_FOLDER/<target>/seed-*)

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/graph_def.h"
#include "crypto/base64.h"
#include "crypto/packet.h"
#include "crypto/secrets.h"
#include "crypto/secure_file.h"
#include "crypto/tagged_array.h"
#include "fuzz/fuzz_support.h"
#include "graphs/graph_writer.h"
#include "net/json_text.h"
#include "networks/tflite_model.h"
#include "pipeline/setting_keys.h"
#include "remote/settings_members.h"
#include "remote/upload.h"
#include "support/script_records.h"

namespace fs = std::filesystem;
using namespace quorvane;
using runtime::Value;

namespace {

// Root folder of the corpus, set by main from its one argument before any seed is written; each
// write_seed call resolves under it.
fs::path corpus;

// Writes one seed as corpus/target/seed-name, creating the target's folder; trunc makes a rerun
// overwrite the same file with the same bytes.
void write_seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path folder = corpus / target;
  fs::create_directories(folder);
  std::ofstream out(folder / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

void write_seed(const std::string& target, const std::string& name, const crypto::Bytes& bytes) {
  write_seed(target, name, std::string(bytes.begin(), bytes.end()));
}

crypto::Bytes bytes_of(const std::string& text) {
  return crypto::Bytes(text.begin(), text.end());
}

void append_u32(crypto::Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Type, then payload length, each as four big-endian bytes, then the payload; the ping below is
// just these 8 header bytes with a zero length.
crypto::Bytes frame(std::uint32_t type, const crypto::Bytes& payload) {
  crypto::Bytes out;
  append_u32(out, type);
  append_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// --- Requests ----------------------------------------------------------------

struct Request {
  const char* name;
  std::uint8_t selector;  // the request target's choice of request
  std::uint32_t type;     // the frame type of the same request
  std::string json;
};

// Tokens come from the built-in secrets the request target also checks against, so the download
// seeds match; wrong-token sends "x" instead, and video-null a JSON null in place of an object.
std::vector<Request> requests() {
  const crypto::BuiltinSecrets secrets;
  return {
      {"video", 0, COM_REQUEST_VIDEO_STREAM, R"({"requester_code": "A7"})"},
      {"video-null", 0, COM_REQUEST_VIDEO_STREAM, "null"},
      {"settings", 1, COM_REQUEST_SETTINGS_DOWNLOAD,
       R"({"token": ")" + secrets.settings_download_token + R"("})"},
      {"logs", 2, COM_REQUEST_LOGS,
       R"({"token": ")" + secrets.logs_download_token + R"(", "aux_value": 1})"},
      {"new-faces", 3, COM_REQUEST_NEW_FACES_DOWNLOAD,
       R"({"token": ")" + secrets.new_faces_download_token + R"("})"},
      {"wrong-token", 1, COM_REQUEST_SETTINGS_DOWNLOAD, R"({"token": "x"})"},
  };
}

// Each request becomes three seeds of one plaintext: selector byte plus plaintext for the request
// target, which seals it itself; the sealed record alone; and that record inside a frame of the
// request's type.
void request_seeds() {
  for (const auto& r : requests()) {
    crypto::Bytes input{r.selector};
    const crypto::Bytes plain = bytes_of(r.json);
    input.insert(input.end(), plain.begin(), plain.end());
    write_seed("request", r.name, input);
    write_seed("sealed_record", r.name, fuzz::sealed(plain));
    write_seed("frame", r.name, frame(r.type, fuzz::sealed(plain)));
  }
  write_seed("frame", "ping", frame(COM_REQUEST_PING, {}));
  // Only four bytes, fewer than the type and length frame() writes, so the reader meets the end of
  // input inside the header.
  write_seed("frame", "header-only", crypto::Bytes{0, 0, 0x0B, 0xD7});
  write_seed("sealed_record", "empty-plaintext", fuzz::sealed({}));
}

// --- Upload and scripts ------------------------------------------------------

Value script_record() {
  Value record = quorvane::testing::full_script_record();
  record["GPIO_is_always_OFF"] = false;
  return record;
}

// Two records, the full one and a copy with GPIO, email and JSON use switched off and another
// face_trigger_type, so a list seed holds records that differ.
Value script_list() {
  Value quiet = script_record();
  quiet["GPIO_is_used"] = false;
  quiet["email_is_used"] = false;
  quiet["JSON_is_used"] = false;
  quiet["face_trigger_type"] = 3;
  return Value::array({script_record(), quiet});
}

// A big-endian face count, 128 four-byte floats per face, then the settings JSON text to the end;
// three faces put the text at byte 4 + 3*128*4 = 1540.
crypto::Bytes upload_plaintext(std::size_t faces, const Value& settings) {
  crypto::Bytes plain;
  append_u32(plain, static_cast<std::uint32_t>(faces));
  for (std::size_t i = 0; i < faces; ++i)
    for (int j = 0; j < 128; ++j)
      append_u32(plain, std::bit_cast<std::uint32_t>(0.01f * static_cast<float>(j) - 0.5f));
  const crypto::Bytes text = bytes_of(net::json_text(settings));
  plain.insert(plain.end(), text.begin(), text.end());
  return plain;
}

void upload_and_script_seeds() {
  const fuzz::Device device;
  // Every upload member at the device's own value, as the application sends
  // back what it downloaded.
  Value settings = Value::object();
  settings["device_id"] = "HALL01";
  for (const auto& member : remote::UPLOAD_SETTINGS_MEMBERS)
    settings[std::string(member.member)] = device.settings.get(member.key);
  settings["is_passkey_protected"] = false;
  // Three names for the three faces of the full seed, with alice twice so a repeated name is in
  // the corpus.
  settings["known_face_name_arraylist"] = Value::array({"alice", "bob", "alice"});
  settings["program"] = {{"program_name", "entrance"}, {"script_arraylist", script_list()}};
  write_seed("upload", "full", upload_plaintext(3, settings));
  write_seed("upload", "null", upload_plaintext(0, nullptr));
  write_seed("upload", "device-id-only", upload_plaintext(0, {{"device_id", "  GATE  "}}));
  write_seed("upload", "passkey",
             upload_plaintext(0, {{"is_passkey_protected", true}, {"new_passKey", "secret"}}));

  write_seed("script_list", "two-records", net::json_text(script_list()));
  write_seed("script_list", "empty", std::string("[]"));

  write_seed("secure_file", "settings", crypto::pickle_obj_to_bytes(device.settings.snapshot()));
  write_seed("secure_file", "scripts", crypto::pickle_obj_to_bytes(script_list()));
  // As files hold them now; the others, without a digest, let a mutation reach the CBOR.
  write_seed("secure_file", "settings-digested",
             crypto::pickle_obj_to_digested_bytes(device.settings.snapshot()));
  nlohmann::ordered_json arrays = nlohmann::ordered_json::object();
  arrays["vector"] = crypto::tagged_array_from_values({1.0, -2.5, 3.0}, {3});
  // Each tagged array's bytes fit its shape: 2*2*3 = 12 uint8 bytes here, and below 2*1*2*1 = 4
  // int16 values in 8 bytes.
  arrays["image"] = crypto::tagged_array("uint8", {2, 2, 3}, crypto::Bytes(12, 200));
  arrays["volume"] = crypto::tagged_array("int16", {2, 1, 2, 1}, crypto::Bytes(8, 1));
  write_seed("secure_file", "tagged-arrays", crypto::pickle_obj_to_bytes(arrays));
}

// --- Verification requests and stream requests ------------------------------

void verification_and_stream_seeds() {
  const fuzz::Device device;
  const Value token = device.settings.get(pipeline::key::verification_server_token);
  // A small image within the reference-image limits, in each kind of file.
  cv::Mat image(330, 340, CV_8UC3, cv::Scalar(40, 90, 200));
  // A filled rectangle from (100, 80) to (220, 250) in another colour, so the encoded file is not
  // one flat colour.
  cv::rectangle(image, {100, 80}, {220, 250}, cv::Scalar(230, 230, 230), cv::FILLED);
  for (const char* extension : {".jpg", ".png"}) {
    std::vector<std::uint8_t> file;
    // imencode returns false when it cannot write the format; the throw ends main with exit code
    // 1.
    if (!cv::imencode(extension, image, file)) throw std::runtime_error("cannot encode an image");
    const Value request = {
        {"token", token},
        {"image", crypto::base64_encode(crypto::Bytes(file.begin(), file.end()))},
        {"need_return_image", true}};
    write_seed("verification_request", std::string("image") + extension, net::json_text(request));
  }
  // wrong-token carries "x" in place of the device's token; no-image below keeps the right token
  // but leaves out the image.
  write_seed("verification_request", "wrong-token",
             net::json_text({{"token", "x"}, {"image", "AAAA"}}));
  write_seed("verification_request", "no-image", net::json_text({{"token", token}}));

  // Raw HTTP request heads: a path with a query, the root path, and one line with no line end at
  // all.
  write_seed("stream_request", "with-query",
             std::string("GET /A7?size=2 HTTP/1.1\r\nHost: camera\r\n\r\n"));
  write_seed("stream_request", "root", std::string("GET / HTTP/1.1\r\n\r\n"));
  write_seed("stream_request", "no-line-end", std::string("GET //code"));
}

// --- Graphs ------------------------------------------------------------------

void graph_seeds() {
  graphs::GraphWriter g;
  // The first dimension -1 leaves the batch size open; each image is 8x8 with 3 channels.
  const auto x = g.placeholder("in", {-1, 8, 8, 3});
  // A 3x3 filter from 3 channels to 2 needs 3*3*3*2 = 54 weights, and the bias has one value per
  // output channel.
  auto y = g.conv_layer("conv1", x,
                        graphs::Tensor::of_floats({3, 3, 3, 2}, std::vector<float>(54, 0.1f)),
                        {0.0f, 0.5f}, 1, graphs::Padding::same);
  y = g.relu("relu1", y);
  y = g.max_pool("pool1", y, 2, 2, graphs::Padding::valid);
  g.identity("out", y);
  // A control input, which a written part drops.
  g.add_node({"after", "Identity", {"out", "^relu1"}, {}});
  const std::string bytes = g.serialize();
  // Read back before writing, so a graph the reader rejects throws and no seed is written.
  analysis::GraphDefinition::parse(bytes);  // the reader takes it
  write_seed("graph_file", "small-network", bytes);
}

// --- TensorFlow Lite models ------------------------------------------------------

// A FlatBuffers object as the reader walks it: a table of fields, a vector of
// tables, or a vector of scalars (a string is a vector of chars).
struct Flat {
  enum Kind { table, tables, scalars } kind = table;
  // table: one entry per field; a field is inline bytes or a child object.
  struct Field {
    // For a child, four zero bytes that emit later overwrites with the offset to the child.
    std::string bytes;
    std::shared_ptr<Flat> child;
    bool present = false;
  };
  std::vector<Field> fields;
  std::vector<std::shared_ptr<Flat>> items;  // tables
  std::uint32_t count = 0;                   // scalars
  std::string data;                          // scalars
};
using FlatPtr = std::shared_ptr<Flat>;

template <typename T>
std::string raw(T value) {
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

// Builds one table: the index is the field's number in the vtable, and setters return the builder
// so calls chain.
struct FlatTable {
  FlatPtr flat = std::make_shared<Flat>();
  template <typename T>
  FlatTable& scalar(std::size_t index, T value) {
    at(index) = {raw(value), nullptr, true};
    return *this;
  }
  FlatTable& child(std::size_t index, FlatPtr object) {
    at(index) = {std::string(4, '\0'), std::move(object), true};
    return *this;
  }
  Flat::Field& at(std::size_t index) {
    if (flat->fields.size() <= index) flat->fields.resize(index + 1);
    return flat->fields[index];
  }
};

FlatPtr table_vector(std::vector<FlatTable> tables) {
  auto v = std::make_shared<Flat>();
  v->kind = Flat::tables;
  for (auto& t : tables) v->items.push_back(t.flat);
  return v;
}

template <typename T>
FlatPtr scalar_vector(const std::vector<T>& values) {
  auto v = std::make_shared<Flat>();
  v->kind = Flat::scalars;
  v->count = static_cast<std::uint32_t>(values.size());
  for (const T& value : values) v->data += raw(value);
  return v;
}

FlatPtr string_of(const std::string& text) {
  return scalar_vector(std::vector<char>(text.begin(), text.end()));
}

// Children always come after the offsets that point to them: the format's
// offsets are unsigned.
std::size_t emit(std::string& out, const Flat& flat) {
  // Stores at a slot the distance forward from the slot to its target: a slot at 100 pointing to a
  // child at 140 holds 40.
  const auto patch = [&](std::size_t at, std::size_t target) {
    const auto offset = static_cast<std::uint32_t>(target - at);
    std::memcpy(out.data() + at, &offset, 4);
  };
  if (flat.kind == Flat::scalars) {
    const std::size_t at = out.size();
    out += raw(flat.count) + flat.data;
    return at;
  }
  // Count, then one zeroed slot per table, each filled once its table is written after all the
  // slots.
  if (flat.kind == Flat::tables) {
    const std::size_t at = out.size();
    out += raw(static_cast<std::uint32_t>(flat.items.size()));
    const std::size_t first = out.size();
    out += std::string(4 * flat.items.size(), '\0');
    for (std::size_t i = 0; i < flat.items.size(); ++i)
      patch(first + 4 * i, emit(out, *flat.items[i]));
    return at;
  }
  // The vtable, then the table: its offset back to the vtable, then the fields.
  const std::size_t vtable = out.size();
  std::vector<std::uint16_t> offsets;
  // Field offsets count from the table's start, past its four-byte offset to the vtable; fields of
  // 1, 4 and 4 bytes land at 4, 5 and 9, and the table is 13 bytes.
  std::uint16_t next = 4;
  for (const auto& field : flat.fields) {
    offsets.push_back(field.present ? next : 0);
    next = static_cast<std::uint16_t>(next + field.bytes.size());
  }
  // The vtable's own size, 4 + 2 per field (10 for three fields), then the table's size, then each
  // field's offset.
  out += raw(static_cast<std::uint16_t>(4 + 2 * offsets.size())) + raw(next);
  for (std::uint16_t offset : offsets) out += raw(offset);
  const std::size_t table = out.size();
  // Positive because the vtable comes first: the reader finds it this many bytes before the table.
  out += raw(static_cast<std::int32_t>(table - vtable));
  std::vector<std::size_t> field_at;
  for (const auto& field : flat.fields) {
    field_at.push_back(out.size());
    out += field.bytes;
  }
  // Children are written only after every field of this table, each patched into its field's slot.
  for (std::size_t i = 0; i < flat.fields.size(); ++i)
    if (flat.fields[i].child) patch(field_at[i], emit(out, *flat.fields[i].child));
  return table;
}

std::string tflite_model() {
  const auto tensor = [](const char* name, std::vector<std::int32_t> shape, std::uint32_t buffer) {
    return FlatTable()
        .child(0, scalar_vector(shape))
        .scalar<std::int8_t>(1, 0)
        .scalar<std::uint32_t>(2, buffer)
        .child(3, string_of(name));
  };
  // An empty list leaves field 0 absent, so the buffer has no data; the four tensors with buffer
  // index 0 refer to it.
  const auto buffer = [](std::vector<float> values) {
    FlatTable b;
    if (!values.empty()) {
      std::vector<std::uint8_t> bytes(values.size() * 4);
      std::memcpy(bytes.data(), values.data(), bytes.size());
      b.child(0, scalar_vector(bytes));
    }
    return b;
  };
  const auto op = [](std::uint32_t code_index, std::vector<std::int32_t> inputs,
                     std::vector<std::int32_t> outputs, FlatTable options) {
    return FlatTable()
        .scalar<std::uint32_t>(0, code_index)
        .child(1, scalar_vector(inputs))
        .child(2, scalar_vector(outputs))
        .scalar<std::uint8_t>(3, 1)
        .child(4, options.flat);
  };
  const auto code = [](networks::OpCode c) {
    return FlatTable()
        .scalar<std::int8_t>(0, static_cast<std::int8_t>(c))
        .scalar<std::int32_t>(3, static_cast<std::int32_t>(c));
  };
  FlatTable conv_options;
  conv_options.scalar<std::int8_t>(0, 1)
      .scalar<std::int32_t>(1, 1)
      .scalar<std::int32_t>(2, 1)
      .scalar<std::int8_t>(3, 1);
  FlatTable pool_options;
  pool_options.scalar<std::int8_t>(0, 0)
      .scalar<std::int32_t>(1, 2)
      .scalar<std::int32_t>(2, 2)
      .scalar<std::int32_t>(3, 2)
      .scalar<std::int32_t>(4, 2)
      .scalar<std::int8_t>(5, 0);
  FlatTable softmax_options;
  softmax_options.scalar<float>(0, 1.0f);

  FlatTable subgraph;
  // Six tensors in a chain: the 6x6 input through the 3x3 filter and one bias to a 4x4 map, pooled
  // to 2x2, then the softmax output of the same shape.
  subgraph
      .child(0, table_vector({tensor("input", {1, 6, 6, 1}, 0), tensor("filter", {1, 3, 3, 1}, 1),
                              tensor("bias", {1}, 2), tensor("conv", {1, 4, 4, 1}, 0),
                              tensor("pool", {1, 2, 2, 1}, 0), tensor("prob", {1, 2, 2, 1}, 0)}))
      .child(1, scalar_vector(std::vector<std::int32_t>{0}))
      .child(2, scalar_vector(std::vector<std::int32_t>{5}))
      .child(3, table_vector({op(0, {0, 1, 2}, {3}, conv_options), op(1, {3}, {4}, pool_options),
                              op(2, {4}, {5}, softmax_options)}));
  // Operator codes come in the order the operators' code indices 0, 1 and 2 name them, and buffers
  // in the order tensors' buffer indices name them: empty, nine filter values, one bias.
  FlatTable model;
  model.scalar<std::uint32_t>(0, 3)
      .child(1, table_vector({code(networks::OpCode::conv_2d), code(networks::OpCode::max_pool_2d),
                              code(networks::OpCode::softmax)}))
      .child(2, table_vector({subgraph}))
      .child(3, string_of("fuzz seed"))
      .child(4, table_vector({buffer({}), buffer(std::vector<float>(9, 0.125f)), buffer({0.5f})}));

  // Four bytes held for the root offset, then the identifier TFL3 at bytes 4 to 7; the root's
  // offset counts from byte 0, so it equals the root table's position.
  std::string out(4, '\0');
  out += "TFL3";
  const std::size_t root = emit(out, *model.flat);
  const auto offset = static_cast<std::uint32_t>(root);
  std::memcpy(out.data(), &offset, 4);
  return out;
}

void tflite_seeds() {
  const std::string bytes = tflite_model();
  const networks::TfliteModel model = networks::parse_tflite(bytes);  // the reader takes it
  // Three operators and nine floats on the filter tensor show the reader found the operators and
  // the filter's buffer.
  if (model.operators.size() != 3 || model.tensors.at(1).floats.size() != 9)
    throw std::runtime_error("the seed model does not read back");
  write_seed("tflite_model", "conv-pool-softmax", bytes);
}

}  // namespace

// Takes the corpus folder as its only argument and writes each group of seeds in a fixed order; an
// exception ends the run with exit 1, leaving the seeds already written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_corpus CORPUS_FOLDER\n", stderr);
    return 2;
  }
  corpus = argv[1];
  try {
    request_seeds();
    upload_and_script_seeds();
    verification_and_stream_seeds();
    graph_seeds();
    tflite_seeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fuzz_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
