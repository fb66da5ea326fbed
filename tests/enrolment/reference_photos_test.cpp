// The reference utilities on the converted real networks and two real face
// photos: each photo's variants embed nearer to their own photo than to the
// other person's, and the fixed-size cascade finds each photo's one face.
// Skipped, saying why, until scripts/setup has run.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/embedding_distance.h"
#include "enrolment/reference_cascades.h"
#include "enrolment/reference_embedding.h"
#include "enrolment/reference_support.h"
#include "networks/default_networks.h"
#include "support/face_data.h"
#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

// Writes the R, G, B photo as a PNG file and embeds its most central face.
std::vector<double> embed(analysis::GraphSession& sess, const cv::Mat& rgb,
                          const std::filesystem::path& file) {
  // OpenCV writes files in B, G, R order, so the R, G, B photo is converted first.
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  EXPECT_TRUE(cv::imwrite(file.string(), bgr));
  auto s = testing::combined_settings();
  s.min_face_size = 112;  // the combined model dictionary's smallest face
  runtime::Queue<std::string> info;
  // Lines from the call go to info; a usable photo posts none.
  const ReferenceFaceData d = generate_embedding_of_most_centered_face_image_flexibleInputPSize(
      file.string(), sess, s, info, EMBBEDING_DECODE_KEY);
  EXPECT_TRUE(info.take_all().empty());
  EXPECT_TRUE(d.found()) << file;
  // A missing embedding becomes 128 zeros so the caller's comparisons still run; the found check
  // above has already failed the test.
  return d.heavy_fnet_embedding.value_or(std::vector<double>(128, 0.0));
}

TEST(ReferencePhotosTest, VariantsLieNearerTheirOwnPhoto) {
  const auto graph = testing::converted_graph("pmef.dat");
  const cv::Mat astronaut = testing::read_face_photo("astronaut.png");
  const cv::Mat hopper = testing::read_face_photo("grace_hopper.jpg");
  // The test is skipped, not failed, when the converted graph or either photo is absent.
  if (!graph || astronaut.empty() || hopper.empty()) GTEST_SKIP() << testing::run_setup_first;
  const auto sess = analysis::open_graph_session(*graph);
  testing::TempDir dir;
  // Each photo's own embedding, 0 for the astronaut and 1 for Hopper, against which its variants
  // are measured.
  const std::vector<double> own[2] = {embed(*sess, astronaut, dir / "a.png"),
                                      embed(*sess, hopper, dir / "h.png")};
  const cv::Mat photos[2] = {astronaut, hopper};
  for (int p = 0; p < 2; ++p)
    for (std::size_t v = 0; v < testing::same_person_variants().size(); ++v) {
      // Each variant is written under its own name in the temporary directory and embedded like
      // the photos.
      const auto variant =
          embed(*sess, testing::photo_variant(photos[p], testing::same_person_variants()[v]),
                dir / ("variant" + std::to_string(p) + "_" + std::to_string(v) + ".png"));
      // own[1 - p] is the other photo's embedding: each variant must lie nearer its own photo by
      // cosine distance.
      EXPECT_LT(analysis::cosine_distance(variant, own[p]),
                analysis::cosine_distance(variant, own[1 - p]))
          << "photo " << p << " variant " << v;
    }
}

TEST(ReferencePhotosTest, FixedSizeCascadeFindsEachPhotosFace) {
  const auto graph = testing::converted_graph("mpm.dat");
  if (!graph || testing::read_face_photo("astronaut.png").empty())
    GTEST_SKIP() << testing::run_setup_first;
  const auto sess = analysis::open_graph_session(*graph);
  // The network's fixed input size; pyramid_scales gives the scales for it, and each scale gets
  // its own pair of level output tensors.
  const auto size = networks::mono_detection;
  const std::vector<double> scales = networks::pyramid_scales(size);
  FixedCascadeTensors t;
  t.brain_input_unormed_RBG_BYXC_uint8_images_pNet = "jy:0";
  t.brain_input_normed_24x24_RBG_BXYC_images_rNet = "hbtn:0";
  t.brain_input_normed_48x48_RBG_BXYC_images_oNet = "gbr:0";
  // One box and one confidence tensor name per scale, numbered by the scale's index.
  for (std::size_t i = 0; i < scales.size(); ++i)
    t.brain_bbox_conf_coor_list_byScales_from_pNet.push_back(
        {"brtb" + std::to_string(i) + ":0", "tvby" + std::to_string(i) + ":0"});
  t.brain_bbox_conf_coor_from_rNet = {"bsbtet:0", "bbi:0"};
  // The output network's three tensors: box, confidence and landmarks.
  t.brain_bbox_conf_coor_landmarks_from_oNet = {"hgba:0", "vhup:0", "hgjqa:0"};
  for (const char* name : {"astronaut.png", "grace_hopper.jpg"}) {
    // Each photo is brought to the network's fixed width and height before the cascade.
    const cv::Mat image = testing::framed(testing::read_face_photo(name), size.width, size.height);
    // The same three stage thresholds as the flexible-size tests.
    const ReferenceFaces faces = fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
        image, *sess, scales, size.width, size.height, t, 0.6, 0.7, 0.7);
    ASSERT_EQ(faces.boxes.size(), 1u) << name;
    // The single face must score above 0.95 and be more than 20 pixels wide.
    EXPECT_GT(faces.boxes[0].score, 0.95) << name;
    EXPECT_GT(faces.boxes[0].x2 - faces.boxes[0].x1, 20) << name;
  }
}

}  // namespace
}  // namespace quorvane::enrolment
