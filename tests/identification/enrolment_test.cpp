// Enrolment through ID-creation packets as the embedding worker sends them:
// gathering per face ID, the per-image checks, the different-person filter,
// the chosen image's rows and sample in the store, the saved files and the
// rejected images moved beside the good ones.

#include "identification/enrolment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "crypto/secure_file.h"
#include "identification/identification_worker.h"
#include "identification/known_id_store.h"
#include "identification/rig.h"
#include "imaging/jpeg.h"
#include "support/text_files.h"

namespace quorvane::identification {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::at_angle;

// A frontal face in a 640 x 480 picture: box (200, 150)-(350, 300), eyes
// level, nose at the box centre.
struct EnrolFace {
  pipeline::BoxRow box{200, 150, 350, 300, 0.99};
  pipeline::LandmarkRow landmarks{250, 300, 275, 255, 295, 200, 200, 225, 260, 260};
  int mouth = 1;
  double degrees = 0;  // direction of the heavy full-face row
};

pipeline::Bytes display_jpeg() {
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::rectangle(picture, {200, 150, 150, 150}, cv::Scalar(200, 100, 50), cv::FILLED);
  return imaging::encode_image_to_jpeg_np(picture, 95);
}

pipeline::EmbeddingPacket packet(const std::string& id, int count, const fs::path& path,
                                 std::optional<EnrolFace> face = EnrolFace{}) {
  pipeline::EmbeddingPacket p;
  auto& d = p.detection;
  d.this_imgType = eImageType_LOCAL_ID;
  d.this_ref_id_str = id;
  d.this_id_no_of_images = count;
  d.this_image_hash = id + path.filename().string() + "1.5";
  d.this_image_file_pathname = path.string();
  d.this_large_RBG_img_bytes = display_jpeg();
  d.this_large_RBG_img_shape = {480, 640, 3};
  if (face) {
    p.heavy_enet_embeddings_for_ver_and_id_image_type_list = {at_angle(face->degrees, 2)};
    p.heavy_fnet_embeddings_for_ver_and_id_image_type_list = {at_angle(face->degrees)};
    p.lite_enet_embeddings_for_ver_and_id_image_type_list = {at_angle(face->degrees, 3)};
    p.lite_fnet_embeddings_for_ver_and_id_image_type_list = {at_angle(face->degrees, 4)};
    d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf = {face->box};
    d.this_sample_large_abs_landmarks = {face->landmarks};
    d.mouth_detection_int_list = {face->mouth};
    d.num_bbox_right_b4_EF_net_this_sample = 1;
  }
  return p;
}

class Enrol : public ::testing::Test {
 protected:
  Enrol() { state = start_identification_worker(rig.steps()); }

  fs::path file(const std::string& id, const std::string& name) {
    fs::create_directories(rig.faceids / id);
    const fs::path path = rig.faceids / id / name;
    std::ofstream(path) << name;
    return path;
  }
  void take(const pipeline::EmbeddingPacket& p) {
    take_id_creation_packet(rig.steps().enrolment, rig.steps().store_files, state, p);
  }
  std::vector<double> stored_row(const std::optional<cv::Mat>& m, int r) {
    return analysis::embedding_row(*m, r);
  }

  quorvane::testing::Rig rig;
  WorkerState state;
};

TEST_F(Enrol, OneImageIsEnrolledInTheSamePass) {
  const fs::path a = file("anna", "a.png");
  take(packet("anna", 1, a));
  const KnownIdStore& store = state.store;
  ASSERT_EQ(store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_EQ(store.my_known_heavy_fnet_embeddingNP->rows, 1);
  EXPECT_EQ(stored_row(store.my_known_heavy_fnet_embeddingNP, 0), at_angle(0));
  EXPECT_EQ(stored_row(store.my_known_lite_fnet_embeddingNP, 0), at_angle(0, 4));
  ASSERT_EQ(store.my_known_sample_BGRimage_np_list.size(), 1u);
  const cv::Mat& sample = store.my_known_sample_BGRimage_np_list[0];
  EXPECT_EQ(sample.size(), cv::Size(168, 168));
  EXPECT_EQ(sample.type(), CV_8UC3);
  // The face's colour keeps the display image's channel order.
  const cv::Vec3b centre = sample.at<cv::Vec3b>(84, 84);
  EXPECT_NEAR(centre[0], 200, 6);
  EXPECT_NEAR(centre[2], 50, 6);
  EXPECT_EQ(store.cached_img_file_hash_list_dict.at("anna"),
            std::vector<std::string>{"annaa.png1.5"});
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{"1 good images for id anna identified.",
                                                   "New data for id anna saved."}));
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_TRUE(fs::exists(a));

  WorkerState again = start_identification_worker(rig.steps());
  EXPECT_EQ(again.store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_EQ(again.store.cached_img_file_hash_list_dict, store.cached_img_file_hash_list_dict);
}

TEST_F(Enrol, AnIdWaitsForAllItsImagesAndInterleavedIdsGatherApart) {
  take(packet("anna", 3, file("anna", "a.png")));
  take(packet("ben", 2, file("ben", "a.png"), EnrolFace{.degrees = 60}));
  take(packet("anna", 3, file("anna", "b.png"), EnrolFace{.degrees = 5}));
  EXPECT_TRUE(state.store.my_known_id_list.empty());
  EXPECT_EQ(state.temp_receiving_faceId_to_embeddingData_list_dict.size(), 2u);
  take(packet("ben", 2, file("ben", "b.png"), EnrolFace{.degrees = 62}));
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"ben"});
  take(packet("anna", 3, file("anna", "c.png"), EnrolFace{.degrees = 10}));
  EXPECT_EQ(state.store.my_known_id_list, (std::vector<std::string>{"ben", "anna"}));
  EXPECT_EQ(state.store.my_known_heavy_enet_embeddingNP->rows, 2);
  // The new ID's row is the last, in step with its entry of the ID list.
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 1), at_angle(5));
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
}

TEST_F(Enrol, TheMostTypicalGoodImageGivesTheRows) {
  // Distances A-B 0.015, A-C 0.094, B-C 0.034: B has the smallest sum.
  take(packet("anna", 3, file("anna", "a.png"), EnrolFace{.degrees = 0}));
  take(packet("anna", 3, file("anna", "b.png"), EnrolFace{.degrees = 10}));
  take(packet("anna", 3, file("anna", "c.png"), EnrolFace{.degrees = 25}));
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 0), at_angle(10));
  EXPECT_EQ(stored_row(state.store.my_known_heavy_enet_embeddingNP, 0), at_angle(10, 2));
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at("anna").size(), 3u);
}

TEST_F(Enrol, DroppedImagesAreReportedAndMovedIntoRejected) {
  EnrolFace covered;
  covered.mouth = 0;
  EnrolFace looking_up;
  looking_up.landmarks[7] = 190;  // nose well above the box centre
  const fs::path a = file("anna", "a.png"), b = file("anna", "b.png"), c = file("anna", "c.png"),
                 d = file("anna", "d.png"), e = file("anna", "e.png");
  take(packet("anna", 5, a));
  take(packet("anna", 5, b, std::nullopt));
  take(packet("anna", 5, c, covered));
  take(packet("anna", 5, d, looking_up));
  take(packet("anna", 5, e, EnrolFace{.degrees = 5}));
  const std::vector<std::string> expected = {
      "No face detected in image " + b.string() + ".",
      "Face partially covered in image " + c.string() + ".",
      "Face not facing front or tilted in image " + d.string() + ".",
      "2 good images for id anna identified.",
      "New data for id anna saved.",
      "Removed rejected image " + b.string() + ".",
      "Removed rejected image " + c.string() + ".",
      "Removed rejected image " + d.string() + "."};
  EXPECT_EQ(rig.lines(), expected);
  for (const auto& moved : {b, c, d}) {
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_TRUE(fs::exists(rig.faceids / "anna" / "rejected" / moved.filename()));
  }
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(e));
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at("anna"),
            (std::vector<std::string>{"annaa.png1.5", "annae.png1.5"}));
}

// An image back without faces and without images, yet examined (no face
// was found in it): its face ID completes with the images it has.
TEST_F(Enrol, AnImageBackWithoutFacesOrImagesCompletesItsId) {
  const fs::path a = file("anna", "a.png"), b = file("anna", "b.png");
  take(packet("anna", 2, a));
  pipeline::EmbeddingPacket faceless = packet("anna", 2, b, std::nullopt);
  faceless.detection.this_large_RBG_img_bytes.clear();
  faceless.detection.this_large_RBG_img_shape = {};
  take(faceless);
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{"No face detected in image " + b.string() + ".",
                                                   "1 good images for id anna identified.",
                                                   "New data for id anna saved.",
                                                   "Removed rejected image " + b.string() + "."}));
}

// How the lines of a face ID with images that could not be examined end.
const std::string waits_for_them =
    "; it waits for them: they are tried again at each start until they can be examined or "
    "are taken out of its folder.";

// An image that detection could not examine, as detection sends it then:
// without faces and without images.
pipeline::EmbeddingPacket unexamined(const std::string& id, int count, const fs::path& path) {
  pipeline::EmbeddingPacket p = packet(id, count, path, std::nullopt);
  p.detection.this_large_RBG_img_bytes.clear();
  p.detection.this_large_RBG_img_shape = {};
  p.detection.not_examined.emplace("the cascade failed");
  return p;
}

TEST_F(Enrol, ANewIdNoneOfWhoseImagesWasExaminedIsNotSaved) {
  const fs::path a = file("anna", "a.png"), b = file("anna", "b.png");
  take(unexamined("anna", 2, a));
  take(unexamined("anna", 2, b));
  EXPECT_EQ(rig.lines(),
            std::vector<std::string>{
                "Id anna not enrolled: none of its 2 images could be examined" + waits_for_them});
  EXPECT_TRUE(state.store.my_known_id_list.empty());
  EXPECT_FALSE(state.store.cached_img_file_hash_list_dict.contains("anna"));
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_FALSE(fs::exists(rig.dir / "data.dat"));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(rig.faceids / "anna" / "rejected"));
}

// A new face ID with an image that could not be examined is not stored; its
// images judged on their own are moved, the others stay where they are and
// out of the identity list, so the next start sends them all again.
TEST_F(Enrol, ANewIdWithAnUnexaminedImageIsNotStoredAndMovesOnlyImagesJudgedOnTheirOwn) {
  EnrolFace covered;
  covered.mouth = 0;
  EnrolFace turned;
  turned.landmarks[2] = 240;  // nose beyond the left eye
  const fs::path a = file("anna", "a.png"), b = file("anna", "b.png"), c = file("anna", "c.png"),
                 d = file("anna", "d.png"), e = file("anna", "e.png");
  take(packet("anna", 5, a));
  take(unexamined("anna", 5, b));
  take(packet("anna", 5, c, std::nullopt));
  take(packet("anna", 5, d, covered));
  take(packet("anna", 5, e, turned));
  EXPECT_EQ(rig.lines(),
            (std::vector<std::string>{
                "Id anna not enrolled: 1 of its 5 images could not be examined" + waits_for_them,
                "No face detected in image " + c.string() + ".",
                "Face partially covered in image " + d.string() + ".",
                "Face not facing front or tilted in image " + e.string() + ".",
                "Removed rejected image " + c.string() + ".",
                "Removed rejected image " + d.string() + ".",
                "Removed rejected image " + e.string() + "."}));
  EXPECT_TRUE(state.store.my_known_id_list.empty());
  EXPECT_FALSE(state.store.cached_img_file_hash_list_dict.contains("anna"));
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_FALSE(fs::exists(rig.dir / "data.dat"));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  for (const char* moved : {"c.png", "d.png", "e.png"})
    EXPECT_TRUE(fs::exists(rig.faceids / "anna" / "rejected" / moved)) << moved;
  EXPECT_FALSE(fs::exists(rig.faceids / "anna" / "rejected" / "b.png"));
}

// While a picture of a new face ID could not be examined, the face ID is not
// stored and its pictures are not judged against each other, even where the
// examined ones alone would give another person's face. The next start
// examines them all: the other person's pictures are moved and the owner's
// face is stored.
TEST_F(Enrol, ANewIdWithAnUnexaminedImageIsStoredOnlyOnceAllAreExamined) {
  struct Case {
    const char* id;
    std::vector<double> examined;  // each picture's direction; 80 and over is another person's
    int unexamined;                // the owner's, examined at the next start
  };
  const Case cases[] = {
      {"pair", {0, 80}, 1},
      {"trio", {0, 5, 80}, 1},
      {"other", {80}, 2},          // examined alone, the other person would be stored
      {"others", {0, 80, 82}, 2},  // the vote among the examined would keep the other person
  };
  const fs::path data = rig.dir / "data.dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string id = c.id;
    const int count = static_cast<int>(c.examined.size()) + c.unexamined;
    std::vector<fs::path> paths;
    std::vector<double> directions = c.examined;
    for (std::size_t i = 0; i < c.examined.size(); ++i) {
      paths.push_back(file(id, std::string(1, static_cast<char>('a' + i)) + ".png"));
      take(packet(id, count, paths.back(), EnrolFace{.degrees = c.examined[i]}));
    }
    const std::string stored_before = fs::exists(data) ? quorvane::testing::file_text(data) : "";
    for (int i = 0; i < c.unexamined; ++i) {
      paths.push_back(file(id, "z" + std::to_string(i) + ".png"));
      directions.push_back(2.0 * (i + 1));
      take(unexamined(id, count, paths.back()));
    }
    EXPECT_EQ(rig.lines(),
              std::vector<std::string>{
                  "Id " + id + " not enrolled: " + std::to_string(c.unexamined) + " of its " +
                  std::to_string(count) + " images could not be examined" + waits_for_them});
    for (const fs::path& path : paths) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(rig.faceids / id / "rejected"));
    EXPECT_TRUE((fs::exists(data) ? quorvane::testing::file_text(data) : "") == stored_before)
        << "data.dat was written";
    const WorkerState again = start_identification_worker(rig.steps());
    rig.lines();  // the restart's own survey of the folder
    for (const KnownIdStore* store :
         std::initializer_list<const KnownIdStore*>{&state.store, &again.store}) {
      const auto& ids = store->my_known_id_list;
      EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end());
      EXPECT_FALSE(store->cached_img_file_hash_list_dict.contains(id));
    }

    // All examined at the next start, in the same order.
    for (std::size_t i = 0; i < paths.size(); ++i)
      take(packet(id, count, paths[i], EnrolFace{.degrees = directions[i]}));
    std::vector<std::string> told, moved;
    for (std::size_t i = paths.size(); i-- > 0;)  // the vote tells the last image first
      if (directions[i] >= 80)
        told.push_back("Face of different person detected in image " + paths[i].string() + ".");
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (directions[i] >= 80) moved.push_back("Removed rejected image " + paths[i].string() + ".");
    const auto owner = static_cast<int>(paths.size() - moved.size());
    std::vector<std::string> expected = told;
    expected.push_back(std::to_string(owner) + " good images for id " + id + " identified.");
    expected.push_back("New data for id " + id + " saved.");
    expected.insert(expected.end(), moved.begin(), moved.end());
    EXPECT_EQ(rig.lines(), expected);
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(fs::exists(rig.faceids / id / "rejected" / paths[i].filename()),
                directions[i] >= 80)
          << paths[i];
    const auto& ids = state.store.my_known_id_list;
    const auto row = std::find(ids.begin(), ids.end(), id) - ids.begin();
    ASSERT_LT(row, static_cast<std::ptrdiff_t>(ids.size()));
    // The stored face is the owner's: within 10 degrees of the direction 0.
    EXPECT_GT(stored_row(state.store.my_known_heavy_fnet_embeddingNP, static_cast<int>(row))[0],
              std::cos(10 * std::numbers::pi / 180));
    EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at(id).size(),
              static_cast<std::size_t>(owner));
  }
}

// A stored face ID is not enrolled anew from fewer images because detection
// failed on some of its own: it keeps its rows, sample and identity list,
// and nothing of the round is judged or moved.
TEST_F(Enrol, AStoredIdWithAnUnexaminedImageIsKeptAsItIs) {
  take(packet("anna", 2, file("anna", "a.png")));
  take(packet("anna", 2, file("anna", "b.png"), EnrolFace{.degrees = 5}));
  rig.lines();
  const std::string data = quorvane::testing::file_text(rig.dir / "data.dat");
  const std::string cache = quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat");
  const std::vector<std::string> hashes = state.store.cached_img_file_hash_list_dict.at("anna");
  const std::vector<double> row = stored_row(state.store.my_known_heavy_fnet_embeddingNP, 0);

  const fs::path a = rig.faceids / "anna" / "a.png", b = rig.faceids / "anna" / "b.png",
                 c = file("anna", "c.png");
  take(packet("anna", 3, a, EnrolFace{.degrees = 80}));  // would be another person
  take(unexamined("anna", 3, c));
  take(packet("anna", 3, b, std::nullopt));  // would have no face
  EXPECT_EQ(rig.lines(),
            std::vector<std::string>{
                "Id anna kept as it is: 1 of its images could not be examined" + waits_for_them});
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 0), row);
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at("anna"), hashes);
  EXPECT_EQ(quorvane::testing::file_text(rig.dir / "data.dat"), data);
  EXPECT_EQ(quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat"), cache);
  for (const fs::path& image : {a, b, c}) EXPECT_TRUE(fs::exists(image)) << image;
  EXPECT_FALSE(fs::exists(rig.faceids / "anna" / "rejected"));
}

TEST_F(Enrol, ADifferentPersonLeavesTheStoredIdAsItWas) {
  take(packet("anna", 1, file("anna", "a.png")));
  rig.lines();
  const fs::path b = file("anna", "b.png");
  take(packet("anna", 1, b, EnrolFace{.degrees = 80}));
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{
                             "Face of different person detected in image " + b.string() + ".",
                             "0 good images for id anna identified.",
                             "Removed rejected image " + b.string() + "."}));
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 0), at_angle(0));
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at("anna"),
            std::vector<std::string>{"annaa.png1.5"});
}

TEST_F(Enrol, AStoredIdIsReplacedInPlace) {
  take(packet("anna", 1, file("anna", "a.png"), EnrolFace{.degrees = 60}));
  take(packet("ben", 1, file("ben", "a.png"), EnrolFace{.degrees = 0}));
  take(packet("cleo", 1, file("cleo", "a.png"), EnrolFace{.degrees = -60}));
  const cv::Mat before = state.store.my_known_heavy_fnet_embeddingNP->clone();
  take(packet("ben", 1, file("ben", "b.png"), EnrolFace{.degrees = 8}));
  EXPECT_EQ(state.store.my_known_id_list, (std::vector<std::string>{"anna", "ben", "cleo"}));
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 1), at_angle(8));
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 0),
            analysis::embedding_row(before, 0));
  EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, 2),
            analysis::embedding_row(before, 2));
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at("ben"),
            std::vector<std::string>{"benb.png1.5"});
}

TEST_F(Enrol, AStoreEmptiedByRemovalsTakesANewIdAsItsFirstRow) {
  take(packet("anna", 1, file("anna", "a.png")));
  ASSERT_TRUE(remove_known_id(state.store, "anna"));
  take(packet("ben", 1, file("ben", "a.png")));
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"ben"});
  EXPECT_EQ(state.store.my_known_lite_enet_embeddingNP->rows, 1);
}

// Without a usable face-ID folder the identity lists stay empty, yet a file
// of them that cannot be read is told and kept aside, byte for byte, by the
// first save: here an enrolment's.
TEST_F(Enrol, WithoutAFaceIdFolderIdentityListsNotReadAreKeptAsideByTheFirstSave) {
  const fs::path lists = rig.dir / "faceids_image_cache.dat";
  struct Case {
    const char* what;
    std::function<void()> write;
    const char* why;
  };
  const Case cases[] = {
      {"damaged", [&] { std::ofstream(lists, std::ios::binary) << std::string(64, 'x'); },
       "it does not decrypt or is damaged"},
      {"another layout",
       [&] {
         crypto::FilesNotRead none;
         ASSERT_TRUE(crypto::handle_secure_write_object_to_file(
             runtime::Value::array({"anna"}), lists, crypto::cAES_CBC_PKCS7(),
             rig.args.device_IV_bytes, quorvane::testing::test_device_key(), rig.info, rig.mode,
             none));
       },
       "the identity lists are not a dictionary"},
  };
  rig.args.faceids_images_root_folder_pathname = (rig.dir / "missing").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(rig.dir.path())) fs::remove_all(entry.path());
    c.write();
    const std::string original = quorvane::testing::file_text(lists);
    state = start_identification_worker(rig.steps());
    EXPECT_TRUE(state.store.cached_img_file_hash_list_dict.empty());
    EXPECT_EQ(rig.lines(), std::vector<std::string>{"Error: image identity lists " +
                                                    lists.string() + " cannot be read (" + c.why +
                                                    "); the file is kept aside before the first "
                                                    "save."});
    EXPECT_EQ(quorvane::testing::file_text(lists), original);

    take(packet("anna", 1, file("anna", "a.png")));
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{"1 good images for id anna identified.",
                                                     "New data for id anna saved."}));
    EXPECT_EQ(quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat.unreadable"),
              original);
    EXPECT_FALSE(fs::exists(rig.dir / "data.dat.unreadable"));
    EXPECT_EQ(crypto::handle_secure_read_object_from_file(lists, crypto::cAES_CBC_PKCS7(),
                                                          rig.args.device_IV_bytes,
                                                          quorvane::testing::test_device_key()),
              runtime::Value::parse(R"({"anna": ["annaa.png1.5"]})"));
  }
}

TEST_F(Enrol, NoGoodImageMovesThemAllAndWritesNothing) {
  const fs::path a = file("anna", "a.png"), b = file("anna", "b.png");
  take(packet("anna", 2, a, std::nullopt));
  take(packet("anna", 2, b, std::nullopt));
  EXPECT_FALSE(fs::exists(rig.dir / "data.dat"));
  EXPECT_TRUE(fs::exists(rig.faceids / "anna" / "rejected" / "a.png"));
  EXPECT_TRUE(fs::exists(rig.faceids / "anna" / "rejected" / "b.png"));
  EXPECT_EQ(rig.lines().size(), 4u);
}

TEST_F(Enrol, WithMovingSwitchedOffNothingMoves) {
  rig.args.need_to_move_rejected_face_images = false;
  const fs::path a = file("anna", "a.png");
  take(packet("anna", 1, a, std::nullopt));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(rig.lines(), std::vector<std::string>{"No face detected in image " + a.string() + "."});
}

TEST_F(Enrol, OnlyImagesInAnIdFolderOfTheFaceIdFolderAreMoved) {
  const fs::path outside = rig.dir / "outside.png";
  std::ofstream(outside) << "x";
  const fs::path sneaky = rig.faceids / "anna" / ".." / ".." / "outside.png";
  const fs::path in_root = rig.faceids / "root.png";
  std::ofstream(in_root) << "x";
  for (const fs::path& path : {outside, sneaky, in_root}) {
    take(packet("anna", 1, path, std::nullopt));
    const auto lines = rig.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("not moved"), std::string::npos) << lines[1];
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(in_root));
}

TEST_F(Enrol, AnImageThatCannotBeMovedIsReportedAndTheNextIsMoved) {
  const fs::path gone = rig.faceids / "anna" / "gone.png";
  const fs::path b = file("anna", "b.png");
  take(packet("anna", 2, gone, std::nullopt));
  take(packet("anna", 2, b, std::nullopt));
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].rfind("Error: rejected image " + gone.string() + " not moved: ", 0), 0u);
  EXPECT_EQ(lines[3], "Removed rejected image " + b.string() + ".");
}

TEST_F(Enrol, AnIdWhoseImagesStopComingIsGivenUpOnce) {
  take(packet("anna", 3, file("anna", "a.png")));
  take(packet("anna", 3, file("anna", "b.png")));
  rig.clock.advance(rig.args.enrolment_image_wait_limit / 2);
  give_up_stalled_enrolments(rig.steps().enrolment, state);
  EXPECT_EQ(state.temp_receiving_faceId_to_embeddingData_list_dict.size(), 1u);
  rig.clock.advance(rig.args.enrolment_image_wait_limit);
  for (int pass = 0; pass < check_counter_interval; ++pass)
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_EQ(rig.lines(),
            std::vector<std::string>{
                "Error: enrolment of id anna given up: only 2 of its images came back."});
  EXPECT_TRUE(state.store.my_known_id_list.empty());
}

// A face ID whose packet waits for the worker, held up by other work, is not
// given up however long ago its last one was taken, as its image is still in
// flight; one with none in flight is.
TEST_F(Enrol, AnIdWithAPacketWaitingIsNotGivenUp) {
  take(packet("anna", 3, file("anna", "a.png")));
  take(packet("cleo", 2, file("cleo", "a.png")));
  state.folder_sync.in_flight_per_id["anna"].sent = {rig.clock.now(), rig.clock.now()};
  rig.id_creation.put(packet("anna", 3, file("anna", "b.png"), EnrolFace{.degrees = 5}));
  rig.clock.advance(rig.args.enrolment_image_wait_limit + std::chrono::seconds(1));
  give_up_stalled_enrolments(rig.steps().enrolment, state);
  EXPECT_EQ(rig.lines(),
            (std::vector<std::string>{
                "Error: enrolment of id anna still waits for 2 of its images, sent more than 120 "
                "s ago.",
                "Error: enrolment of id cleo given up: only 1 of its images came back."}));
  ASSERT_EQ(state.temp_receiving_faceId_to_embeddingData_list_dict.count("anna"), 1u);
  // The worker takes it, and anna is enrolled once her last image is back.
  rig.id_creation.put(packet("anna", 3, file("anna", "c.png"), EnrolFace{.degrees = 10}));
  for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
}

// An image whose sample cannot be cut still counts: its face ID is enrolled
// from the others instead of waiting for it until it is given up.
TEST_F(Enrol, AnImageWhoseSampleCannotBeCutLeavesItsFaceIdToBeEnrolled) {
  // A box half a pixel high, nose at its centre: it passes the pose limits,
  // but its crop is empty.
  EnrolFace thin{.box = {200, 150, 350, 150.5, 0.99},
                 .landmarks = {250, 300, 275, 255, 295, 200, 200, 150.25, 260, 260},
                 .degrees = 20};
  struct Case {
    const char* id;
    EnrolFace face;
    bool picture;  // the display image came with the packet
  };
  const Case cases[] = {
      {"thin", thin, true},
      {"nopicture", EnrolFace{.degrees = 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    pipeline::EmbeddingPacket bad = packet(c.id, 3, file(c.id, "bad.png"), c.face);
    if (!c.picture) bad.detection.this_large_RBG_img_bytes.clear();
    rig.id_creation.put(packet(c.id, 3, file(c.id, "a.png")));
    rig.id_creation.put(std::move(bad));
    rig.id_creation.put(packet(c.id, 3, file(c.id, "c.png"), EnrolFace{.degrees = 5}));
    for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
    const auto lines = rig.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "New data for id " + std::string(c.id) + " saved."),
        lines.end())
        << ::testing::PrintToString(lines);
    const auto& ids = state.store.my_known_id_list;
    const auto row = std::find(ids.begin(), ids.end(), c.id) - ids.begin();
    ASSERT_LT(row, static_cast<std::ptrdiff_t>(ids.size()));
    // The most typical image, whose sample was cut.
    EXPECT_EQ(stored_row(state.store.my_known_heavy_fnet_embeddingNP, static_cast<int>(row)),
              at_angle(5));
    EXPECT_EQ(state.store.cached_img_file_hash_list_dict.at(c.id).size(), 3u);
  }
}

TEST(PoseLimits, EachLimitIsStrictAndTestedInOrder) {
  const PoseLimits limits{15, -25, 30, 30};
  const pipeline::BoxRow box{0, 0, 100, 100, 0.9};
  // Eyes at (30, 40) and (70, 40), nose at (50, 50 - up) unless changed.
  auto face = [](double nose_x, double nose_y, double right_eye_y) {
    return pipeline::LandmarkRow{30, 70, nose_x, 35, 65, 40, right_eye_y, nose_y, 80, 80};
  };
  struct Case {
    pipeline::LandmarkRow landmarks;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {face(50, 50, 40), std::nullopt},
      {face(50, 35, 40), std::nullopt},  // exactly 15 up
      {face(50, 34.5, 40), "up UD_percentage: 15.5"},
      {face(50, 75, 40), std::nullopt},  // exactly -25
      {face(50, 75.5, 40), "down UD_percentage: -25.5"},
      {face(50, 30, 40), "up UD_percentage: 20"},
      {face(20, 50, 40), "bbox_face_angle: -40.3612"},
      {face(50, 50, 70), "Tilt_deg: 36.8699"},
      {face(50, 30, 70), "up UD_percentage: 20"},  // the first failing test only
  };
  for (const Case& c : cases) {
    const auto failure = pose_failure(box, c.landmarks, limits);
    EXPECT_EQ(failure.has_value(), c.failure.has_value()) << failure.value_or("passes");
    if (failure && c.failure) {
      EXPECT_EQ(failure->substr(0, c.failure->size()), *c.failure);
    }
  }
}

}  // namespace
}  // namespace quorvane::identification
