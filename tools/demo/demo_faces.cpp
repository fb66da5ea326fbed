/*
 * Builds the demo's face pictures from photos. Each photo is mirrored, turned, zoomed or
 * brightened, then cropped to a 4:3 camera frame. The results are written as numbered PNGs of a
 * face-ID folder or as repeated frames of a motion-JPEG clip. Both writers run photo_variant and
 * then framed on each picture. The two variant lists are function-local statics, built on first
 * use and returned by reference. The photos come from demo_people.
 */
#include "demo/demo_faces.h"

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

namespace quorvane::demo {

cv::Mat photo_variant(const cv::Mat& photo, const PhotoVariant& variant) {
  cv::Mat out = photo.clone();
  // out starts as an unflipped clone, so the flip overwrites it, and the turn below then works on
  // the mirrored copy.
  if (variant.mirrored) cv::flip(photo, out, 1);
  if (variant.degrees != 0.0 || variant.zoom != 1.0) {
    const cv::Point2f centre(static_cast<float>(photo.cols) / 2,
                             static_cast<float>(photo.rows) / 2);
    // One matrix both turns about the photo's centre and scales by zoom; replicated borders fill
    // the corners the turn uncovers.
    const cv::Mat turn = cv::getRotationMatrix2D(centre, variant.degrees, variant.zoom);
    cv::Mat turned;
    cv::warpAffine(out, turned, turn, out.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    out = turned;
  }
  // Type -1 keeps the 8-bit type and convertTo saturates, so 240 plus 25 gives 255.
  if (variant.brightness != 0.0) out.convertTo(out, -1, 1.0, variant.brightness);
  return out;
}

cv::Mat framed(const cv::Mat& photo, int width, int height) {
  const double aspect = static_cast<double>(width) / height;
  // Tries the full width first and falls back to the full height when that band is too tall: for
  // 640x480 from a 1000x500 photo, h=750>500, so h=500, w=667 and the crop starts at x=166.
  int w = photo.cols, h = static_cast<int>(std::lround(photo.cols / aspect));
  if (h > photo.rows) {
    h = photo.rows;
    w = static_cast<int>(std::lround(photo.rows * aspect));
  }
  cv::Mat out;
  cv::resize(photo(cv::Rect((photo.cols - w) / 2, 0, w, h)), out, cv::Size(width, height), 0, 0,
             cv::INTER_AREA);
  return out;
}

const std::vector<PhotoVariant>& enrolment_variants() {
  static const std::vector<PhotoVariant> variants = {{false, 0.0, 1.0, 0.0},
                                                     {true, 0.0, 1.0, 0.0},
                                                     {false, 0.0, 1.1, 0.0},
                                                     {false, 6.0, 1.0, 0.0}};
  return variants;
}

const std::vector<PhotoVariant>& camera_variants() {
  static const std::vector<PhotoVariant> variants = {{false, -5.0, 1.0, 15.0},
                                                     {false, 0.0, 0.9, -20.0},
                                                     {true, 3.0, 1.05, 25.0},
                                                     {true, -4.0, 0.95, -10.0}};
  return variants;
}

std::vector<DemoPerson> demo_people(const std::filesystem::path& photo_folder) {
  std::vector<DemoPerson> people;
  for (const auto& [id, name] :
       {std::pair{"astronaut", "astronaut.png"}, std::pair{"hopper", "grace_hopper.jpg"}}) {
    const std::filesystem::path file = photo_folder / name;
    cv::Mat photo = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (photo.empty()) throw std::runtime_error("cannot read the face photo " + file.string());
    people.push_back({id, std::move(photo)});
  }
  return people;
}

void write_face_id_folder(const std::filesystem::path& faceids_folder, const DemoPerson& person) {
  const std::filesystem::path folder = faceids_folder / person.id;
  std::filesystem::create_directories(folder);
  const auto& variants = enrolment_variants();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // Files run 1.png to 4.png, one per enrolment variant.
    const std::filesystem::path file = folder / (std::to_string(i + 1) + ".png");
    if (!cv::imwrite(file.string(), framed(photo_variant(person.photo, variants[i]), picture_width,
                                           picture_height)))
      throw std::runtime_error("cannot write " + file.string());
  }
}

void write_camera_clip(const std::filesystem::path& file, const std::vector<DemoPerson>& people,
                       const ClipShape& shape) {
  // Written beside and renamed, so a player never opens half a clip.
  const std::filesystem::path partial = file.string() + ".partial.avi";
  {
    cv::VideoWriter writer(partial.string(), cv::CAP_OPENCV_MJPEG,
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), shape.frames_per_second,
                           cv::Size(picture_width, picture_height));
    if (!writer.isOpened()) throw std::runtime_error("cannot write " + partial.string());
    for (const DemoPerson& person : people)
      for (const PhotoVariant& variant : camera_variants()) {
        const cv::Mat picture =
            framed(photo_variant(person.photo, variant), picture_width, picture_height);
        // Each variant is held for frames_per_variant frames: two people with the default shape
        // give 2x4x12 = 96 frames, eight seconds at 12 fps.
        for (int n = 0; n < shape.frames_per_variant; ++n) writer.write(picture);
      }
  }
  // The writer was closed at the end of the block above, so the clip is complete before it takes
  // its final name.
  std::filesystem::rename(partial, file);
}

}  // namespace quorvane::demo
