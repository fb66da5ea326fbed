// Good-image selection of one face ID: the face each record contributes, the
// kept images in both modes and the sample image, through the host's entry.

#include "quorvane/good_image_selection.h"

#include <gtest/gtest.h>

#include "support/embeddings.h"

namespace quorvane::enrolment {
namespace {

using testing::at_angle;

// 128 copies of one value.
std::vector<double> marked(double value) {
  return std::vector<double>(128, value);
}

// One face with all four embeddings; the heavy full-face one at `degrees`.
GoodImageCandidate image(double degrees, double mark) {
  GoodImageCandidate c;
  // Each list holds one entry per face. The lite marks mark+0.25 and mark+0.5 keep the networks
  // apart in the checks.
  c.test_heavy_enet_embeddings = {marked(mark)};
  c.test_heavy_fnet_embeddings = FaceEmbeddings{at_angle(degrees)};
  c.test_lite_enet_embeddings = {marked(mark + 0.25)};
  c.test_lite_fnet_embeddings = {marked(mark + 0.5)};
  return c;
}

// Has a heavy eye-region entry but no heavy full-face list, so the record gives no usable face. It
// still keeps its position in the numbering.
GoodImageCandidate without_face_data() {
  GoodImageCandidate c;
  c.test_heavy_enet_embeddings = {marked(9)};
  return c;
}

// In existing mode, at_angle(0) is the stored embedding the images are tested against.
GoodImageSelection select(bool has_existing_embedding, const std::vector<GoodImageCandidate>& list,
                          double threshold) {
  const testing::Statistics s;
  return quorvane::get_good_image_indexes_of_a_faceid(s.inter_mean, s.inter_stdev, s.intra_mean,
                                                      s.intra_stdev, has_existing_embedding,
                                                      at_angle(0), list, threshold);
}

// `sample` is the expected sample_image_ori_index, or -1 for none. Every existing-mode case here
// expects -1.
struct SelectionCase {
  const char* name;
  bool has_existing_embedding;
  std::vector<GoodImageCandidate> images;
  double threshold;
  std::vector<int> kept;
  int sample;
};

// Kept indexes are record positions, counted past the records without a face. With records at 1
// and 3 that agree (0 and 10 degrees), both stay and the sample is 1. With {0, 10, 20}, the image
// at 10 is most central, so the sample is 1. With only one usable record, at 2, it stays untested
// and is the sample.
TEST(GoodImageSelection, WorkedExamples) {
  const double at_68 = testing::heavy_fnet_conf(68);
  const SelectionCase cases[] = {
      {"existing: empty", true, {}, 95, {}, -1},
      {"new: empty", false, {}, 95, {}, -1},
      {"no face data anywhere", false, {without_face_data(), without_face_data()}, 95, {}, -1},
      {"existing: index 1 without a face",
       true,
       {image(10, 0), without_face_data(), image(5, 2), image(15, 3)},
       95,
       {0, 2, 3},
       -1},
      {"existing: equal to the threshold is dropped",
       true,
       {image(68, 0), image(10, 1)},
       at_68,
       {1},
       -1},
      {"new: one usable image at index 2",
       false,
       {without_face_data(), without_face_data(), image(70, 2)},
       95,
       {2},
       2},
      {"new: two at 1 and 3 that agree",
       false,
       {without_face_data(), image(0, 1), without_face_data(), image(10, 3)},
       95,
       {1, 3},
       1},
      {"new: two at 1 and 3 that disagree",
       false,
       {without_face_data(), image(0, 1), without_face_data(), image(80, 3)},
       95,
       {},
       -1},
      {"new: another person goes", false, {image(0, 0), image(90, 1), image(10, 2)}, 95, {0, 2}, 0},
      {"new: all stay, the most central is the sample",
       false,
       {image(0, 0), image(10, 1), image(20, 2)},
       95,
       {0, 1, 2},
       1},
  };
  for (const SelectionCase& c : cases) {
    const GoodImageSelection result = select(c.has_existing_embedding, c.images, c.threshold);
    EXPECT_EQ(result.good_index_list, c.kept) << c.name;
    EXPECT_EQ(result.sample_image_ori_index, c.sample) << c.name;
    // When nothing is kept, the whole result must equal a default-constructed selection.
    if (c.kept.empty()) {
      EXPECT_EQ(result, GoodImageSelection{}) << c.name;
      continue;
    }
    ASSERT_TRUE(result.good_heavy_enet_embedding_np && result.good_heavy_fnet_embedding_np &&
                result.good_lite_enet_embedding_np && result.good_lite_fnet_embedding_np)
        << c.name;
    // Row r of each network must equal the first face of record kept[r].
    for (std::size_t r = 0; r < c.kept.size(); ++r) {
      const auto& source = c.images[static_cast<std::size_t>(c.kept[r])];
      EXPECT_EQ((*result.good_heavy_enet_embedding_np)[r], *source.test_heavy_enet_embeddings[0]);
      EXPECT_EQ((*result.good_heavy_fnet_embedding_np)[r],
                *(*source.test_heavy_fnet_embeddings)[0]);
      EXPECT_EQ((*result.good_lite_enet_embedding_np)[r], *source.test_lite_enet_embeddings[0]);
      EXPECT_EQ((*result.good_lite_fnet_embedding_np)[r], *source.test_lite_fnet_embeddings[0]);
    }
  }
}

// Faces 1 and 2 are both complete, and face 2 (20 degrees, lite eye-region 6) is taken. So the
// last complete face counts, not the first.
TEST(GoodImageSelection, AnImageGivesItsLastCompleteFace) {
  // Face 0 lacks its lite eye-region embedding; faces 1 and 2 are complete.
  GoodImageCandidate c;
  c.test_heavy_enet_embeddings = {marked(1), marked(2), marked(3)};
  c.test_heavy_fnet_embeddings = FaceEmbeddings{at_angle(0), at_angle(10), at_angle(20)};
  c.test_lite_enet_embeddings = {std::nullopt, marked(5), marked(6)};
  c.test_lite_fnet_embeddings = {marked(7), marked(8), marked(9)};
  const GoodImageSelection result = select(false, {c}, 95);
  ASSERT_EQ(result.good_index_list, std::vector<int>{0});
  EXPECT_EQ((*result.good_heavy_fnet_embedding_np)[0], at_angle(20));
  EXPECT_EQ((*result.good_lite_enet_embedding_np)[0], marked(6));

  // Only the incomplete face: no usable face at all.
  c.test_heavy_fnet_embeddings = FaceEmbeddings{at_angle(0)};
  EXPECT_EQ(select(false, {c}, 95), GoodImageSelection{});
}

TEST(GoodImageSelection, MalformedRecordsFail) {
  // Clearing the lite full-face list leaves it shorter than the others, and the call throws
  // std::out_of_range.
  GoodImageCandidate shorter = image(0, 0);
  shorter.test_lite_fnet_embeddings.clear();
  EXPECT_THROW(select(false, {shorter}, 95), std::out_of_range);

  // Removing one key from inter_mean must throw std::out_of_range even with no stored embedding in
  // use.
  testing::Statistics s;
  s.inter_mean.erase("dhmdv");
  EXPECT_THROW(
      quorvane::get_good_image_indexes_of_a_faceid(s.inter_mean, s.inter_stdev, s.intra_mean,
                                                   s.intra_stdev, false, {}, {image(0, 0)}, 95),
      std::out_of_range);
  // A stored embedding that is not 128 values long.
  EXPECT_THROW(quorvane::get_good_image_indexes_of_a_faceid(s.inter_mean, s.inter_stdev,
                                                            s.intra_mean, s.intra_stdev, true,
                                                            {1.0, 0.0}, {image(0, 0)}, 95),
               std::exception);
}

}  // namespace
}  // namespace quorvane::enrolment
