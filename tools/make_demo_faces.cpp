// Makes the real-face demo from the two face photos: a face-ID folder with
// variants of the enrolled people's photos and a camera clip of other
// variants of both, for scripts/run, the tests and the benchmark.
//
//   make_demo_faces PHOTO_FOLDER OUTPUT_FOLDER [ID...]
//
// writes OUTPUT_FOLDER/faceids/<ID>/ for each ID given (default: astronaut)
// and OUTPUT_FOLDER/camera.avi. The face-ID folder is made anew, so the
// service enrols exactly these pictures.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_faces.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_demo_faces PHOTO_FOLDER OUTPUT_FOLDER [ID...]\n", stderr);
    return 2;
  }
  try {
    namespace demo = quorvane::demo;
    const std::filesystem::path output = argv[2];
    std::vector<std::string> enrolled(argv + 3, argv + argc);
    if (enrolled.empty()) enrolled = {"astronaut"};
    const std::vector<demo::DemoPerson> people = demo::demo_people(argv[1]);
    for (const std::string& id : enrolled)
      if (std::none_of(people.begin(), people.end(), [&](const auto& p) { return p.id == id; }))
        throw std::invalid_argument("no demo person '" + id + "' (astronaut, hopper)");
    std::filesystem::remove_all(output / "faceids");
    for (const demo::DemoPerson& person : people)
      if (std::find(enrolled.begin(), enrolled.end(), person.id) != enrolled.end())
        demo::write_face_id_folder(output / "faceids", person);
    demo::write_camera_clip(output / "camera.avi", people, {});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_demo_faces: %s\n", e.what());
    return 1;
  }
  return 0;
}
