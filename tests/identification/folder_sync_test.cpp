// The face-ID folder synchronisation at start, on real image files: new and
// changed ID folders send all their images, a few images at a time; emptied
// and deleted ones leave the store, unless no ID folder is left at all; and
// unusable files or names are reported one line each.

#include "identification/folder_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <thread>

#include "crypto/secure_file.h"
#include "enrolment/image_hash.h"
#include "identification/frame_packets.h"
#include "identification/identification_worker.h"
#include "identification/known_id_store.h"
#include "identification/rig.h"
#include "imaging/jpeg.h"
#include "runtime/shown_text.h"
#include "support/embeddings.h"
#include "support/text_files.h"

namespace quorvane::identification {
namespace {

namespace fs = std::filesystem;

class Sync : public ::testing::Test {
 protected:
  fs::path image(const std::string& id, const std::string& name,
                 cv::Mat picture = cv::Mat(40, 30, CV_8UC3, cv::Scalar(255, 0, 0))) {
    fs::create_directories(rig.faceids / id);
    const fs::path path = rig.faceids / id / name;
    EXPECT_TRUE(cv::imwrite(path.string(), picture)) << path;
    return path;
  }

  // Changes the stored files as a worker without a face-ID folder would.
  void change_stored(const std::function<void(WorkerState&)>& change) {
    quorvane::testing::Rig plain;
    plain.args.faceids_images_root_folder_pathname.reset();
    plain.args.g_known_idL_embeddingNP_tuple_file_pathname =
        rig.args.g_known_idL_embeddingNP_tuple_file_pathname;
    plain.args.cached_img_files_hashs_file_pathname = rig.args.cached_img_files_hashs_file_pathname;
    WorkerState state = start_identification_worker(plain.steps());
    load_image_identity_lists(plain.steps().store_files, state.store, true);
    change(state);
    ASSERT_TRUE(save_known_id_store(plain.steps().store_files, state.store));
  }

  // The store as an enrolment of `id` from its folder's current images leaves it.
  void enrolled(const std::string& id) {
    change_stored([&](WorkerState& state) {
      auto& store = state.store;
      store.my_known_id_list.push_back(id);
      for (auto* m :
           {&store.my_known_heavy_enet_embeddingNP, &store.my_known_heavy_fnet_embeddingNP,
            &store.my_known_lite_enet_embeddingNP, &store.my_known_lite_fnet_embeddingNP}) {
        if (!*m) *m = cv::Mat(0, 128, CV_64F);
        (*m)->push_back(cv::Mat(1, 128, CV_64F, cv::Scalar(1.0)));
      }
      store.my_known_sample_BGRimage_np_list.push_back(cv::Mat(168, 168, CV_8UC3, cv::Scalar(0)));
      auto& texts = store.cached_img_file_hash_list_dict[id];
      for (const auto& entry : fs::directory_iterator(rig.faceids / id))
        if (entry.is_regular_file())
          texts.push_back(
              enrolment::generate_image_hash_from_image_file_pathname(id, entry.path().string()));
    });
  }

  // The start-up, then the counting steps it leaves due, as the worker's
  // first passes would take them: the first ID folders are counted and sent.
  WorkerState start() {
    WorkerState state = start_identification_worker(rig.steps());
    const Steps steps = rig.steps();
    while (state.folder_sync.count_due) send_changed_id_folders(steps.folder_sync, state);
    return state;
  }

  std::vector<pipeline::EnrolmentImage> sent() {
    std::vector<pipeline::EnrolmentImage> out;
    while (auto item = rig.id_generation.try_take()) out.push_back(std::move(*item));
    return out;
  }

  quorvane::testing::Rig rig;
};

TEST_F(Sync, ANewIdFolderSendsEveryImageWithTheCount) {
  image("anna", "a.png");
  image("anna", "b.png");
  image("anna", "c.png");
  image("anna", "ignored.JPG");
  image("anna", "ignored.jpeg");
  start();
  const auto items = sent();
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    EXPECT_EQ(item.id_str, "anna");
    EXPECT_EQ(item.id_no_of_images, 3);
    EXPECT_EQ(item.image_hash, enrolment::generate_image_hash_from_image_file_pathname(
                                   "anna", item.image_file_pathname));
    EXPECT_EQ(fs::path(item.image_file_pathname).parent_path(), rig.faceids / "anna");
    // The blue picture as R, G, B: channel 0 holds its red, which is none.
    const cv::Mat decoded = imaging::decode_image_from_jpeg_np(item.RBG_jpeg_bytes);
    ASSERT_EQ(decoded.type(), CV_8UC3);
    EXPECT_LT(decoded.at<cv::Vec3b>(5, 5)[0], 10);
    EXPECT_GT(decoded.at<cv::Vec3b>(5, 5)[2], 245);
  }
  EXPECT_EQ(rig.lines(), std::vector<std::string>{"3 new images for id anna found."});
}

TEST_F(Sync, AnUnchangedIdSendsNothingAndAnAddedImageSendsThemAll) {
  image("anna", "a.png");
  image("anna", "b.png");
  enrolled("anna");
  start();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(rig.lines().empty());

  image("anna", "c.bmp");
  start();
  const auto items = sent();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id_no_of_images, 3);
  EXPECT_EQ(rig.lines(), std::vector<std::string>{"3 new images for id anna found."});
}

TEST_F(Sync, AReplacedImageCountsAsChanged) {
  image("anna", "a.png");
  image("anna", "b.png");
  enrolled("anna");
  fs::remove(rig.faceids / "anna" / "b.png");
  image("anna", "b.png", cv::Mat(40, 30, CV_8UC3, cv::Scalar(0, 255, 0)));
  start();
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Sync, AnEmptiedOrDeletedIdFolderLeavesTheStore) {
  image("anna", "a.png");
  enrolled("anna");
  image("ben", "b.png");
  enrolled("ben");
  fs::remove(rig.faceids / "anna" / "a.png");
  fs::remove_all(rig.faceids / "ben");
  WorkerState state = start();
  EXPECT_TRUE(state.store.my_known_id_list.empty());
  EXPECT_TRUE(state.store.cached_img_file_hash_list_dict.empty());
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{"Id anna removed.", "Id ben removed."}));
  EXPECT_TRUE(sent().empty());
  // Both files were written: the next start finds the store empty.
  WorkerState again = start();
  EXPECT_TRUE(again.store.my_known_id_list.empty());
  EXPECT_TRUE(rig.lines().empty());
}

TEST_F(Sync, AFaceIdFolderWithoutAnyIdFolderKeepsTheStore) {
  const std::string kept =
      "Face-ID folder " + rig.faceids.string() + " holds no ID folder; the 2 stored IDs are kept.";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::vector<std::string> ids_left;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"every ID folder deleted",
       [](const fs::path& root) {
         fs::remove_all(root / "anna");
         fs::remove_all(root / "ben");
       },
       {"anna", "ben"},
       {kept}},
      {"only files left, no sub-folder",
       [](const fs::path& root) {
         fs::remove_all(root / "anna");
         fs::rename(root / "ben" / "b.png", root / "b.png");
         fs::remove_all(root / "ben");
       },
       {"anna", "ben"},
       {kept}},
      {"every ID folder emptied",
       [](const fs::path& root) {
         fs::remove(root / "anna" / "a.png");
         fs::remove(root / "ben" / "b.png");
       },
       {},
       {"Id anna removed.", "Id ben removed."}},
      {"one ID folder deleted, another left",
       [](const fs::path& root) { fs::remove_all(root / "ben"); },
       {"anna"},
       {"Id ben removed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(rig.dir.path());
    fs::create_directories(rig.faceids);
    image("anna", "a.png");
    image("ben", "b.png");
    enrolled("anna");
    enrolled("ben");
    const std::string data = quorvane::testing::file_text(rig.dir / "data.dat");
    const std::string cache = quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat");
    c.change(rig.faceids);
    WorkerState state = start();
    EXPECT_EQ(state.store.my_known_id_list, c.ids_left);
    std::vector<std::string> lines = rig.lines();
    std::sort(lines.begin(), lines.end());  // the folder's listing order
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(sent().empty());
    if (c.ids_left.size() == 2) {
      // Not a byte of either file was written.
      EXPECT_EQ(state.store.cached_img_file_hash_list_dict.size(), 2u);
      EXPECT_EQ(quorvane::testing::file_text(rig.dir / "data.dat"), data);
      EXPECT_EQ(quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat"), cache);
    }
  }
}

TEST_F(Sync, AFaceIdFolderThatCannotBeListedRemovesNothing) {
  image("anna", "a.png");
  enrolled("anna");
  rig.args.faceids_images_root_folder_pathname.reset();
  WorkerState state = start();
  load_image_identity_lists(rig.steps().store_files, state.store, true);
  // Gone between the worker's test of it and its listing. The error text
  // names it too, and is shown as a name is: it forges no line.
  const fs::path gone = rig.dir / "gone\nId anna removed.";
  rig.args.faceids_images_root_folder_pathname = gone.string();
  synchronise_face_id_folder(rig.steps().folder_sync, rig.steps().store_files, state);
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.count("anna"), 1u);
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head =
      "Error: face-ID folder " + runtime::shown(gone.string()) + " cannot be listed: ";
  EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(runtime::shown(gone.string()), head.size()), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\n'), std::string::npos) << lines[0];
}

TEST_F(Sync, AnUnusableFaceIdFolderRemovesNothing) {
  image("anna", "a.png");
  enrolled("anna");
  for (std::optional<std::string> folder :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>((rig.dir / "missing").string())}) {
    rig.args.faceids_images_root_folder_pathname = folder;
    WorkerState state = start();
    EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"anna"});
    EXPECT_TRUE(state.store.cached_img_file_hash_list_dict.empty());  // read, not kept
  }
  EXPECT_TRUE(rig.lines().empty());
}

TEST_F(Sync, AnEmptiedFolderOfAnIdNotInTheStoreChangesNothing) {
  image("anna", "a.png");
  enrolled("anna");
  change_stored([](WorkerState& state) {
    ASSERT_TRUE(remove_known_id(state.store, "anna"));
    state.store.cached_img_file_hash_list_dict["anna"] = {"x"};
  });
  fs::remove(rig.faceids / "anna" / "a.png");
  const std::string data = quorvane::testing::file_text(rig.dir / "data.dat");
  const std::string cache = quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat");
  WorkerState state = start();
  // The list of an ID the store lacks is not kept, but nothing is written for it.
  EXPECT_FALSE(state.store.cached_img_file_hash_list_dict.contains("anna"));
  EXPECT_EQ(rig.lines(), std::vector<std::string>{});
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(quorvane::testing::file_text(rig.dir / "data.dat"), data);
  EXPECT_EQ(quorvane::testing::file_text(rig.dir / "faceids_image_cache.dat"), cache);
}

// The ID-creation packet the embedding worker makes of an enrolment image
// without a face.
pipeline::EmbeddingPacket faceless_packet_of(const pipeline::EnrolmentImage& item) {
  pipeline::EmbeddingPacket packet;
  auto& d = packet.detection;
  d.this_imgType = eImageType_LOCAL_ID;
  d.this_ref_id_str = item.id_str;
  d.this_id_no_of_images = item.id_no_of_images;
  d.this_image_hash = item.image_hash;
  d.this_image_file_pathname = item.image_file_pathname;
  return packet;
}

// The same with one frontal face in a 640 x 480 image.
pipeline::EmbeddingPacket face_packet_of(const pipeline::EnrolmentImage& item) {
  pipeline::EmbeddingPacket packet = faceless_packet_of(item);
  auto& d = packet.detection;
  d.this_large_RBG_img_bytes = item.RBG_jpeg_bytes;
  d.this_large_RBG_img_shape = {480, 640, 3};
  d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf = {{200, 150, 350, 300, 0.99}};
  d.this_sample_large_abs_landmarks = {{250, 300, 275, 255, 295, 200, 200, 225, 260, 260}};
  d.mouth_detection_int_list = {1};
  d.num_bbox_right_b4_EF_net_this_sample = 1;
  using quorvane::testing::at_angle;
  packet.heavy_enet_embeddings_for_ver_and_id_image_type_list = {at_angle(0, 2)};
  packet.heavy_fnet_embeddings_for_ver_and_id_image_type_list = {at_angle(0)};
  packet.lite_enet_embeddings_for_ver_and_id_image_type_list = {at_angle(0, 3)};
  packet.lite_fnet_embeddings_for_ver_and_id_image_type_list = {at_angle(0, 4)};
  return packet;
}

// The face-ID folder is the source of the store: an ID folder counts as
// unchanged only when the store holds its ID. Whatever leaves the store
// without the ID while the identity lists still name it, the ID folder is
// enrolled again at that start, and nothing the user had is lost: a damaged
// data.dat is kept aside, beside a file kept aside earlier.
TEST_F(Sync, IdentityListsOfIdsTheStoreLacksDoNotHideTheirFolders) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* problem;  // what the start's error line says of data.dat; null: no line
  };
  const Case cases[] = {
      {"data.dat does not decrypt",
       [this] {
         cv::Mat noise(1, 64, CV_8U);
         cv::randu(noise, 0, 256);
         std::ofstream(rig.dir / "data.dat", std::ios::binary)
             .write(reinterpret_cast<const char*>(noise.data), 64);
       },
       "cannot be read"},
      {"data.dat holds another layout",
       [this] {
         crypto::FilesNotRead not_read;
         ASSERT_TRUE(crypto::handle_secure_write_object_to_file(
             runtime::Value::array({"anna"}), rig.dir / "data.dat", crypto::cAES_CBC_PKCS7(),
             rig.args.device_IV_bytes, quorvane::testing::test_device_key(), rig.info, rig.mode,
             not_read));
       },
       "holds no face-ID store (the record does not hold six items)"},
      {"the store holds another ID only",
       [this] {
         change_stored([](WorkerState& state) {
           ASSERT_TRUE(remove_known_id(state.store, "anna"));
           state.store.my_known_id_list.push_back("ben");
           for (auto* m : {&state.store.my_known_heavy_enet_embeddingNP,
                           &state.store.my_known_heavy_fnet_embeddingNP,
                           &state.store.my_known_lite_enet_embeddingNP,
                           &state.store.my_known_lite_fnet_embeddingNP})
             (*m)->push_back(cv::Mat(1, 128, CV_64F, cv::Scalar(1.0)));
           state.store.my_known_sample_BGRimage_np_list.push_back(
               cv::Mat(168, 168, CV_8UC3, cv::Scalar(0)));
         });
       },
       nullptr},
  };
  cv::Mat face(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::rectangle(face, {200, 150, 150, 150}, cv::Scalar(200, 100, 50), cv::FILLED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(rig.dir.path())) fs::remove_all(entry.path());
    const fs::path picture = image("anna", "a.png", face);
    enrolled("anna");
    const std::string earlier = "kept aside at an earlier start";
    std::ofstream(rig.dir / "data.dat.unreadable") << earlier;
    c.damage();
    const std::string damaged = quorvane::testing::file_text(rig.dir / "data.dat");

    WorkerState state = start();
    const auto items = sent();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].image_file_pathname, picture.string());
    std::vector<std::string> expected;
    if (c.problem)
      expected.push_back("Error: face-ID store " + (rig.dir / "data.dat").string() + " " +
                         c.problem +
                         "; starting without face IDs, which are enrolled again from their "
                         "folders; the file is kept aside before the first save.");
    expected.push_back("1 new images for id anna found.");
    EXPECT_EQ(rig.lines(), expected);
    // Kept aside by the first save, not before.
    EXPECT_EQ(quorvane::testing::file_text(rig.dir / "data.dat"), damaged);

    take_id_creation_packet(rig.steps().enrolment, rig.steps().store_files, state,
                            face_packet_of(items[0]));
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{"1 good images for id anna identified.",
                                                     "New data for id anna saved."}));
    EXPECT_EQ(quorvane::testing::file_text(rig.dir / "data.dat.unreadable"), earlier);
    if (c.problem)
      EXPECT_EQ(quorvane::testing::file_text(rig.dir / "data.dat.unreadable.1"), damaged);
    else
      EXPECT_FALSE(fs::exists(rig.dir / "data.dat.unreadable.1"));

    // The next start finds the ID stored and its folder unchanged.
    WorkerState again = start();
    const auto& ids = again.store.my_known_id_list;
    EXPECT_NE(std::find(ids.begin(), ids.end(), "anna"), ids.end());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(rig.lines(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(picture));
  }
}

TEST_F(Sync, UnusableImagesAreReportedAndLeftOut) {
  const fs::path grey = image("anna", "grey.png", cv::Mat(40, 30, CV_8UC1, cv::Scalar(90)));
  const fs::path alpha =
      image("anna", "alpha.png", cv::Mat(40, 30, CV_8UC4, cv::Scalar(255, 0, 0, 9)));
  image("anna", "colour.jpg");
  const fs::path fake = rig.faceids / "anna" / "fake.png";
  {
    std::ofstream out(fake);
    out << "no picture here";
  }
  rig.args.max_face_id_image_pixels = 40 * 30;
  const fs::path large = image("anna", "large.bmp", cv::Mat(41, 30, CV_8UC3, cv::Scalar(1, 2, 3)));
  start();
  const auto items = sent();
  ASSERT_EQ(items.size(), 2u);  // the four-channel image and the colour one
  for (const auto& item : items) EXPECT_EQ(item.id_no_of_images, 2);
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> errors(lines.begin(), lines.end() - 1);
  std::sort(errors.begin(), errors.end());
  auto starts = [](const std::string& line, const std::string& head) {
    return line.rfind(head, 0) == 0;
  };
  int seen = 0;
  for (const auto& line : errors) {
    if (line == "Error during reading image " + grey.string() + " as it is not 24bits:") ++seen;
    if (starts(line, "Error during reading image " + fake.string() + ".:not a")) ++seen;
    if (starts(line, "Error during reading image " + large.string() + ".:") &&
        line.find("30 x 41 pixels") != std::string::npos)
      ++seen;
  }
  EXPECT_EQ(seen, 3) << ::testing::PrintToString(errors);
  EXPECT_EQ(lines.back(), "2 new images for id anna found.");
  (void)alpha;
}

TEST_F(Sync, AJpegCutShortIsReportedAndNeitherCountedNorSent) {
  cv::Mat noise(60, 80, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
  const fs::path whole = image("anna", "whole.jpg", noise);
  const fs::path cut = rig.faceids / "anna" / "cut.jpg";
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) * 9 / 10);
  start();
  const auto items = sent();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].image_file_pathname, whole.string());
  EXPECT_EQ(items[0].id_no_of_images, 1);
  EXPECT_EQ(rig.lines(),
            (std::vector<std::string>{"Error during reading image " + cut.string() +
                                          ".:the JPEG data is cut short: no end marker",
                                      "1 new images for id anna found."}));
}

// Such a picture decodes, but no JPEG can carry it to the detection worker:
// refused at the count, it would otherwise be counted and then fail at sending.
TEST_F(Sync, AnImageWithASideLongerThanAJpegHoldsIsNamedAtTheCountAndNeitherCountedNorSent) {
  struct Case {
    const char* name;
    cv::Size size;
    const char* reason;
  };
  const Case cases[] = {
      {"wide.png", {70000, 10}, "70000 x 10 pixels, a side longer than the 65500 a JPEG can hold"},
      {"tall.bmp", {10, 65501}, "10 x 65501 pixels, a side longer than the 65500 a JPEG can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(rig.faceids);
    const fs::path a = image("anna", "a.png");
    const fs::path b = image("anna", "b.jpg");
    const fs::path large = image("anna", c.name, cv::Mat(c.size, CV_8UC3, cv::Scalar(9, 99, 199)));
    start();
    std::set<std::string> paths;
    for (const auto& item : sent()) {
      paths.insert(item.image_file_pathname);
      EXPECT_EQ(item.id_no_of_images, 2);
    }
    EXPECT_EQ(paths, (std::set<std::string>{a.string(), b.string()}));
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{
                               "Error during reading image " + large.string() + ".:" + c.reason,
                               "2 new images for id anna found."}));
  }
}

TEST_F(Sync, AnIdWhoseImagesAllFailSendsNothingAndSaysNothingMore) {
  image("anna", "grey.png", cv::Mat(40, 30, CV_8UC1, cv::Scalar(90)));
  start();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(rig.lines().size(), 1u);
}

TEST_F(Sync, NamesWithControlCharactersAreRefused) {
  image("eve\nId mallory removed.", "a.png");
  image("anna", "b\rforged.png");
  start();
  EXPECT_TRUE(sent().empty());
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_NE(line.find("control characters"), std::string::npos) << line;
  }
}

// A large ID folder is counted an image a pass, between the worker's other
// work: a camera packet put before each pass is served in it, and the count
// ends only after as many passes as the folder has images.
TEST_F(Sync, ALargeIdFolderIsCountedAnImageAPassBetweenTheOtherWork) {
  constexpr int images = 12;
  for (int j = 0; j < images; ++j) image("big", std::to_string(j) + ".png");
  WorkerState state = start_identification_worker(rig.steps());
  const Steps steps = rig.steps();
  const std::string found = std::to_string(images) + " new images for id big found.";
  std::vector<std::string> lines = rig.lines();
  int passes = 0;
  while (std::find(lines.begin(), lines.end(), found) == lines.end()) {
    ASSERT_TRUE(state.folder_sync.count_due);
    ASSERT_LT(passes, images);
    EXPECT_TRUE(rig.id_generation.empty());
    rig.processing.put(testing::packet_of(eImageType_MONO, {}, 160, 120));
    ASSERT_TRUE(run_identification_pass(steps, state));
    EXPECT_TRUE(rig.processing.empty()) << "pass " << passes;
    ++passes;
    for (auto& line : rig.lines()) lines.push_back(std::move(line));
  }
  // The start-up counted the first image.
  EXPECT_EQ(passes, images - 1);
  EXPECT_FALSE(state.folder_sync.count_due);
  EXPECT_EQ(rig.counter.value(), passes);
  const auto items = sent();
  ASSERT_EQ(items.size(), static_cast<std::size_t>(pipeline::g_max_enrolment_images_in_flight));
  for (const auto& item : items) EXPECT_EQ(item.id_no_of_images, images);
}

// An idle worker waits for an item before its pass, up to the mode check
// interval; while an ID folder is being counted it must not, or the count
// would take that long per image. A pass that waits takes the notification
// left before it, one that does not leaves it: no time is measured.
TEST_F(Sync, AnIdlePassGoesOnCountingWithoutWaitingForAnItem) {
  constexpr int images = 20;
  for (int j = 0; j < images; ++j) image("big", std::to_string(j) + ".png");
  const Steps steps = rig.steps();
  WorkerState state = start_identification_worker(steps);
  runtime::Notifier intake;  // as the worker's own loop watches its queues
  intake.watch(rig.id_creation);
  intake.watch(rig.scripts);
  intake.watch(rig.verification_packets);
  intake.watch(rig.processing);
  int passes = 0;
  while (state.folder_sync.count_due) {
    ASSERT_LT(passes, images);
    intake.notify();
    ASSERT_TRUE(run_identification_pass(steps, state, &intake));
    EXPECT_TRUE(intake.wait_for(std::chrono::seconds(0))) << "pass " << passes << " waited";
    ++passes;
  }
  EXPECT_EQ(passes, images - 1);  // the start-up counted the first image
  EXPECT_EQ(rig.lines(), std::vector<std::string>{"20 new images for id big found."});
  // The count over, with nothing else to do, the next pass waits again.
  ASSERT_FALSE(rig.id_generation.empty());
  intake.notify();
  ASSERT_TRUE(run_identification_pass(steps, state, &intake));
  EXPECT_FALSE(intake.wait_for(std::chrono::seconds(0)));
}

// A face-ID folder of many ID folders, sent for enrolment a few at a time.
class SyncInBatches : public Sync {
 protected:
  SyncInBatches() {
    rig.args.need_to_move_rejected_face_images = false;
    rig.args.max_enrolment_images_in_flight = 4;
  }
  // `ids` ID folders of `images` images each, named p00, p01, ...
  void folders(int ids, int images, const std::string& prefix = "p") {
    for (int i = 0; i < ids; ++i)
      for (int j = 0; j < images; ++j)
        image(prefix + std::to_string(i / 10) + std::to_string(i % 10), std::to_string(j) + ".png");
  }
};

// An image is in flight from its sending until it comes back: never more than
// the bound are, however large an ID folder, so no queue on the way fills.
TEST_F(SyncInBatches, ImagesInFlightStayWithinTheBoundAndEveryImageIsSentOnce) {
  folders(10, 2);
  for (int j = 0; j < 9; ++j) image("big", std::to_string(j) + ".png");
  WorkerState state = start();

  // Plays the detection and embedding workers, one image at a time.
  std::map<std::string, int> sent_per_path;
  std::map<std::string, std::int64_t> count_per_id;
  std::deque<pipeline::EnrolmentImage> on_their_way;
  std::int64_t peak = 0;
  auto take_sent = [&] {
    for (auto& item : sent()) {
      ++sent_per_path[item.image_file_pathname];
      count_per_id[item.id_str] = item.id_no_of_images;
      on_their_way.push_back(std::move(item));
    }
    const auto in_flight = static_cast<std::int64_t>(on_their_way.size());
    EXPECT_LE(in_flight, rig.args.max_enrolment_images_in_flight);
    peak = std::max(peak, in_flight);
  };
  take_sent();
  for (int step = 0; step < 1000 && (!on_their_way.empty() || state.folder_sync.count_due);
       ++step) {
    if (!on_their_way.empty()) {
      rig.id_creation.put(faceless_packet_of(on_their_way.front()));
      on_their_way.pop_front();
    }
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    take_sent();
  }
  EXPECT_TRUE(on_their_way.empty());
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  EXPECT_EQ(peak, rig.args.max_enrolment_images_in_flight);
  ASSERT_EQ(sent_per_path.size(), 29u);
  for (const auto& [path, times] : sent_per_path) EXPECT_EQ(times, 1) << path;
  ASSERT_EQ(count_per_id.size(), 11u);
  for (const auto& [id, images] : count_per_id) EXPECT_EQ(images, id == "big" ? 9 : 2) << id;
  EXPECT_TRUE(state.folder_sync.waiting.empty());
  EXPECT_EQ(state.folder_sync.in_flight(), 0);
}

// An image that can no longer be read when it is sent does not hold its face
// ID up until it is given up: the others are enrolled once they are back.
TEST_F(SyncInBatches, AnImageGoneBeforeItIsSentLeavesTheOthersToBeEnrolled) {
  for (int j = 0; j < 6; ++j) image("anna", std::to_string(j) + ".png");
  WorkerState state = start();
  std::vector<pipeline::EnrolmentImage> first = sent();
  ASSERT_EQ(first.size(), 4u);
  fs::remove(rig.faceids / "anna" / "5.png");
  for (const auto& item : first) rig.id_creation.put(faceless_packet_of(item));
  // The rest come back as soon as they are sent.
  for (int pass = 0; pass < 20; ++pass) {
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    for (const auto& item : sent()) rig.id_creation.put(faceless_packet_of(item));
  }
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());
  const auto lines = rig.lines();
  int read_errors = 0, judged = 0;
  for (const auto& line : lines) {
    read_errors +=
        line.starts_with("Error during reading image ") && line.find("5.png") != std::string::npos;
    judged += line.starts_with("No face detected in image ");
  }
  EXPECT_EQ(read_errors, 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(judged, 5) << ::testing::PrintToString(lines);
  EXPECT_EQ(state.folder_sync.in_flight(), 0);
}

// A face ID is given up only when none of its images is on its way: one
// still waiting for the detection worker, inside a worker or waiting as a
// packet for this worker holds it past the wait limit, however long the
// pipeline takes over it; past the limit, its delay is told once.
TEST_F(SyncInBatches, AFaceIdWithAnImageOnItsWayIsNotGivenUpPastTheWaitLimit) {
  enum class Where { id_generation_queue, inside_a_worker, id_creation_queue };
  const std::pair<Where, const char*> cases[] = {
      {Where::id_generation_queue, "not yet taken by detection"},
      {Where::inside_a_worker, "taken by detection"},
      {Where::id_creation_queue, "its packet waiting for this worker"},
  };
  folders(1, 2);
  for (const auto& [where, name] : cases) {
    SCOPED_TRACE(name);
    WorkerState state = start();
    std::vector<pipeline::EnrolmentImage> items = sent();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(rig.lines(), std::vector<std::string>{"2 new images for id p00 found."});
    // The first comes back; the second is still on its way.
    rig.id_creation.put(faceless_packet_of(items[0]));
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    if (where == Where::id_generation_queue) rig.id_generation.put(items[1]);
    if (where == Where::id_creation_queue) rig.id_creation.put(faceless_packet_of(items[1]));
    ASSERT_TRUE(rig.lines().empty());

    rig.clock.advance(rig.args.enrolment_image_wait_limit * 3);
    give_up_stalled_enrolments(rig.steps().enrolment, state);
    if (where != Where::id_creation_queue) {  // the passes would take its packet
      for (int pass = 0; pass < 2 * check_counter_interval; ++pass)
        ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    }
    // Told once, however long it stays away.
    EXPECT_EQ(rig.lines(),
              std::vector<std::string>{"Error: enrolment of id p00 still waits for 1 of its "
                                       "images, sent more than 120 s ago."});
    const auto& gathering = state.temp_receiving_faceId_to_embeddingData_list_dict;
    ASSERT_EQ(gathering.count("p00"), 1u);
    EXPECT_EQ(gathering.at("p00").embeddingData_list.size(), 1u);
    EXPECT_EQ(state.folder_sync.in_flight(), 1);

    // Back at last: the face ID's enrolment ends with both images.
    if (where == Where::id_generation_queue) items[1] = std::move(sent().at(0));
    if (where != Where::id_creation_queue) rig.id_creation.put(faceless_packet_of(items[1]));
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    EXPECT_TRUE(gathering.empty());
    EXPECT_EQ(state.folder_sync.in_flight(), 0);
    const auto lines = rig.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.starts_with("No face detected in image ");
                            }),
              2)
        << ::testing::PrintToString(lines);
    for (const auto& line : lines) EXPECT_EQ(line.find("given up"), std::string::npos) << line;
  }
}

// With none of its images on its way, a face ID whose images stopped coming
// is given up after the wait limit, once; so is one a late packet opened anew.
TEST_F(SyncInBatches, AFaceIdWithNoImageOnItsWayIsGivenUpAfterTheWaitLimit) {
  folders(1, 2);
  WorkerState state = start();
  const auto items = sent();
  ASSERT_EQ(items.size(), 2u);
  // One comes back whole, the other back but unusable: a packet without its
  // image count counts it back, then cannot be gathered.
  rig.id_creation.put(faceless_packet_of(items[0]));
  pipeline::EmbeddingPacket countless = faceless_packet_of(items[1]);
  countless.detection.this_id_no_of_images.reset();
  rig.id_creation.put(std::move(countless));
  for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(state.folder_sync.in_flight(), 0);
  EXPECT_EQ(rig.lines(), (std::vector<std::string>{
                             "2 new images for id p00 found.",
                             "Error: identification worker, enrolment: an ID-creation packet "
                             "without its face ID or image count"}));

  const std::string given_up =
      "Error: enrolment of id p00 given up: only 1 of its images came back.";
  auto wait = [&](std::chrono::nanoseconds how_long) {
    rig.clock.advance(how_long);
    for (int pass = 0; pass < 2 * check_counter_interval; ++pass)
      EXPECT_TRUE(run_identification_pass(rig.steps(), state));
    return rig.lines();
  };
  EXPECT_TRUE(wait(rig.args.enrolment_image_wait_limit / 2).empty());
  EXPECT_EQ(wait(rig.args.enrolment_image_wait_limit), std::vector<std::string>{given_up});
  EXPECT_TRUE(state.temp_receiving_faceId_to_embeddingData_list_dict.empty());

  // A repeated packet, late: nothing of it is on its way. It opens the
  // gathering anew, taken in the first pass after the clock moved.
  rig.id_creation.put(faceless_packet_of(items[0]));
  EXPECT_TRUE(wait(rig.args.enrolment_image_wait_limit / 2).empty());
  EXPECT_EQ(state.temp_receiving_faceId_to_embeddingData_list_dict.size(), 1u);
  EXPECT_TRUE(wait(rig.args.enrolment_image_wait_limit / 2).empty());
  EXPECT_EQ(wait(rig.args.enrolment_image_wait_limit), std::vector<std::string>{given_up});
  EXPECT_TRUE(wait(rig.args.enrolment_image_wait_limit * 2).empty());
}

TEST_F(SyncInBatches, AShutdownBeforeTheStartUpSendsAndRemovesNothing) {
  folders(20, 1);
  enrolled("p00");
  fs::remove_all(rig.faceids / "p00");  // deleted: it would be removed
  rig.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  const WorkerState state = start();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(rig.lines().empty());
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"p00"});
  EXPECT_TRUE(state.folder_sync.waiting.empty());
}

TEST(SyncShutdown, AShutdownDuringStartUpEnrolmentEndsTheWorkerBeforeTheFolderIsThrough) {
  quorvane::testing::Rig rig(true);
  rig.args.need_to_move_rejected_face_images = false;
  rig.args.max_enrolment_images_in_flight = 2;
  constexpr int ids = 60;
  for (int i = 0; i < ids; ++i) {
    const fs::path folder = rig.faceids / ("p" + std::to_string(i));
    fs::create_directories(folder);
    ASSERT_TRUE(
        cv::imwrite((folder / "a.png").string(), cv::Mat(40, 30, CV_8UC3, cv::Scalar::all(90))));
  }
  std::thread worker([&] { p_embedding_processor(rig.args); });
  // Plays the detection and embedding workers until three IDs have gone through.
  int returned = 0;
  while (returned < 3) {
    auto item = rig.id_generation.take_for(std::chrono::seconds(30));
    ASSERT_TRUE(item) << "the worker sent no more images";
    rig.id_creation.put(faceless_packet_of(*item));
    ++returned;
  }
  rig.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  worker.join();
  int found = 0;
  for (const auto& line : rig.lines()) found += line.find(" found.") != std::string::npos;
  EXPECT_LT(found, ids);
  EXPECT_LE(found, returned + 2);
}

// A large ID folder through the service's own queues and a slow pipeline: a
// stand-in for the detection and embedding workers that takes its time over
// each image. Every image comes back once, none is dropped on the way, and
// the face ID is enrolled whole.
TEST(SyncThroughASlowPipeline, ALargeIdFolderIsEnrolledWholeWithEveryImageBackOnce) {
  quorvane::testing::Rig rig(true);
  rig.args.need_to_move_rejected_face_images = false;
  constexpr int images = 120;
  fs::create_directories(rig.faceids / "crowd");
  for (int i = 0; i < images; ++i)
    ASSERT_TRUE(cv::imwrite((rig.faceids / "crowd" / (std::to_string(i) + ".png")).string(),
                            cv::Mat(40, 30, CV_8UC3, cv::Scalar(i, 255 - i, 7))));
  cv::Mat display(480, 640, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::rectangle(display, {200, 150, 150, 150}, cv::Scalar(200, 100, 50), cv::FILLED);
  const pipeline::Bytes display_jpeg = imaging::encode_image_to_jpeg_np(display, 95);

  std::thread worker([&] { p_embedding_processor(rig.args); });
  std::map<std::string, int> back;
  std::size_t most_on_the_way = 0;
  std::vector<std::string> lines;
  bool saved = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!saved && std::chrono::steady_clock::now() < give_up) {
    for (auto& line : rig.lines()) {
      saved = saved || line == "New data for id crowd saved.";
      lines.push_back(std::move(line));
    }
    auto item = rig.id_generation.take_for(std::chrono::milliseconds(20));
    if (!item) continue;
    most_on_the_way =
        std::max(most_on_the_way, rig.id_generation.size() + rig.id_creation.size() + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow network
    ++back[item->image_file_pathname];
    pipeline::EmbeddingPacket p;
    auto& d = p.detection;
    d.this_imgType = eImageType_LOCAL_ID;
    d.this_ref_id_str = item->id_str;
    d.this_id_no_of_images = item->id_no_of_images;
    d.this_image_hash = item->image_hash;
    d.this_image_file_pathname = item->image_file_pathname;
    d.this_large_RBG_img_bytes = display_jpeg;
    d.this_large_RBG_img_shape = {480, 640, 3};
    p.heavy_enet_embeddings_for_ver_and_id_image_type_list = {quorvane::testing::at_angle(0, 2)};
    p.heavy_fnet_embeddings_for_ver_and_id_image_type_list = {quorvane::testing::at_angle(0)};
    p.lite_enet_embeddings_for_ver_and_id_image_type_list = {quorvane::testing::at_angle(0, 3)};
    p.lite_fnet_embeddings_for_ver_and_id_image_type_list = {quorvane::testing::at_angle(0, 4)};
    d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf = {{200, 150, 350, 300, 0.99}};
    d.this_sample_large_abs_landmarks = {{250, 300, 275, 255, 295, 200, 200, 225, 260, 260}};
    d.mouth_detection_int_list = {1};
    d.num_bbox_right_b4_EF_net_this_sample = 1;
    rig.id_creation.put(std::move(p));
  }
  rig.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  worker.join();
  for (auto& line : rig.lines()) lines.push_back(std::move(line));

  EXPECT_TRUE(saved) << ::testing::PrintToString(lines);
  EXPECT_EQ(back.size(), static_cast<std::size_t>(images));
  for (const auto& [path, times] : back) EXPECT_EQ(times, 1) << path;
  EXPECT_LE(most_on_the_way,
            static_cast<std::size_t>(rig.steps().folder_sync.max_enrolment_images_in_flight));
  const std::vector<std::string> expected = {"120 new images for id crowd found.",
                                             "120 good images for id crowd identified."};
  for (const auto& line : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
    EXPECT_EQ(line.find("given up"), std::string::npos) << line;
  }
}

// How many images may be in flight is stated once, as the enrolment queues'
// bound: the worker's argument can lower it, never raise it past the queues.
TEST(EnrolmentBound, TheArgumentOnlyLowersTheQueuesBound) {
  quorvane::testing::Rig rig;
  const auto queues = static_cast<std::int64_t>(rig.id_generation.bound().items);
  ASSERT_EQ(queues, static_cast<std::int64_t>(rig.id_creation.bound().items));
  struct Case {
    std::optional<std::int64_t> argument;
    std::int64_t bound;
  };
  const Case cases[] = {{std::nullopt, queues}, {3, 3}, {queues, queues}, {queues + 5, queues}};
  for (const Case& c : cases) {
    rig.args.max_enrolment_images_in_flight = c.argument;
    EXPECT_EQ(rig.steps().folder_sync.max_enrolment_images_in_flight, c.bound)
        << c.argument.value_or(-1);
  }
}

}  // namespace
}  // namespace quorvane::identification
