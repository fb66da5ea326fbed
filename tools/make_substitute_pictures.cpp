// Draws the two pictures the detection worker shows in place of camera
// frames: "Camera_error.jpg" (a camera of the set-up does not work) and
// "No_camera.jpg" (the set-up has no camera). Both are plain text on a dark
// ground, 640 x 480, so they crop and scale to every display size.
//
//   make_substitute_pictures FOLDER

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

bool draw(const std::filesystem::path& file, const std::string& text, cv::Scalar colour_bgr) {
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(40, 40, 40));
  cv::rectangle(picture, {8, 8}, {631, 471}, colour_bgr, 6);
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  const double scale = 2.0;
  const int thickness = 4;
  int baseline = 0;
  const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
  cv::putText(picture, text, {(640 - size.width) / 2, (480 + size.height) / 2}, font, scale,
              colour_bgr, thickness, cv::LINE_AA);
  return cv::imwrite(file.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 95});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_substitute_pictures FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  if (!draw(folder / "Camera_error.jpg", "CAMERA ERROR", {40, 40, 230}) ||
      !draw(folder / "No_camera.jpg", "NO CAMERA", {200, 200, 200})) {
    std::fprintf(stderr, "make_substitute_pictures: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
