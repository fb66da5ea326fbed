#pragma once

// Real faces for the demo run, the end-to-end tests and the benchmark, made
// from the two face photos scripts/setup unpacks: a face-ID folder of some
// variants of each enrolled photo, and a camera clip of other variants of
// every photo, so the camera never shows an enrolled picture itself.
//
//   auto people = demo_people(photo_folder);            // astronaut, hopper
//   write_face_id_folder(out / "faceids", people[0]);   // enrol "astronaut"
//   write_camera_clip(out / "camera.avi", people, {});  // both, in turn

#include <filesystem>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

namespace quorvane::demo {

// One change of a photo that keeps the person: a mirror image, a turn about
// the centre, a zoom about the centre and a brightness shift, in that order.
struct PhotoVariant {
  bool mirrored = false;
  double degrees = 0.0;  // counter-clockwise
  double zoom = 1.0;
  double brightness = 0.0;  // added to every channel, saturating
};
cv::Mat photo_variant(const cv::Mat& photo, const PhotoVariant& variant);

// The photo as a camera of width x height would frame a portrait: the widest
// band from its top with that aspect, resized to width x height.
cv::Mat framed(const cv::Mat& photo, int width, int height);

// The variants a face-ID folder holds, and the camera's: no variant is in both.
const std::vector<PhotoVariant>& enrolment_variants();
const std::vector<PhotoVariant>& camera_variants();

// A person of the demo: the face ID and the photo, 8-bit B, G, R as read.
struct DemoPerson {
  std::string id;
  cv::Mat photo;
};

// The demo's people, "astronaut" (astronaut.png) and "hopper"
// (grace_hopper.jpg), read from `photo_folder`; throws std::runtime_error
// naming a photo that is absent or unreadable.
std::vector<DemoPerson> demo_people(const std::filesystem::path& photo_folder);

// Pictures of the camera clip and of the face-ID folder: 4:3, the face large
// enough for the detection image.
inline constexpr int picture_width = 640;
inline constexpr int picture_height = 480;

// Writes `faceids_folder`/<id>/<n>.png, one framed picture per enrolment variant.
void write_face_id_folder(const std::filesystem::path& faceids_folder, const DemoPerson& person);

struct ClipShape {
  int frames_per_variant = 12;
  int frames_per_second = 12;
};

// Writes a motion-JPEG AVI showing each camera variant of each person in
// turn (all of the first person's, then the next person's), framed.
void write_camera_clip(const std::filesystem::path& file, const std::vector<DemoPerson>& people,
                       const ClipShape& shape);

}  // namespace quorvane::demo
