#pragma once

// Where the tests find what scripts/setup fetches and converts: the published
// models, the converted graphs beside the built library, and the face photos.
// Each returns nothing when the file is absent, so a test can skip with the
// reason.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::testing {

// The folder that holds pnet.tflite, rnet.tflite, onet.tflite, MobileFaceNet.tflite.
std::optional<std::filesystem::path> source_model_folder();

// A converted graph ("mpm.dat", "spm.dat", "ef.dat") beside the built library.
std::optional<std::filesystem::path> converted_graph(const std::string& name);

// A face photo ("astronaut.png", "grace_hopper.jpg").
std::optional<std::filesystem::path> face_photo(const std::string& name);

// The message a test skips with when one of them is absent.
inline constexpr const char* run_setup_first =
    "the published face models, the converted networks or the face photos are absent: "
    "run scripts/setup";

}  // namespace quorvane::testing
