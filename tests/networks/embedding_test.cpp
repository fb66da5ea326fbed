// The converted embedding graph tells the photographed people apart on the
// embedding worker's own full-face crops: with the statistics the service
// ships, variants of one photo reach the default 95 % and different people
// stay below it.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>

#include "analysis/graph_session.h"
#include "analysis/same_person_confidence.h"
#include "embedding/face_crops.h"
#include "networks/plain_cascade.h"
#include "support/face_data.h"

namespace quorvane::networks {
namespace {

// The worker's full-face crop of the face the cascade finds in the
// detection-size picture (its top fifth cut off, as wide as high, 64 x 64),
// normalised as the worker feeds it.
cv::Mat face_crop(const cv::Mat& photo, CascadeNetworks& cascade) {
  const DetectionSize size = mono_detection;
  const cv::Mat image = testing::framed(photo, size.width, size.height);
  const analysis::Boxes faces = detect_faces(image, size, cascade);
  if (faces.size() != 1) return {};
  const analysis::Box& b = faces.front();
  const cv::Mat crop = embedding::margined_crop(image, {b.x1, b.y1, b.x2, b.y2, b.score}, -0.2, 0.0,
                                                0.0, 64, 64, cv::INTER_LINEAR);
  const int sizes[] = {1, 64, 64, 3};
  cv::Mat batch(4, sizes, CV_32F);
  for (int i = 0; i < 64 * 64 * 3; ++i)
    batch.ptr<float>()[i] = (crop.data[i] - 127.5f) * 0.0078125f;
  return batch;
}

double cosine_distance(const cv::Mat& a, const cv::Mat& b) {
  return 1.0 - a.dot(b) / std::sqrt(a.dot(a) * b.dot(b));
}

// The heavy full-face network's statistics as the service ships them.
double confidence(double distance) {
  return analysis::get_same_person_conf_percent_from_embedding_dist(distance, 0.98559, 0.09691,
                                                                    0.33499, 0.15151);
}

TEST(EmbeddingTest, OnePersonsVariantsPassTheThresholdAndOtherPeopleDoNot) {
  const auto detection = testing::converted_graph("mpm.dat");
  const auto embedding = testing::converted_graph("ef.dat");
  std::vector<cv::Mat> photos;
  // The cameraman is a third person when scripts/setup could unpack him.
  for (const char* name : {"astronaut.png", "grace_hopper.jpg", "camera.png"})
    if (cv::Mat photo = testing::read_face_photo(name); !photo.empty()) photos.push_back(photo);
  if (!detection || !embedding || photos.size() < 2) GTEST_SKIP() << testing::run_setup_first;
  const auto cascade = converted_cascade(*detection);
  auto session = analysis::open_graph_session(*embedding);
  // Per person: the photo's embedding, then its variants'.
  std::vector<std::vector<cv::Mat>> people;
  for (const cv::Mat& photo : photos) {
    std::vector<cv::Mat> pictures = {photo};
    for (const auto& variant : testing::same_person_variants())
      pictures.push_back(testing::photo_variant(photo, variant));
    people.emplace_back();
    for (const cv::Mat& picture : pictures) {
      const cv::Mat crop = face_crop(picture, *cascade);
      ASSERT_FALSE(crop.empty()) << "no single face in a picture of person " << people.size();
      cv::Mat out;
      session->run({{"fghr:0", crop}}, {"fgg:0"}).at(0).convertTo(out, CV_64F);
      people.back().push_back(out);
    }
  }
  for (std::size_t p = 0; p < people.size(); ++p)
    for (std::size_t i = 0; i < people[p].size(); ++i)
      for (std::size_t j = i + 1; j < people[p].size(); ++j) {
        const double d = cosine_distance(people[p][i], people[p][j]);
        EXPECT_GE(confidence(d), testing::default_detect_conf_percent)
            << "person " << p << ", pictures " << i << " and " << j << ": distance " << d;
      }
  for (std::size_t p = 0; p < people.size(); ++p)
    for (std::size_t q = p + 1; q < people.size(); ++q) {
      double total = 0;
      for (const cv::Mat& a : people[p])
        for (const cv::Mat& b : people[q]) {
          const double d = cosine_distance(a, b);
          total += d;
          EXPECT_LT(confidence(d), testing::default_detect_conf_percent)
              << "people " << p << " and " << q << ": distance " << d;
        }
      std::cout << "people " << p << " and " << q << ": mean distance "
                << total / (people[p].size() * people[q].size()) << "\n";
    }
}

}  // namespace
}  // namespace quorvane::networks
