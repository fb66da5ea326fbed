#pragma once

// What scripts/setup fetches and converts, as the tests find it: the published
// models, the converted graphs beside the built library and two face photos,
// with same-person variants of a photo made on the spot. The finders return
// nothing when the file is absent, so a test can skip with the reason.

#include <filesystem>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "demo/demo_faces.h"

namespace quorvane::testing {

// The default same-person confidence threshold (detect_conf_percent), in percent.
inline constexpr double default_detect_conf_percent = 95.0;

// The folder that holds pnet.tflite, rnet.tflite, onet.tflite, MobileFaceNet.tflite.
std::optional<std::filesystem::path> source_model_folder();

// A converted graph ("mpm.dat", "spm.dat", "ef.dat", "pmef.dat") beside the built library.
std::optional<std::filesystem::path> converted_graph(const std::string& name);

// A face photo ("astronaut.png", "grace_hopper.jpg").
std::optional<std::filesystem::path> face_photo(const std::string& name);

// A face photo as 8-bit R, G, B (the service's channel order); empty when absent.
cv::Mat read_face_photo(const std::string& name);

// One change of a photo that keeps the person, and the photo framed as a
// camera would frame it: the demo faces' own (see demo/demo_faces.h).
using demo::framed;
using demo::photo_variant;
using demo::PhotoVariant;

// A handful of such changes, each small enough to leave the face findable.
const std::vector<PhotoVariant>& same_person_variants();

// The message a test skips with when one of them is absent.
inline constexpr const char* run_setup_first =
    "the published face models, the converted networks or the face photos are absent: "
    "run scripts/setup";

}  // namespace quorvane::testing
