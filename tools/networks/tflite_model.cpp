/*
 * Turns the bytes of a TensorFlow Lite FlatBuffers file into a TfliteModel: the first subgraph's
 * tensors with any float32 or int32 constant data, its input and output indexes, and its operators
 * with resolved codes and the options the translator reads. Buffer does bounds-checked reads and
 * offset following over the bytes, and Table builds on it to find fields through the vtable and
 * read scalars, strings, vectors and nested tables. parse_tflite reads operator codes and buffers
 * before the subgraph, because tensors name buffers by index and operators name codes and tensors
 * by index. Every malformed case raises ModelError, and read_tflite puts the file path in front of
 * its message.
 */
#include "networks/tflite_model.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace quorvane::networks {

namespace {

// A FlatBuffers table walker over the file's bytes, every read bounds-checked.
// Layout: a table starts with a signed 32-bit offset back to its vtable; the
// vtable lists 16-bit field offsets into the table (0: field absent). Tables,
// vectors and strings are reached through unsigned 32-bit offsets relative to
// where the offset is stored.
class Buffer {
 public:
  // Only a reference is kept, so the string must outlive this Buffer and every Table made from it.
  explicit Buffer(const std::string& bytes) : bytes_(bytes) {}

  template <typename T>
  T read(std::size_t at) const {
    // The test is split so that at + sizeof(T) is never computed and cannot wrap: with 10 bytes, a
    // uint32 at 8 finds 2 bytes left, fewer than 4, and throws.
    if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) throw ModelError("truncated model");
    T value;
    // memcpy copes with positions that are not aligned for T, which a pointer cast would require.
    std::memcpy(&value, bytes_.data() + at, sizeof(T));  // little-endian, as the format
    return value;
  }

  std::size_t follow(std::size_t at) const {
    // The stored offset counts from its own position: the value 12 stored at 20 leads to 32.
    const std::size_t target = at + read<std::uint32_t>(at);
    // A target equal to the size is rejected as well, since nothing can start there.
    if (target >= bytes_.size()) throw ModelError("offset beyond the model");
    return target;
  }

  const std::string& bytes() const { return bytes_; }

 private:
  const std::string& bytes_;
};

class Table {
 public:
  Table(const Buffer& buffer, std::size_t at) : buffer_(&buffer), at_(at) {
    const auto back = buffer.read<std::int32_t>(at);
    // The signed offset is subtracted, so a table at 100 storing 24 has its vtable at 76; a
    // negative stored value puts the vtable after the table.
    const auto vtable = static_cast<std::int64_t>(at) - back;
    if (vtable < 0) throw ModelError("bad table");
    vtable_ = static_cast<std::size_t>(vtable);
    // The vtable's first 16-bit word is its own length in bytes, including the two header words,
    // so field entries begin at byte 4.
    vtable_size_ = buffer.read<std::uint16_t>(vtable_);
  }

  // Position of field `index`, or 0 when absent.
  std::size_t field(int index) const {
    // Field i's entry sits at byte 4 + 2i: field 3 is at byte 10 and exists only if the vtable is
    // at least 12 bytes long. A vtable may stop before later fields, and those read as absent.
    const std::size_t entry = 4 + 2 * static_cast<std::size_t>(index);
    if (entry + 2 > vtable_size_) return 0;
    const auto offset = buffer_->read<std::uint16_t>(vtable_ + entry);
    // A stored offset of 0 marks an absent field, so 0 is the "absent" answer of field().
    return offset ? at_ + offset : 0;
  }

  template <typename T>
  T scalar(int index, T fallback) const {
    const std::size_t at = field(index);
    // Absent scalars take the schema default the caller passes in.
    return at ? buffer_->read<T>(at) : fallback;
  }

  bool has(int index) const { return field(index) != 0; }

  Table table(int index) const {
    const std::size_t at = field(index);
    if (!at) throw ModelError("missing table field");
    return Table(*buffer_, buffer_->follow(at));
  }

  // Element count and position of the first element of a vector field.
  std::pair<std::size_t, std::size_t> vector(int index) const {
    const std::size_t at = field(index);
    // An absent vector reads as empty; its first position is never used because the count is 0.
    if (!at) return {0, 0};
    const std::size_t start = buffer_->follow(at);
    const std::size_t count = buffer_->read<std::uint32_t>(start);
    return {count, start + 4};  // read<> above proved start + 4 <= size
  }

  template <typename T>
  std::vector<T> scalars(int index) const {
    const auto [count, first] = vector(index);
    // Dividing the remaining bytes avoids multiplying a count from the file: with 10 bytes left,
    // at most 2 int32 elements fit.
    if (count > (buffer_->bytes().size() - first) / sizeof(T)) throw ModelError("truncated vector");
    std::vector<T> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = buffer_->read<T>(first + i * sizeof(T));
    return values;
  }

  std::vector<Table> tables(int index) const {
    const auto [count, first] = vector(index);
    // Each element of a table vector is a 4-byte offset, followed from its own position.
    if (count > (buffer_->bytes().size() - first) / 4) throw ModelError("truncated vector");
    std::vector<Table> out;
    for (std::size_t i = 0; i < count; ++i)
      out.emplace_back(*buffer_, buffer_->follow(first + 4 * i));
    return out;
  }

  std::string string(int index) const {
    // FlatBuffers strings are length-prefixed byte vectors whose length leaves out the terminating
    // zero, so the zero is not copied.
    const auto bytes = scalars<char>(index);
    return {bytes.begin(), bytes.end()};
  }

 private:
  const Buffer* buffer_;
  std::size_t at_ = 0;
  std::size_t vtable_ = 0;
  std::size_t vtable_size_ = 0;
};

// Field numbers of TensorFlow Lite's schema.
namespace model_field {
constexpr int operator_codes = 1, subgraphs = 2, buffers = 4;
}
namespace subgraph_field {
constexpr int tensors = 0, inputs = 1, outputs = 2, operators = 3;
}
namespace tensor_field {
constexpr int shape = 0, type = 1, buffer = 2, name = 3;
}
namespace operator_field {
constexpr int opcode_index = 0, inputs = 1, outputs = 2, options = 4;
}

// The schema's TensorType values for FLOAT32 and INT32.
constexpr int float32_type = 0, int32_type = 2;

// Only no activation and plain RELU are accepted, since the translator appends only a relu node.
Activation activation_of(std::int8_t code) {
  if (code == 0) return Activation::none;
  if (code == 1) return Activation::relu;
  throw ModelError("unsupported fused activation " + std::to_string(code));
}

void read_options(const Table& op, Operator& out) {
  if (!op.has(operator_field::options)) return;
  const Table options = op.table(operator_field::options);
  const auto padding = [&](int index) {
    // The schema's Padding enum has 0 for SAME, so an absent padding field also means same.
    return options.scalar<std::int8_t>(index, 0) == 0 ? Padding::same : Padding::valid;
  };
  switch (static_cast<OpCode>(out.code)) {
    case OpCode::conv_2d:  // padding, stride_w, stride_h, activation
      out.padding = padding(0);
      out.stride_w = options.scalar<std::int32_t>(1, 1);
      out.stride_h = options.scalar<std::int32_t>(2, 1);
      out.activation = activation_of(options.scalar<std::int8_t>(3, 0));
      // Fields 4 and 5 are the dilation factors, whose default of 1 means undilated.
      if (options.scalar<std::int32_t>(4, 1) != 1 || options.scalar<std::int32_t>(5, 1) != 1)
        throw ModelError("dilated convolutions are not supported");
      break;
    case OpCode::depthwise_conv_2d:  // padding, stride_w, stride_h, multiplier, activation
      out.padding = padding(0);
      out.stride_w = options.scalar<std::int32_t>(1, 1);
      out.stride_h = options.scalar<std::int32_t>(2, 1);
      out.depth_multiplier = options.scalar<std::int32_t>(3, 1);
      out.activation = activation_of(options.scalar<std::int8_t>(4, 0));
      if (options.scalar<std::int32_t>(5, 1) != 1 || options.scalar<std::int32_t>(6, 1) != 1)
        throw ModelError("dilated convolutions are not supported");
      break;
    case OpCode::max_pool_2d:  // padding, stride_w, stride_h, filter_w, filter_h, activation
      out.padding = padding(0);
      out.stride_w = options.scalar<std::int32_t>(1, 1);
      out.stride_h = options.scalar<std::int32_t>(2, 1);
      out.filter_w = options.scalar<std::int32_t>(3, 0);
      out.filter_h = options.scalar<std::int32_t>(4, 0);
      out.activation = activation_of(options.scalar<std::int8_t>(5, 0));
      break;
    case OpCode::fully_connected:  // activation, weights format, keep_num_dims
      out.activation = activation_of(options.scalar<std::int8_t>(0, 0));
      // Field 1 is the weights format; anything but the default layout would not match the
      // transpose the translator applies.
      if (options.scalar<std::int8_t>(1, 0) != 0) throw ModelError("shuffled dense weights");
      out.keep_dims = options.scalar<std::uint8_t>(2, 0) != 0;
      break;
    case OpCode::add:
    case OpCode::mul:
    case OpCode::sub:
    case OpCode::div: out.activation = activation_of(options.scalar<std::int8_t>(0, 0)); break;
    case OpCode::sum:
    // For the reductions, field 0 is keep_dims.
    case OpCode::reduce_max: out.keep_dims = options.scalar<std::uint8_t>(0, 0) != 0; break;
    case OpCode::softmax: out.beta = options.scalar<float>(0, 1.0f); break;
    default: break;
  }
}

// Any code outside this list is rejected while parsing, so an unhandled operator is reported
// before translation begins.
bool known(int code) {
  switch (static_cast<OpCode>(code)) {
    case OpCode::add:
    case OpCode::conv_2d:
    case OpCode::depthwise_conv_2d:
    case OpCode::fully_connected:
    case OpCode::max_pool_2d:
    case OpCode::mul:
    case OpCode::relu:
    case OpCode::reshape:
    case OpCode::softmax:
    case OpCode::transpose:
    case OpCode::sub:
    case OpCode::div:
    case OpCode::exp:
    case OpCode::neg:
    case OpCode::sum:
    case OpCode::reduce_max:
    case OpCode::abs: return true;
  }
  return false;
}

}  // namespace

const char* op_name(int code) {
  switch (static_cast<OpCode>(code)) {
    case OpCode::add: return "ADD";
    case OpCode::conv_2d: return "CONV_2D";
    case OpCode::depthwise_conv_2d: return "DEPTHWISE_CONV_2D";
    case OpCode::fully_connected: return "FULLY_CONNECTED";
    case OpCode::max_pool_2d: return "MAX_POOL_2D";
    case OpCode::mul: return "MUL";
    case OpCode::relu: return "RELU";
    case OpCode::reshape: return "RESHAPE";
    case OpCode::softmax: return "SOFTMAX";
    case OpCode::transpose: return "TRANSPOSE";
    case OpCode::sub: return "SUB";
    case OpCode::div: return "DIV";
    case OpCode::exp: return "EXP";
    case OpCode::neg: return "NEG";
    case OpCode::sum: return "SUM";
    case OpCode::reduce_max: return "REDUCE_MAX";
    case OpCode::abs: return "ABS";
  }
  return "unknown";
}

// A linear search; when two tensors share a name, the lower index is returned.
int TfliteModel::tensor(const std::string& name) const {
  for (std::size_t i = 0; i < tensors.size(); ++i)
    if (tensors[i].name == name) return static_cast<int>(i);
  throw ModelError("no tensor \"" + name + "\"");
}

TfliteModel parse_tflite(const std::string& bytes) {
  // The FlatBuffers file identifier sits in bytes 4 to 7, after the root offset at byte 0.
  if (bytes.size() < 8 || bytes.compare(4, 4, "TFL3") != 0)
    throw ModelError("not a TensorFlow Lite model");
  const Buffer buffer(bytes);
  // The root offset at position 0 leads to the model table.
  const Table model(buffer, buffer.follow(0));

  std::vector<int> codes;
  for (const Table& code : model.tables(model_field::operator_codes)) {
    // The byte-wide field holds codes below 127; newer files put the full
    // code in a 32-bit field and keep the larger of the two meaningful.
    const int narrow = code.scalar<std::int8_t>(0, 0);
    // Field 0 is the byte-wide code and field 3 the 32-bit one. A file with 150 in field 3 and 127
    // in field 0 gives 150; a file with only field 0, say 3, gives max(3, 0) = 3.
    const int wide = code.scalar<std::int32_t>(3, 0);
    codes.push_back(std::max(narrow, wide));
  }

  // Buffers stay as tables, and each tensor reads only the one it names.
  std::vector<Table> buffers = model.tables(model_field::buffers);
  const std::vector<Table> subgraphs = model.tables(model_field::subgraphs);
  if (subgraphs.empty()) throw ModelError("model without a subgraph");
  // Only the first subgraph is read; any others are ignored.
  const Table& graph = subgraphs.front();

  TfliteModel out;
  for (const Table& t : graph.tables(subgraph_field::tensors)) {
    TensorInfo info;
    info.name = t.string(tensor_field::name);
    info.shape = t.scalars<std::int32_t>(tensor_field::shape);
    info.type = t.scalar<std::int8_t>(tensor_field::type, 0);
    // An absent buffer field reads as index 0.
    const auto index = t.scalar<std::uint32_t>(tensor_field::buffer, 0);
    if (index >= buffers.size()) throw ModelError("tensor \"" + info.name + "\": bad buffer");
    // Field 0 of a buffer is its raw data; empty data means the tensor is computed at run time
    // rather than stored.
    const auto data = buffers[index].scalars<unsigned char>(0);
    if (!data.empty()) {
      // A buffer shorter than one element copied nothing into a null vector,
      // which memcpy does not allow even for no bytes.
      if (data.size() % 4 != 0)
        throw ModelError("tensor \"" + info.name + "\": data does not fill its shape");
      if (info.type == float32_type) {
        info.floats.resize(data.size() / 4);
        std::memcpy(info.floats.data(), data.data(), info.floats.size() * 4);
      } else if (info.type == int32_type) {
        info.ints.resize(data.size() / 4);
        std::memcpy(info.ints.data(), data.data(), info.ints.size() * 4);
      } else {
        throw ModelError("tensor \"" + info.name + "\": only float32 and int32 data are read");
      }
      std::size_t count = 1;
      // Negative dimensions count as 0, so a float tensor of shape [2, 3] needs exactly 24 bytes,
      // and a dynamic dimension with data fails the check.
      for (auto d : info.shape) count *= static_cast<std::size_t>(std::max(d, 0));
      if (count * 4 != data.size())
        throw ModelError("tensor \"" + info.name + "\": data does not fill its shape");
    } else if (info.type != float32_type && info.type != int32_type) {
      throw ModelError("tensor \"" + info.name + "\": only float32 activations are supported");
    }
    out.tensors.push_back(std::move(info));
  }
  // -1 passes because the format uses it for an omitted optional input.
  const auto check = [&out](const std::vector<std::int32_t>& indexes) {
    std::vector<int> checked;
    for (auto i : indexes) {
      if (i < -1 || i >= static_cast<int>(out.tensors.size()))
        throw ModelError("tensor index out of range");
      checked.push_back(i);
    }
    return checked;
  };
  out.inputs = check(graph.scalars<std::int32_t>(subgraph_field::inputs));
  out.outputs = check(graph.scalars<std::int32_t>(subgraph_field::outputs));
  for (const Table& op : graph.tables(subgraph_field::operators)) {
    Operator o;
    const auto index = op.scalar<std::uint32_t>(operator_field::opcode_index, 0);
    // An absent opcode index reads as 0, the first code.
    if (index >= codes.size()) throw ModelError("bad operator code index");
    o.code = codes[index];
    if (!known(o.code)) throw ModelError("unsupported operator code " + std::to_string(o.code));
    o.inputs = check(op.scalars<std::int32_t>(operator_field::inputs));
    o.outputs = check(op.scalars<std::int32_t>(operator_field::outputs));
    // Options are read after the code is set, because read_options chooses its fields by out.code.
    read_options(op, o);
    out.operators.push_back(std::move(o));
  }
  return out;
}

TfliteModel read_tflite(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ModelError("cannot open " + file.string());
  // The whole file is read into memory, since every offset may point anywhere in it.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return parse_tflite(bytes);
  } catch (const ModelError& e) {
    // Only ModelError gets the path added; other exceptions pass through unchanged.
    throw ModelError(file.string() + ": " + e.what());
  }
}

}  // namespace quorvane::networks
