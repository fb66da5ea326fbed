// The host's entries to the reference utilities: plain images in and out,
// lines through the host's callbacks, and the refusals a host can meet.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "detection/cascade_stages.h"
#include "enrolment/reference_support.h"
#include "graphs/detection_networks.h"
#include "graphs/embedding_networks.h"
#include "quorvane/reference_embedding.h"
#include "support/test_paths.h"

namespace quorvane {
namespace {

// Copies rows × cols × 3 bytes from the start of the matrix, so it expects a continuous 8-bit
// three-channel image; the channel order stays as the matrix holds it.
Image image_of(const cv::Mat& bgr) {
  return {bgr.rows, bgr.cols, 3, std::vector<std::uint8_t>(bgr.data, bgr.data + bgr.total() * 3)};
}

// One face square in a 200 x 150 scene, placed at cell (6, 4) of the second pyramid level for
// 40-pixel faces and factor 0.709.
cv::Mat one_face_scene() {
  return testing::squares(
      {200, 150}, {testing::face_square(detection::pnet_scales(40, 200, 150, 0.709).at(1), 6, 4)});
}

TEST(ReferenceApiTest, SessionOfAMissingFileIsRefused) {
  testing::TempDir dir;
  // The session opens its graph file when constructed, so a missing file fails there with
  // std::runtime_error.
  EXPECT_THROW(NetworkSession((dir / "none.dat").string()), std::runtime_error);
}

TEST(ReferenceApiTest, CascadeOnAHostImage) {
  NetworkSession sess(testing::combined_graph_file().string());
  // Minimum face 40 and factor 0.709, then the three stage thresholds, as in the embedding tests'
  // cascade runs.
  const CascadeFaces faces = flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
      sess, image_of(one_face_scene()), 40, 0.709, testing::combined_cascade_tensors(), 0.6, 0.7,
      0.7);
  // num_bbox must agree with the lengths of both the box list and the landmark list.
  ASSERT_EQ(faces.num_bbox, 1);
  ASSERT_EQ(faces.bboxes_abs_minXminYmaxXmaxY_conf.size(), 1u);
  ASSERT_EQ(faces.keypoints.size(), 1u);
  // The left edge of the one box, within 2 pixels of 61.
  EXPECT_NEAR(faces.bboxes_abs_minXminYmaxXmaxY_conf[0][0], 61, 2);
  // An image whose pixels do not fill its stated size is refused.
  Image short_image = image_of(one_face_scene());
  // One byte short of rows × cols × 3 is enough for std::invalid_argument.
  short_image.data.pop_back();
  EXPECT_THROW(
      flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
          sess, short_image, 40, 0.709, testing::combined_cascade_tensors(), 0.6, 0.7, 0.7),
      std::invalid_argument);
}

TEST(ReferenceApiTest, EmbeddingOfAFileWithLinesToTheHost) {
  NetworkSession sess(testing::combined_graph_file().string());
  testing::TempDir dir;
  const std::string face = (dir / "face.png").string();
  ASSERT_TRUE(cv::imwrite(face, one_face_scene()));
  std::vector<std::string> lines;
  // Collects every line the call hands to the host; a successful run hands none.
  const auto keep = [&](const std::string& line) { lines.push_back(line); };

  const ReferenceEmbedding found =
      generate_embedding_of_most_centered_face_image_flexibleInputPSize(
          face, sess, testing::combined_settings(), keep, EMBBEDING_DECODE_KEY);
  // The sample is 112 pixels wide and holds 112 × 112 × 3 bytes, one per channel.
  ASSERT_TRUE(found.heavy_fnet_embedding);
  EXPECT_EQ(found.heavy_fnet_embedding->size(), 128u);
  ASSERT_TRUE(found.sample_image_RBG_YXC_uint8);
  EXPECT_EQ(found.sample_image_RBG_YXC_uint8->width, 112);
  EXPECT_EQ(found.sample_image_RBG_YXC_uint8->data.size(), 112u * 112 * 3);
  EXPECT_TRUE(lines.empty());

  const std::string missing = (dir / "none.png").string();
  const ReferenceEmbedding failed =
      generate_embedding_of_most_centered_face_image_flexibleInputPSize(
          missing, sess, testing::combined_settings(), keep, EMBBEDING_DECODE_KEY);
  // A file that cannot be read yields no embedding of any kind and no sample, with exactly one
  // line naming the file and the system's reason.
  EXPECT_FALSE(failed.heavy_enet_embedding || failed.heavy_fnet_embedding ||
               failed.lite_enet_embedding || failed.lite_fnet_embedding ||
               failed.sample_image_RBG_YXC_uint8);
  EXPECT_EQ(lines, std::vector<std::string>{"Error during reading image " + missing +
                                            ".:No such file or directory"});
}

TEST(ReferenceApiTest, SingleFaceRefusalReachesTheHostUntriggered) {
  testing::TempDir dir;
  // A graph of the detection networks plus just the embedding network at index 1, written to a
  // file and opened like any other.
  graphs::GraphWriter g = graphs::detection_graph(graphs::mono_detection_layout());
  const auto& fnet = graphs::embedding_networks()[1];
  graphs::add_embedding_network(g, fnet, 6100, false);
  g.write(dir / "single.dat");
  NetworkSession sess((dir / "single.dat").string());
  // The settings name that network's input and output tensors with the ":0" suffix and give its
  // image size.
  SingleFaceEmbeddingSettings s;
  s.input_img_width = 288;
  s.input_img_height = 216;
  s.img_dim_for_Fnet = fnet.rows;
  s.brain_input_normed_112x112_RBG_BXYC_images_fNet = fnet.input + ":0";
  s.normed_embeddings = fnet.output + ":0";
  std::vector<std::pair<std::string, bool>> items;
  const std::string missing = (dir / "none.png").string();
  // The callback receives each message with a shutdown flag; a missing file makes the call return
  // false and sends one line with the flag left false.
  EXPECT_FALSE(generate_embedding_of_single_face_image_fixedInputPSize(
      missing, sess, s,
      [&](const std::string& m, bool shutdown) { items.emplace_back(m, shutdown); },
      EMBBEDING_DECODE_KEY));
  EXPECT_EQ(items,
            (std::vector<std::pair<std::string, bool>>{
                {"Error during reading image " + missing + ".:No such file or directory", false}}));
}

}  // namespace
}  // namespace quorvane
