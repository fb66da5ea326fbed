// The converter's weights reader: a TensorFlow Lite model (a FlatBuffers
// file) read as convert_networks reads the published models.

#include "networks/tflite_model.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  networks::TfliteModel model;
  try {
    model = networks::parse_tflite(std::string(fuzz::text_of(data, size)));
  } catch (const networks::ModelError&) {
    return 0;  // the converter stops with the reason
  }
  const auto in_range = [&](int index) {
    return index >= -1 && index < static_cast<int>(model.tensors.size());
  };
  for (const auto& op : model.operators) {
    for (int i : op.inputs) fuzz::expect(in_range(i), "operator inputs are tensors");
    for (int i : op.outputs) fuzz::expect(in_range(i), "operator outputs are tensors");
  }
  return 0;
}
