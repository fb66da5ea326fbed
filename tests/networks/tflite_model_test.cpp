// The TensorFlow Lite reader: what it reads of a published model, and that a
// damaged file gives a clear error instead of a crash.

#include "networks/tflite_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "graphs/embedding_networks.h"
#include "support/face_data.h"

namespace quorvane::networks {
namespace {

// Returns an empty string when the model folder or the file cannot be read, which the tests take
// as a reason to skip.
std::string model_bytes(const char* name) {
  const auto folder = testing::source_model_folder();
  if (!folder) return {};
  std::ifstream in(*folder / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TfliteModelTest, ReadsTheRefineNetworkAsPublished) {
  const std::string bytes = model_bytes("rnet.tflite");
  if (bytes.empty()) GTEST_SKIP() << testing::run_setup_first;
  const TfliteModel model = parse_tflite(bytes);
  ASSERT_EQ(model.inputs.size(), 1u);
  // The refine network takes a single 1 x 24 x 24 x 3 input.
  EXPECT_EQ(model.tensors[model.inputs[0]].shape, (std::vector<std::int32_t>{1, 24, 24, 3}));
  ASSERT_FALSE(model.operators.empty());
  const Operator& first = model.operators.front();
  EXPECT_EQ(first.code, static_cast<int>(OpCode::conv_2d));
  EXPECT_EQ(first.padding, Padding::valid);
  // The first convolution's weights must load as 28 filters of 3 x 3 x 3, all as floats.
  EXPECT_EQ(model.tensors[first.inputs[1]].shape, (std::vector<std::int32_t>{28, 3, 3, 3}));
  EXPECT_EQ(model.tensors[first.inputs[1]].floats.size(), 28u * 3 * 3 * 3);
  const Operator& pool = model.operators.at(7);
  EXPECT_EQ(pool.code, static_cast<int>(OpCode::max_pool_2d));
  EXPECT_EQ(pool.filter_h, 3);
  EXPECT_EQ(pool.stride_w, 2);
  EXPECT_EQ(pool.padding, Padding::same);
  EXPECT_EQ(model.tensors[model.outputs.at(0)].name, "rnet/prob1");
}

TEST(TfliteModelTest, DamagedFilesAreRefusedWithAnError) {
  // Empty or non-model text must throw before any model file is needed.
  EXPECT_THROW(parse_tflite(""), ModelError);
  EXPECT_THROW(parse_tflite("not a model at all"), ModelError);
  const std::string bytes = model_bytes("pnet.tflite");
  if (bytes.empty()) GTEST_SKIP() << testing::run_setup_first;
  // Cuts at 8 bytes, 64 bytes, a quarter and a half of the file must each throw ModelError.
  for (std::size_t length : {std::size_t{8}, std::size_t{64}, bytes.size() / 4, bytes.size() / 2})
    EXPECT_THROW(parse_tflite(bytes.substr(0, length)), ModelError) << length;
  // Overwritten bytes anywhere: either still a model or an error, never a crash.
  const std::vector<float> noise = graphs::seeded_values(97, 400, 1.0f);
  // noise is used in pairs, giving 200 damaged copies, each with one byte changed.
  for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
    std::string damaged = bytes;
    // Maps the first value by (n + 1) / 2 * (size - 1), so 0 lands mid-file. The second value,
    // times 127, becomes the new byte.
    const auto at = static_cast<std::size_t>((noise[i] + 1.0f) / 2.0f * (bytes.size() - 1));
    damaged[at] = static_cast<char>(noise[i + 1] * 127.0f);
    // A ModelError is accepted. Any other exception escapes and fails the test.
    try {
      parse_tflite(damaged);
    } catch (const ModelError&) {
    }
  }
}

}  // namespace
}  // namespace quorvane::networks
