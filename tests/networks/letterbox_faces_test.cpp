// Enrolment and verification pictures are letterboxed to the detection size
// without building the black canvas around them. On real photos the faces
// found are those found on the canvas resized whole, as the letterbox was
// once made.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "imaging/center_crops.h"
#include "networks/plain_cascade.h"
#include "support/face_data.h"

namespace quorvane::networks {
namespace {

// The photo on a black canvas of the output's aspect, the larger half of an
// odd border at the top (left), resized whole.
cv::Mat canvas_letterbox(const cv::Mat& photo, int width, int height) {
  const double aspect = static_cast<double>(width) / height;
  int canvas_width = photo.cols;
  int canvas_height = photo.rows;
  if (static_cast<double>(photo.cols) / photo.rows > aspect)
    canvas_height = static_cast<int>(std::trunc(photo.cols / aspect));
  else
    canvas_width = static_cast<int>(std::trunc(photo.rows * aspect));
  const int top = (canvas_height - photo.rows) - (canvas_height - photo.rows) / 2;
  const int left = (canvas_width - photo.cols) - (canvas_width - photo.cols) / 2;
  cv::Mat canvas(canvas_height, canvas_width, CV_8UC3, cv::Scalar::all(0));
  photo.copyTo(canvas(cv::Rect(left, top, photo.cols, photo.rows)));
  cv::Mat resized;
  cv::resize(canvas, resized, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  return resized;
}

// The photo between grey bars, as a wide or tall picture.
cv::Mat between_bars(const cv::Mat& photo, int extra_cols, int extra_rows) {
  cv::Mat framed;
  cv::copyMakeBorder(photo, framed, extra_rows / 2, extra_rows - extra_rows / 2, extra_cols / 2,
                     extra_cols - extra_cols / 2, cv::BORDER_CONSTANT, cv::Scalar::all(128));
  return framed;
}

// In pixels of the detection image. Most boxes agree to a few hundredths of
// a pixel; the cascade itself moves a box by up to about 3.5 pixels when the
// same canvas is shifted by a tenth of a pixel, which is the size of the
// difference where an image edge falls between canvas pixels.
constexpr double box_tolerance = 4.0;

TEST(LetterboxFacesTest, FacesAreThoseOfTheCanvasResizedWhole) {
  const auto graph = testing::converted_graph("mpm.dat");
  if (!graph || testing::read_face_photo("astronaut.png").empty())
    GTEST_SKIP() << testing::run_setup_first;
  const auto networks = converted_cascade(*graph);
  const DetectionSize size = mono_detection;
  for (const char* name : {"astronaut.png", "grace_hopper.jpg"}) {
    const cv::Mat photo = testing::read_face_photo(name);
    struct Picture {
      const char* shape;
      cv::Mat image;
    };
    // Each with a border far larger than the picture's odd rounding, so the
    // letterbox is cut into parts rather than built whole.
    const Picture pictures[] = {
        {"as taken", photo},
        {"wide", between_bars(photo, photo.cols * 4 / 5 + 1, 0)},
        {"tall", between_bars(photo, 0, photo.rows * 2 / 5 + 1)},
    };
    for (const Picture& picture : pictures) {
      SCOPED_TRACE(std::string(name) + ", " + picture.shape);
      const cv::Mat letterboxed = imaging::center_crop_resize_zoom_image(
          false, picture.image, 1.0, size.height, size.width, cv::INTER_AREA);
      const cv::Mat canvas = canvas_letterbox(picture.image, size.width, size.height);
      ASSERT_EQ(letterboxed.size(), canvas.size());
      const analysis::Boxes got = detect_faces(letterboxed, size, *networks);
      const analysis::Boxes want = detect_faces(canvas, size, *networks);
      ASSERT_EQ(want.size(), 1u) << "the canvas shows one face";
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x1, want[i].x1, box_tolerance);
        EXPECT_NEAR(got[i].y1, want[i].y1, box_tolerance);
        EXPECT_NEAR(got[i].x2, want[i].x2, box_tolerance);
        EXPECT_NEAR(got[i].y2, want[i].y2, box_tolerance);
        EXPECT_NEAR(got[i].score, want[i].score, 1e-3);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::networks
