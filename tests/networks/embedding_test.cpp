// The converted embedding graph tells the two photographed people apart:
// variants of one photo lie closer together than the two people do.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>

#include "analysis/graph_session.h"
#include "analysis/same_person_confidence.h"
#include "networks/plain_cascade.h"
#include "support/face_data.h"

namespace quorvane::networks {
namespace {

// The full-face crop of the embedding worker's shape (the box with its top
// fifth cut off), found by the cascade, as a normalised 1 x 64 x 64 x 3 batch.
cv::Mat face_crop(const cv::Mat& photo, CascadeNetworks& cascade) {
  const DetectionSize size = mono_detection;
  const cv::Mat image = testing::framed(photo, size.width, size.height);
  const analysis::Boxes faces = detect_faces(image, size, cascade);
  if (faces.size() != 1) return {};
  // framed() takes the photo's full width (both photos are at most 4:3 wide).
  const double to_photo = static_cast<double>(photo.cols) / size.width;
  const analysis::Box& b = faces.front();
  const double height = b.y2 - b.y1;
  cv::Rect box(cv::Point(static_cast<int>(b.x1 * to_photo),
                         static_cast<int>((b.y1 + 0.2 * height) * to_photo)),
               cv::Point(static_cast<int>(b.x2 * to_photo), static_cast<int>(b.y2 * to_photo)));
  box &= cv::Rect(0, 0, photo.cols, photo.rows);
  cv::Mat crop;
  cv::resize(photo(box), crop, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  const int sizes[] = {1, 64, 64, 3};
  cv::Mat batch(4, sizes, CV_64F);
  for (int i = 0; i < 64 * 64 * 3; ++i) batch.ptr<double>()[i] = (crop.data[i] - 127.5) * 0.0078125;
  return batch;
}

double cosine_distance(const cv::Mat& a, const cv::Mat& b) {
  return 1.0 - a.dot(b) / std::sqrt(a.dot(a) * b.dot(b));
}

TEST(EmbeddingTest, VariantsOfOnePersonLieCloserThanTheTwoPeople) {
  const auto detection = testing::converted_graph("mpm.dat");
  const auto embedding = testing::converted_graph("ef.dat");
  const cv::Mat astronaut = testing::read_face_photo("astronaut.png");
  const cv::Mat hopper = testing::read_face_photo("grace_hopper.jpg");
  if (!detection || !embedding || astronaut.empty() || hopper.empty())
    GTEST_SKIP() << testing::run_setup_first;
  const auto cascade = converted_cascade(*detection);
  auto session = analysis::open_graph_session(*embedding);
  const auto embed = [&](const cv::Mat& photo) {
    const cv::Mat crop = face_crop(photo, *cascade);
    EXPECT_FALSE(crop.empty()) << "no single face found";
    cv::Mat out;
    if (!crop.empty()) session->run({{"fghr:0", crop}}, {"fgg:0"}).at(0).convertTo(out, CV_64F);
    return out;
  };
  const cv::Mat people[] = {embed(astronaut), embed(hopper)};
  ASSERT_FALSE(people[0].empty() || people[1].empty());
  const double apart = cosine_distance(people[0], people[1]);
  // The heavy full-face network's statistics as the service ships them.
  const auto confidence = [](double d) {
    return analysis::get_same_person_conf_percent_from_embedding_dist(d, 0.98559, 0.09691, 0.33499,
                                                                      0.15151);
  };
  std::cout << "different people: distance " << apart << ", confidence " << confidence(apart)
            << " %\n";
  // MobileFaceNet expects aligned faces; these crops are not aligned, so
  // single variants come near the other person, but not on average.
  for (const cv::Mat* photo : {&astronaut, &hopper}) {
    const cv::Mat& same = people[photo == &astronaut ? 0 : 1];
    double total = 0;
    for (const auto& variant : testing::same_person_variants()) {
      const cv::Mat other = embed(testing::photo_variant(*photo, variant));
      ASSERT_FALSE(other.empty());
      const double d = cosine_distance(same, other);
      std::cout << (photo == &astronaut ? "astronaut" : "hopper") << " variant: distance " << d
                << ", confidence " << confidence(d) << " %\n";
      total += d;
    }
    EXPECT_LT(total / testing::same_person_variants().size(), 0.6 * apart);
  }
}

}  // namespace
}  // namespace quorvane::networks
