// Merging new face IDs into the face-ID store: held IDs are overwritten in
// place, new ones appended in the given order, absent matrices created.

#include "enrolment/face_id_store_merge.h"

#include <gtest/gtest.h>

#include "analysis/embedding_distance.h"

namespace quorvane::enrolment {
namespace {

// Gives `width` copies of v. The default width is 128, and the malformed case below uses 64.
std::vector<double> filled(double v, int width = 128) {
  return std::vector<double>(static_cast<std::size_t>(width), v);
}

// The image is 2x2 BGR filled with v. The four embeddings are v, v+0.1, v+0.2 and v+0.3, which the
// checks read as heavy eye-region, heavy full-face, lite eye-region and lite full-face. For
// example, new_id(5) puts 5.1 in the heavy full-face row.
NewFaceId new_id(double v) {
  return {cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(v)), filled(v), filled(v + 0.1), filled(v + 0.2),
          filled(v + 0.3)};
}

// Reads column 7 of a row. The optional must hold a matrix.
double at(const std::optional<cv::Mat>& m, int row) {
  return m->at<double>(row, 7);
}

TEST(FaceIdStoreMerge, EmptyInputChangesNothing) {
  FaceIdStore store;
  // An empty input adds no ID and creates none of the absent matrices.
  update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
      {}, store);
  EXPECT_TRUE(store.ref_current_id_to_index_dict.empty());
  EXPECT_FALSE(store.ref_current_heavy_enet_embeddingNP);
}

TEST(FaceIdStoreMerge, NewIdsAppendInOrderAndHeldIdsAreOverwritten) {
  FaceIdStore store;
  // A and B take indexes 0 and 1 in input order. B's lite full-face row therefore reads 2 + 0.3 =
  // 2.3.
  update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
      {{"A", new_id(1)}, {"B", new_id(2)}}, store);
  EXPECT_EQ(store.ref_current_id_to_index_dict, (std::map<std::string, int>{{"A", 0}, {"B", 1}}));
  ASSERT_EQ(store.ref_current_heavy_fnet_embeddingNP->rows, 2);
  EXPECT_EQ(at(store.ref_current_heavy_enet_embeddingNP, 0), 1);
  EXPECT_EQ(at(store.ref_current_lite_fnet_embeddingNP, 1), 2.3);
  ASSERT_EQ(store.ref_current_sample_BGRimage_np_list.size(), 2u);
  EXPECT_EQ(store.ref_current_sample_BGRimage_np_list[1].at<cv::Vec3b>(0, 0)[0], 2);

  // A held at index 0 is overwritten, C appended after B.
  update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
      {{"C", new_id(3)}, {"A", new_id(5)}}, store);
  // C comes first in the input and A is already held. A keeps index 0 with its rows replaced by
  // the values of 5, and C takes the next free index, 2.
  EXPECT_EQ(store.ref_current_id_to_index_dict,
            (std::map<std::string, int>{{"A", 0}, {"B", 1}, {"C", 2}}));
  ASSERT_EQ(store.ref_current_lite_enet_embeddingNP->rows, 3);
  EXPECT_EQ(at(store.ref_current_heavy_enet_embeddingNP, 0), 5);
  EXPECT_EQ(at(store.ref_current_heavy_fnet_embeddingNP, 0), 5.1);
  EXPECT_EQ(at(store.ref_current_lite_enet_embeddingNP, 2), 3.2);
  EXPECT_EQ(store.ref_current_sample_BGRimage_np_list[0].at<cv::Vec3b>(0, 0)[0], 5);
  EXPECT_EQ(store.ref_current_sample_BGRimage_np_list.size(), 3u);
}

// Only the heavy eye-region matrix exists, holding A. Merging B grows it to 2 rows, while the
// heavy full-face matrix is created holding B's row alone.
TEST(FaceIdStoreMerge, EachAbsentMatrixIsCreatedByItself) {
  FaceIdStore store;
  store.ref_current_id_to_index_dict = {{"A", 0}};
  store.ref_current_heavy_enet_embeddingNP =
      analysis::embedding_rows(std::vector<std::vector<double>>{filled(1)});
  store.ref_current_sample_BGRimage_np_list.resize(1);
  update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
      {{"B", new_id(2)}}, store);
  EXPECT_EQ(store.ref_current_heavy_enet_embeddingNP->rows, 2);
  EXPECT_EQ(store.ref_current_heavy_fnet_embeddingNP->rows, 1);
  EXPECT_EQ(store.ref_current_id_to_index_dict.at("B"), 1);
}

// B's lite eye-region embedding is 64 wide, so the merge throws. A came first and stays recorded:
// entries merged before the failure are not undone.
TEST(FaceIdStoreMerge, MalformedInputFailsAfterTheEntriesBefore) {
  FaceIdStore store;
  NewFaceId narrow = new_id(2);
  narrow.this_new_lite_enet_embeddings = filled(2, 64);
  EXPECT_THROW(
      update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
          {{"A", new_id(1)}, {"B", narrow}}, store),
      std::invalid_argument);
  EXPECT_EQ(store.ref_current_id_to_index_dict.count("A"), 1u);

  // A stored index outside the rows is an error, never a write.
  FaceIdStore broken;
  // The index 4 points past the single stored row. The test expects out_of_range, with nothing
  // written.
  broken.ref_current_id_to_index_dict = {{"A", 4}};
  broken.ref_current_heavy_enet_embeddingNP = cv::Mat(1, 128, CV_64F, cv::Scalar(0));
  EXPECT_THROW(
      update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
          {{"A", new_id(1)}}, broken),
      std::out_of_range);
}

}  // namespace
}  // namespace quorvane::enrolment
