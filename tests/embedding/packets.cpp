/*
 * Builds detection packets for the embedding tests: packet_of fills a 480 x 640 three-channel
 * image with blurred random noise, stores it as the detection image and as a quality-90 JPEG
 * display image, and copies each face's box and derived landmarks into both the small and large
 * lists in the given order. paint then overwrites both images with uniform values.
 */
#include "embedding/packets.h"

#include <opencv2/imgproc.hpp>

#include "imaging/jpeg.h"

namespace quorvane::testing {

pipeline::DetectionPacket packet_of(int type, const std::vector<Face>& faces) {
  pipeline::DetectionPacket p;
  p.device_id = "dev1";
  cv::Mat image(480, 640, CV_8UC3);
  // Uniform noise over 0 to 255, blurred by a 9 x 9 Gaussian of sigma 3, gives a textured image
  // rather than flat colour.
  cv::randu(image, 0, 256);
  cv::GaussianBlur(image, image, cv::Size(9, 9), 3);
  p.this_small_RBG_img_np = image;
  p.this_large_RBG_img_bytes = imaging::encode_image_to_jpeg_np(image, 90);
  p.this_small_RBG_img_shape = {480, 640, 3};
  p.this_large_RBG_img_shape = {480, 640, 3};
  p.this_imgType = type;
  p.num_bbox_right_b4_EF_net_this_sample = static_cast<int>(faces.size());
  for (const Face& f : faces) {
    const auto& b = f.box;
    const double w = b[2] - b[0], h = b[3] - b[1];
    // Five x values, then five y values. For box (100, 50, 250, 200) w = h = 150, so the first
    // point is (100 + 50, 50 + 0.4 * 150) = (150, 110).
    const pipeline::LandmarkRow landmarks = {
        b[0] + w / 3,   b[0] + 2 * w / 3, b[0] + w / 2,   b[0] + w / 3,   b[0] + 2 * w / 3,
        b[1] + 0.4 * h, b[1] + 0.42 * h,  b[1] + 0.6 * h, b[1] + 0.8 * h, b[1] + 0.8 * h};
    p.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.push_back(b);
    p.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.push_back(b);
    p.this_sample_small_abs_landmarks.push_back(landmarks);
    p.this_sample_large_abs_landmarks.push_back(landmarks);
    p.mouth_detection_int_list.push_back(f.mouth);
  }
  return p;
}

void paint(pipeline::DetectionPacket& packet, int small, int large) {
  packet.this_small_RBG_img_np = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(small));
  // Quality 100 is used here, not the 90 of packet_of.
  packet.this_large_RBG_img_bytes =
      imaging::encode_image_to_jpeg_np(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(large)), 100);
}

}  // namespace quorvane::testing
