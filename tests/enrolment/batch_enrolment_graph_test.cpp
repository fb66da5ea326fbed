// The batch enrolment on the stand-in combined graph through OpenCV: the
// check of the twenty tensor names, whole batches through the real per-image
// embedder, and the host's entry with the device key and the library's own
// dictionaries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/embedding_distance.h"
#include "crypto/secure_file.h"
#include "detection/cascade_stages.h"
#include "enrolment/batch_enrolment.h"
#include "enrolment/centred_face_embedder.h"
#include "enrolment/reference_support.h"
#include "pipeline/model_dictionaries.h"
#include "quorvane/batch_enrolment.h"
#include "support/face_data.h"
#include "support/test_paths.h"

namespace quorvane::enrolment {
namespace {

namespace fs = std::filesystem;
using testing::squares;

// An image of `width` x `height` with one face the stand-in cascade finds
// when it searches from `min_face` pixels: a bright square.
cv::Mat one_face_image(int min_face, int width, int height) {
  // The face square is sized from the second scale (index 1) that pnet_scales returns for this
  // search size and image. at throws std::out_of_range if fewer than two scales come back.
  const double scale = detection::pnet_scales(min_face, width, height, 0.709).at(1);
  return squares({width, height}, {testing::face_square(scale, 6, 4)});
}

// Starts from the library's default settings for the folder and points jpjea at the combined graph
// file. Each test can then change or erase single entries in its own copy.
runtime::Value startup_dictionary(const fs::path& folder) {
  runtime::Value d = pipeline::make_model_dictionaries(folder.string()).DEC_g_PROMEF_settings_dict;
  d["jpjea"] = testing::combined_graph_file().string();
  return d;
}

TEST(EnrolmentModel, BindsExactlyWhenTheGraphHoldsEveryName) {
  testing::TempDir dir;
  const auto open = [](const fs::path& file) { return analysis::open_graph_session(file); };
  // With the untouched settings the model reports 112 and these three oNet names, and open finds
  // every name it needs in the graph.
  EnrolmentModel model(startup_dictionary(dir.path()));
  EXPECT_EQ(model.const_pnet_min_face_dim(), 112);
  EXPECT_EQ(model.tensors().ref_brain_bbox_conf_coor_landmarks_from_oNet,
            (std::array<std::string, 3>{"tin:0", "jkje:0", "htub:0"}));
  EXPECT_NO_THROW(model.open(open));
  EXPECT_TRUE(model.is_open());

  // A value that already carries the output suffix gets it twice.
  runtime::Value suffixed = startup_dictionary(dir.path());
  suffixed["qdoie"] = "vyue:0";
  EnrolmentModel twice(suffixed);
  try {
    // open must throw GraphError whose text holds the doubled name. Reaching the next line means
    // it opened, which is a failure.
    twice.open(open);
    ADD_FAILURE() << "opened with a name the graph lacks";
  } catch (const analysis::GraphError& e) {
    EXPECT_NE(std::string(e.what()).find("vyue:0:0"), std::string::npos) << e.what();
  }
  // A failed open leaves the model closed.
  EXPECT_FALSE(twice.is_open());

  runtime::Value missing_file = startup_dictionary(dir.path());
  // This path is in the empty temporary folder, so no file exists there and open, not the
  // constructor, throws GraphError.
  missing_file["jpjea"] = (dir / "pmef.dat").string();
  EXPECT_THROW(EnrolmentModel(missing_file).open(open), analysis::GraphError);
  runtime::Value no_key = startup_dictionary(dir.path());
  no_key.erase("yoszn");
  // Without yoszn the constructor itself throws std::invalid_argument, before any graph is opened.
  EXPECT_THROW(EnrolmentModel{no_key}, std::invalid_argument);
}

class GraphBatch : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder whose only ID folder is faceids/a. yoszn is set to 40,
  // the same 40 given to one_face_image in the test below.
  GraphBatch() {
    fs::create_directories(root / "a");
    dictionary["yoszn"] = 40;
  }

  // Runs the batch enrolment with the real per-image embedder from most_centred_face_embedder.
  // Rejected images are moved, and samples are 168 pixels square. The embedder lambda captures
  // dictionary, settings and q_info_msg by reference, so it must not outlive this call.
  std::optional<NewIds> enrol() {
    const auto& m = models;
    // Each statistics dictionary is converted from its runtime::Value into an
    // analysis::StatisticsDict before it is passed in.
    const auto stats = [](const runtime::Value& v) { return v.get<analysis::StatisticsDict>(); };
    const auto inter_mean = stats(m.DEC_g_model_inter_mean_dict),
               inter_stdev = stats(m.DEC_g_model_inter_stdev_dict),
               intra_mean = stats(m.DEC_g_model_intra_mean_dict),
               intra_stdev = stats(m.DEC_g_model_intra_stdev_dict);
    ReferenceEmbeddingSettings settings;
    settings.sample_image_img_dim = 168;
    return get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(
        {.brain_version_str = "v1",
         .faceids_images_root_folder_pathname = root.string(),
         .cached_img_files_hashs_file_pathname = (dir / "cache.dat").string(),
         .need_to_move_rejected_face_images = true,
         .q_info_msg = q_info_msg,
         .AES_CBC_PKCS7 = cipher,
         .password_bytes = key,
         .device_IV_bytes = iv,
         .mode_value = mode,
         .DEC_g_PROMEF_settings_dict = dictionary,
         .same_id_minimum_conf_percentage = 95,
         .g_model_inter_mean_dict = inter_mean,
         .g_model_inter_stdev_dict = inter_stdev,
         .g_model_intra_mean_dict = intra_mean,
         .g_model_intra_stdev_dict = intra_stdev,
         .open_graph = [](const fs::path& file) { return analysis::open_graph_session(file); },
         .make_embedder =
             [&](const EnrolmentModel& model) {
               return most_centred_face_embedder(model, dictionary, settings, q_info_msg,
                                                 EMBBEDING_DECODE_KEY);
             }});
  }

  testing::TempDir dir;
  const fs::path root = dir / "faceids";
  pipeline::ModelDictionaries models = pipeline::make_model_dictionaries(dir.path().string());
  runtime::Value dictionary = startup_dictionary(dir.path());
  runtime::Queue<std::string> q_info_msg;
  const crypto::cAES_CBC_PKCS7 cipher;
  // Fixed key and IV bytes. Every read of the cache must pass these same bytes together with the
  // same cipher.
  const crypto::Bytes key = crypto::Bytes(32, 9);
  const crypto::Bytes iv = crypto::Bytes(16, 4);
  // The mode cell starts in the operation mode. The library may change it on errors.
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
};

TEST_F(GraphBatch, UnusableFilesAreSetAsideAndTheGoodOnesEnrolTheId) {
  // The face is drawn for a 40-pixel search on a 200 x 150 image, matching the fixture's yoszn of
  // 40.
  ASSERT_TRUE(cv::imwrite((root / "a" / "face.png").string(), one_face_image(40, 200, 150)));
  // No squares are drawn, so the image decodes but holds no face.
  ASSERT_TRUE(cv::imwrite((root / "a" / "dark.png").string(), squares({200, 150}, {})));
  std::ofstream(root / "a" / "broken.jpg", std::ios::binary) << "not an image";
  // A directory named like an image must be set aside along with the files.
  fs::create_directory(root / "a" / "old.bmp");  // a folder with an image's name

  const auto result = enrol();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  const EnrolmentRecord& record = result->front().second;
  // 168 comes from settings.sample_image_img_dim in enrol.
  EXPECT_EQ(record.best_image_BGR_uint8.size(), cv::Size(168, 168));
  EXPECT_EQ(record.best_image_BGR_uint8.type(), CV_8UC3);
  for (const auto* row :
       {&record.best_image_heavy_enet_embedding, &record.best_image_heavy_fnet_embedding,
        &record.best_image_lite_enet_embedding, &record.best_image_lite_fnet_embedding})
    EXPECT_EQ(row->size(), 128u);

  // dark.png, broken.jpg and old.bmp all end up in this subfolder of the ID's folder. face.png
  // stays where it was.
  const fs::path failed = root / "a" / "failed_to_detect_proper_face_images";
  for (const char* name : {"dark.png", "broken.jpg", "old.bmp"})
    EXPECT_TRUE(fs::exists(failed / name)) << name;
  EXPECT_TRUE(fs::exists(root / "a" / "face.png"));
  std::vector<std::string> lines;
  while (auto line = q_info_msg.try_take()) lines.push_back(*line);
  // Exactly two reading errors are expected. dark.png was written by imwrite and decodes, so the
  // two errors fit broken.jpg and the folder old.bmp.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("Error during reading image ", 0) == 0;
                          }),
            2)
      << ::testing::PrintToString(lines);
  // The count line comes after every per-image line.
  EXPECT_EQ(lines.back(), "Number of new ids generated: 1");
  // The first call stored a's image list in the cache, so nothing has changed and the second call
  // returns nullopt.
  EXPECT_EQ(enrol(), std::nullopt);
}

// The host's entry: its dictionaries name pmef.dat in the module folder and
// search from 112-pixel faces; its cache is under this machine's device key.
TEST(BatchEnrolmentEntry, EnrolsWithTheLibrarysOwnSettings) {
  testing::TempDir dir;
  // The ID folder's name, A17, becomes the enrolled id.
  fs::create_directories(dir / "faceids" / "A17");
  ASSERT_TRUE(
      cv::imwrite((dir / "faceids" / "A17" / "front.png").string(), one_face_image(112, 400, 300)));
  const BatchEnrolmentRequest request{
      .brain_version_str = "v1",
      .faceids_images_root_folder_pathname = (dir / "faceids").string(),
      .cached_img_files_hashs_file_pathname = (dir / "cache.dat").string()};
  HostSetup setup;
  // The library looks for pmef.dat in module_folder, which is the temporary folder here.
  setup.module_folder = dir.path().string();

  // pmef.dat is not there yet. The result carries an error naming it, holds no ids, and the cache
  // file is not created.
  const BatchEnrolment missing_graph =
      get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(request, setup);
  EXPECT_NE(missing_graph.error.find("pmef.dat"), std::string::npos) << missing_graph.error;
  EXPECT_TRUE(missing_graph.new_ids.empty());
  EXPECT_FALSE(fs::exists(dir / "cache.dat"));

  // Once the combined graph is copied in as pmef.dat, the same request succeeds.
  fs::copy_file(testing::combined_graph_file(), dir / "pmef.dat");
  const BatchEnrolment first =
      get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(request, setup);
  EXPECT_EQ(first.error, "");
  ASSERT_EQ(first.new_ids.size(), 1u) << ::testing::PrintToString(first.info_lines);
  const EnrolledFaceId& face = first.new_ids.front();
  EXPECT_EQ(face.id, "A17");
  EXPECT_EQ(face.sample_width, 168);
  EXPECT_EQ(face.sample_height, 168);
  // The best image comes back as flat bytes: 168 * 168 * 3 = 84672.
  EXPECT_EQ(face.best_image_BGR_uint8.size(), 168u * 168u * 3u);
  EXPECT_EQ(face.best_image_heavy_fnet_embedding.size(), 128u);
  // A successful run reports only the count line, with no per-image lines.
  EXPECT_EQ(first.info_lines, std::vector<std::string>{"Number of new ids generated: 1"});
  // The cache file is written only on the successful call.
  EXPECT_TRUE(fs::exists(dir / "cache.dat"));

  // The cache now matches A17's folder, so no id is enrolled and the text changes to "No new ids
  // generated.".
  const BatchEnrolment second =
      get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(request, setup);
  EXPECT_TRUE(second.new_ids.empty());
  EXPECT_EQ(second.info_lines, std::vector<std::string>{"No new ids generated."});
}

}  // namespace
}  // namespace quorvane::enrolment

namespace quorvane::enrolment {
namespace {

// Through the converted real networks: one folder of variants per photo, each
// enrolled as its own ID, its best image nearer its own photo than the other.
// Skipped, saying why, until scripts/setup has run.
TEST(BatchEnrolmentPhotos, EachPhotosVariantsEnrolItsOwnId) {
  // converted_graph yields an empty optional, and read_face_photo an empty Mat, when the setup has
  // not produced the files. Both are checked before any folder is made.
  const auto graph = testing::converted_graph("pmef.dat");
  const cv::Mat photos[2] = {testing::read_face_photo("astronaut.png"),
                             testing::read_face_photo("grace_hopper.jpg")};
  if (!graph || photos[0].empty() || photos[1].empty()) GTEST_SKIP() << testing::run_setup_first;
  testing::TempDir dir;
  const char* ids[2] = {"astronaut", "hopper"};
  for (int p = 0; p < 2; ++p) {
    fs::create_directories(dir / "faceids" / ids[p]);
    // The original photo is written first, as 0.png, followed by each of the same-person variants.
    std::vector<cv::Mat> images = {photos[p]};
    for (const auto& variant : testing::same_person_variants())
      images.push_back(testing::photo_variant(photos[p], variant));
    for (std::size_t i = 0; i < images.size(); ++i) {
      cv::Mat bgr;
      // The photos are held in RGB order, while imwrite expects BGR, so each image is converted
      // before writing.
      cv::cvtColor(images[i], bgr, cv::COLOR_RGB2BGR);
      ASSERT_TRUE(
          cv::imwrite((dir / "faceids" / ids[p] / (std::to_string(i) + ".png")).string(), bgr));
    }
  }
  HostSetup setup;
  // The module folder is the converted graph's own folder, so pmef.dat is found there.
  setup.module_folder = graph->parent_path().string();
  const BatchEnrolment result =
      get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(
          {.brain_version_str = "v1",
           .faceids_images_root_folder_pathname = (dir / "faceids").string(),
           .cached_img_files_hashs_file_pathname = (dir / "cache.dat").string()},
          setup);
  EXPECT_EQ(result.error, "");
  // Exactly two ids must come back; the info lines are printed if not.
  ASSERT_EQ(result.new_ids.size(), 2u) << ::testing::PrintToString(result.info_lines);
  for (int p = 0; p < 2; ++p) {
    const auto own = std::find_if(result.new_ids.begin(), result.new_ids.end(),
                                  [&](const EnrolledFaceId& f) { return f.id == ids[p]; });
    const auto other = std::find_if(result.new_ids.begin(), result.new_ids.end(),
                                    [&](const EnrolledFaceId& f) { return f.id == ids[1 - p]; });
    ASSERT_NE(own, result.new_ids.end());
    // The heavy fnet embeddings of the two ids' best images must be more than 0.5 apart in cosine
    // distance.
    EXPECT_GT(analysis::cosine_distance(own->best_image_heavy_fnet_embedding,
                                        other->best_image_heavy_fnet_embedding),
              0.5)
        << ids[p];
    // No variant of either photo was set aside as a different person.
    EXPECT_FALSE(fs::exists(dir / "faceids" / ids[p] / "different_person")) << ids[p];
  }
}

}  // namespace
}  // namespace quorvane::enrolment
