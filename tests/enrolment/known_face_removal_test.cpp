// Known-face removal: both collections of unregistered faces lose the faces
// that now lie close to a known face, and stay paired row for row.

#include "enrolment/known_face_removal.h"

#include <gtest/gtest.h>

#include "analysis/embedding_distance.h"
#include "support/embeddings.h"

namespace quorvane::enrolment {
namespace {

using testing::at_angle;

// Builds a remote entry from its embeddings alone, with one empty JPEG slot per embedding so the
// face's two lists keep equal lengths.
pipeline::UnregisteredFace remote(std::vector<std::vector<double>> embeddings) {
  pipeline::UnregisteredFace face;
  face.jpeg_bytes_list.resize(embeddings.size());
  face.embeddings = std::move(embeddings);
  return face;
}

// Takes component 1 of the entry's first embedding; the expected values below come from at_angle
// the same way, so comparing them checks both which entries remain and their order.
double first_angle(const pipeline::UnregisteredFace& face) {
  return face.embeddings[0][1];
}

// Known faces at 0 and 90 degrees in the plane of components 0 and 1.
const cv::Mat& known() {
  // Built once on first use and shared by every test; callers get a const reference, so no test
  // can change it for the others.
  static const cv::Mat k =
      analysis::embedding_rows(std::vector<std::vector<double>>{at_angle(0), at_angle(90)});
  return k;
}

TEST(KnownFaceRemoval, RemovesMatchingEntriesOnBothSides) {
  // Remote entries 3 and 4 lie near known faces; the others far from both.
  std::vector<pipeline::UnregisteredFace> remote_side = {
      remote({at_angle(45)}), remote({at_angle(40)}), remote({at_angle(50)}),
      remote({at_angle(2)}),  remote({at_angle(88)}), remote({at_angle(-45)})};
  // Each pair goes with the user row of the same index, so L0001 belongs to the 1-degree row,
  // which lies near the known face at 0.
  std::vector<LocalGlobalIdPair> pairs = {{"L0000", "g0"}, {"L0001", "g1"}, {"L0002", "g2"}};
  cv::Mat user = analysis::embedding_rows(
      std::vector<std::vector<double>>{at_angle(45), at_angle(1), at_angle(135)});
  // At threshold 0.01 the entries 1 or 2 degrees from a known face go, while those 40 degrees or
  // more from both known faces stay.
  handle_remove_reg_unknown_faces_that_already_known(remote_side, pairs, user, known(), 0.01);

  ASSERT_EQ(remote_side.size(), 4u);
  const double expected[] = {at_angle(45)[1], at_angle(40)[1], at_angle(50)[1], at_angle(-45)[1]};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(first_angle(remote_side[i]), expected[i]);
  // Removing user row 1 removes pair L0001 with it, so the pairs and the matrix stay in step.
  EXPECT_EQ(pairs, (std::vector<LocalGlobalIdPair>{{"L0000", "g0"}, {"L0002", "g2"}}));
  ASSERT_EQ(user.rows, 2);
  EXPECT_EQ(analysis::embedding_row(user, 0), at_angle(45));
  EXPECT_EQ(analysis::embedding_row(user, 1), at_angle(135));
}

TEST(KnownFaceRemoval, ARemoteEntryIsJudgedByItsAngularMean) {
  // One embedding on a known face, the other far off: their mean is neither.
  std::vector<pipeline::UnregisteredFace> remote_side = {remote({at_angle(0), at_angle(60)})};
  // Empty pairs with a 0 x 128 user matrix give that side nothing to remove.
  std::vector<LocalGlobalIdPair> pairs;
  cv::Mat user(0, 128, CV_64F);
  // The mean of 0 and 60 degrees is 30, which is 30 degrees from 0 and 60 from 90, so the entry
  // stays although one of its embeddings sits on a known face.
  handle_remove_reg_unknown_faces_that_already_known(remote_side, pairs, user, known(), 0.01);
  EXPECT_EQ(remote_side.size(), 1u);
}

TEST(KnownFaceRemoval, DistanceEqualToTheThresholdStays) {
  // Passing the exact distance as the threshold shows that removal needs a distance strictly below
  // it.
  const double distance = analysis::cosine_distance(at_angle(10), at_angle(0));
  std::vector<pipeline::UnregisteredFace> remote_side = {remote({at_angle(10)})};
  std::vector<LocalGlobalIdPair> pairs = {{"L0", "g"}};
  cv::Mat user = analysis::embedding_rows(std::vector<std::vector<double>>{at_angle(10)});
  handle_remove_reg_unknown_faces_that_already_known(remote_side, pairs, user, known(), distance);
  EXPECT_EQ(remote_side.size(), 1u);
  EXPECT_EQ(pairs.size(), 1u);
}

TEST(KnownFaceRemoval, NoKnownFacesRemoveNothingAndEveryMatchEmptiesBoth) {
  std::vector<pipeline::UnregisteredFace> remote_side = {remote({at_angle(1)})};
  std::vector<LocalGlobalIdPair> pairs = {{"L0", "g"}};
  cv::Mat user = analysis::embedding_rows(std::vector<std::vector<double>>{at_angle(1)});
  // An empty known matrix matches nothing, even at the wide threshold 0.5.
  handle_remove_reg_unknown_faces_that_already_known(remote_side, pairs, user, cv::Mat(), 0.5);
  EXPECT_EQ(remote_side.size(), 1u);
  EXPECT_EQ(pairs.size(), 1u);

  // The same collections, left unchanged by the first call, now meet the known faces at 0.5,
  // within which the 1-degree entries lie on both sides.
  handle_remove_reg_unknown_faces_that_already_known(remote_side, pairs, user, known(), 0.5);
  EXPECT_TRUE(remote_side.empty());
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(user.rows, 0);
}

TEST(KnownFaceRemoval, AUserMatrixShorterThanItsPairsFails) {
  std::vector<pipeline::UnregisteredFace> remote_side;
  std::vector<LocalGlobalIdPair> pairs = {{"L0", "g"}, {"L1", "g"}};
  // One user row for two pairs breaks the row-for-row pairing, and the call reports this with
  // std::out_of_range.
  cv::Mat user = analysis::embedding_rows(std::vector<std::vector<double>>{at_angle(45)});
  EXPECT_THROW(
      handle_remove_reg_unknown_faces_that_already_known(remote_side, pairs, user, known(), 0.5),
      std::out_of_range);
}

}  // namespace
}  // namespace quorvane::enrolment
