// The fixed-size cascade and the single-face embedding: the centre square,
// crop placement against a stated size, whole runs over a stand-in graph of
// the detection cascade and a full-face network through OpenCV, and the
// lines of refused files.

#include "enrolment/single_face_embedding.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detection/cascade_stages.h"
#include "enrolment/reference_cascades.h"
#include "enrolment/reference_support.h"
#include "graphs/detection_networks.h"
#include "graphs/embedding_networks.h"
#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

using testing::squares;

TEST(CentreSquareTest, WindowsOfTheShorterSide) {
  struct Case {
    cv::Size image;
    cv::Rect window;
  };
  const Case cases[] = {
      {{640, 480}, {80, 0, 480, 480}},  // columns 80 to 559
      {{641, 480}, {80, 0, 480, 480}},  // 80 cut on the left, 81 on the right
      {{480, 641}, {0, 80, 480, 480}},  // 80 rows cut at the top, 81 at the bottom
      {{300, 300}, {0, 0, 300, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(centre_square(c.image), c.window) << c.image;
}

// Column x of crop k's 48 x 48 tile, before normalisation (a tile of 48 is
// not resized): element [k][x][y][c] of the batch.
double tile_value(const cv::Mat& batch, int k, int x, int y) {
  return batch.at<double>(cv::Vec4i(k, x, y, 0)) / 0.0078125 + 127.5;
}

TEST(CropPlacementTest, StatedSizeDecidesThePaddingNeverThePixelsRead) {
  // Columns numbered by their value, so each tile column shows which image
  // column it holds.
  cv::Mat image(100, 100, CV_8UC3);
  for (int x = 0; x < 100; ++x) image.col(x).setTo(cv::Scalar::all(x + 1));
  const analysis::Boxes box = {{70, 10, 117, 57, 0}};  // 48 wide, past the right edge
  const cv::Mat at_image = detection::crop_batch(image, {100, 100}, box, 48, cv::INTER_AREA);
  for (int x = 0; x <= 30; ++x) EXPECT_DOUBLE_EQ(tile_value(at_image, 0, x, 0), 70 + x) << x;
  for (int x = 31; x < 48; ++x) EXPECT_DOUBLE_EQ(tile_value(at_image, 0, x, 0), 0) << x;
  // A stated size beyond the image: the same tile, nothing read past column 99.
  const cv::Mat beyond = detection::crop_batch(image, {130, 130}, box, 48, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(at_image, beyond, cv::NORM_INF), 0.0);
  // A stated size smaller than the image: the box is cut off where the size ends.
  const cv::Mat within = detection::crop_batch(image, {90, 100}, box, 48, cv::INTER_AREA);
  for (int x = 0; x <= 20; ++x) EXPECT_DOUBLE_EQ(tile_value(within, 0, x, 0), 70 + x) << x;
  EXPECT_DOUBLE_EQ(tile_value(within, 0, 21, 0), 0);
}

TEST(CropPlacementTest, TilesOfNoUsableSizeKeepTheirZeroSlot) {
  const cv::Mat image = squares({100, 100}, {{0, 0, 100, 100}});
  const analysis::Boxes boxes = {
      {-20, -20, -10, -10, 0},  // wholly outside
      {10, 10, 8, 30, 0},       // no columns
      {10, 10, 9, 9, 0},        // neither rows nor columns
      {10, 10, 57, 57, 0},      // inside
  };
  const cv::Mat batch = detection::crop_batch(image, {100, 100}, boxes, 48, cv::INTER_AREA);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(tile_value(batch, k, 5, 5), 0) << k;
  EXPECT_DOUBLE_EQ(tile_value(batch, 3, 5, 5), 255);
}

// A stand-in detection graph of square input, so the file's centre square
// keeps its squares, with a full-face network beside it.
const graphs::DetectionGraphLayout kLayout{216, 216, 48, 0.709, 24, 24};

class SingleFaceTest : public ::testing::Test {
 protected:
  static analysis::GraphSession& session() {
    static const std::unique_ptr<analysis::GraphSession> opened = [] {
      testing::TempDir dir;
      graphs::GraphWriter g = graphs::detection_graph(kLayout);
      graphs::add_embedding_network(g, fnet_, 6100, false);
      g.write(dir / "single.dat");
      return analysis::open_graph_session(dir / "single.dat");
    }();
    return *opened;
  }
  static SingleFaceEmbeddingSettings settings() {
    const auto& layout = kLayout;
    SingleFaceEmbeddingSettings s;
    s.scales_for_pnet_list = detection::pnet_scales(layout.min_facedim, layout.width, layout.height,
                                                    layout.scale_factor);
    s.input_img_width = layout.width;
    s.input_img_height = layout.height;
    s.img_dim_for_Fnet = fnet_.rows;
    s.cascade.brain_input_unormed_RBG_BYXC_uint8_images_pNet = "jy:0";
    s.cascade.brain_input_normed_24x24_RBG_BXYC_images_rNet = "hbtn:0";
    s.cascade.brain_input_normed_48x48_RBG_BXYC_images_oNet = "gbr:0";
    for (std::size_t i = 0; i < s.scales_for_pnet_list.size(); ++i)
      s.cascade.brain_bbox_conf_coor_list_byScales_from_pNet.push_back(
          {"brtb" + std::to_string(i) + ":0", "tvby" + std::to_string(i) + ":0"});
    s.cascade.brain_bbox_conf_coor_from_rNet = {"bsbtet:0", "bbi:0"};
    s.cascade.brain_bbox_conf_coor_landmarks_from_oNet = {"hgba:0", "vhup:0", "hgjqa:0"};
    s.brain_input_normed_112x112_RBG_BXYC_images_fNet = fnet_.input + ":0";
    s.normed_embeddings = fnet_.output + ":0";
    s.total_margin_ratio_when_input_to_fnet = 0.2;
    return s;
  }
  std::string file(const std::string& name, const cv::Mat& image) {
    const auto path = (dir_ / name).string();
    EXPECT_TRUE(cv::imwrite(path, image));
    return path;
  }
  std::optional<std::vector<double>> embed(const std::string& path,
                                           const SingleFaceEmbeddingSettings& s) {
    return generate_embedding_of_single_face_image_fixedInputPSize(path, session(), s, errors_,
                                                                   EMBBEDING_DECODE_KEY);
  }
  static inline const graphs::EmbeddingNetwork fnet_ =
      graphs::embedding_networks()[1];  // heavy full-face
  testing::TempDir dir_;
  runtime::Queue<pipeline::ErrMsgShutdownTrigger> errors_;
};

TEST_F(SingleFaceTest, FixedCascadeFindsTheBrightSquare) {
  const auto s = settings();
  // The face of cell (6, 4) of the second level, whose box is the anchor.
  const double scale = s.scales_for_pnet_list.at(1);
  const cv::Mat image = squares({216, 216}, {testing::face_square(scale, 6, 4)});
  const ReferenceFaces faces = fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
      image, session(), s.scales_for_pnet_list, 216, 216, s.cascade, 0.6, 0.7, 0.7);
  ASSERT_EQ(faces.boxes.size(), 1u);
  EXPECT_TRUE(faces.keypoints.empty());
  const analysis::Box& b = faces.boxes[0];
  EXPECT_NEAR(b.x1, std::trunc(13 / scale), 2);
  EXPECT_NEAR(b.y1, std::trunc(9 / scale), 2);
  EXPECT_NEAR(b.x2, std::trunc(24 / scale), 2);
  EXPECT_NEAR(b.y2, std::trunc(20 / scale), 2);
  EXPECT_GT(b.score, 0.9);
  // Nothing above an unreachable output threshold; no output pairs beyond the scales.
  EXPECT_TRUE(fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
                  image, session(), s.scales_for_pnet_list, 216, 216, s.cascade, 0.6, 0.7, 1.0)
                  .boxes.empty());
  const std::vector<double> too_few(s.scales_for_pnet_list.begin(),
                                    s.scales_for_pnet_list.end() - 1);
  EXPECT_THROW(fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
                   image, session(), too_few, 216, 216, s.cascade, 0.6, 0.7, 0.7),
               std::invalid_argument);
}

TEST_F(SingleFaceTest, EmbedsTheMostCentralFace) {
  const auto s = settings();
  // The file's centre square is resized to 216 x 216 (times 0.4); there the
  // centred face is the smaller one.
  const cv::Rect centred(320, 240, 80, 80), aside(520, 60, 96, 96);
  const auto alone = embed(file("alone.png", squares({720, 540}, {centred})), s);
  const auto both = embed(file("both.png", squares({720, 540}, {centred, aside})), s);
  ASSERT_TRUE(alone);
  ASSERT_TRUE(both);
  EXPECT_EQ(alone->size(), 128u);
  EXPECT_EQ(*alone, *both);
  const auto other = embed(file("other.png", squares({720, 540}, {{200, 100, 140, 140}})), s);
  ASSERT_TRUE(other);
  EXPECT_NE(*alone, *other);
  EXPECT_FALSE(embed(file("dark.png", squares({720, 540}, {})), s));
  EXPECT_TRUE(errors_.take_all().empty());
}

TEST_F(SingleFaceTest, RefusedFilesGoToTheErrorQueueUntriggered) {
  auto s = settings();
  cv::Mat grey;
  cv::cvtColor(squares({720, 540}, {{320, 240, 80, 80}}), grey, cv::COLOR_BGR2GRAY);
  const std::string grey_file = file("grey.png", grey);
  const std::string missing = (dir_ / "missing.jpg").string();
  EXPECT_FALSE(embed(grey_file, s));
  EXPECT_FALSE(embed(missing, s));
  const auto items = errors_.take_all();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].err_msg, "Error during reading image " + grey_file + " as it is not 24bits:");
  EXPECT_EQ(items[1].err_msg,
            "Error during reading image " + missing + ".:No such file or directory");
  EXPECT_FALSE(items[0].shutdown);
  EXPECT_FALSE(items[1].shutdown);
  s.include_BW_images = true;
  EXPECT_TRUE(embed(grey_file, s));
  EXPECT_TRUE(errors_.take_all().empty());
}

}  // namespace
}  // namespace quorvane::enrolment
