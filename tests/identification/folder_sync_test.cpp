// The face-ID folder synchronisation at start, on real image files: new and
// changed ID folders send all their images, emptied and deleted ones leave
// the store, unless no ID folder is left at all, and unusable files or names
// are reported one line each.

#include "identification/folder_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>

#include "enrolment/image_hash.h"
#include "identification/identification_worker.h"
#include "identification/known_id_store.h"
#include "identification/rig.h"
#include "imaging/jpeg.h"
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
    WorkerState state = start_identification_worker(plain.args);
    load_image_identity_lists(plain.args, state);
    change(state);
    ASSERT_TRUE(save_known_id_store(plain.args, state));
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

  WorkerState start() { return start_identification_worker(rig.args); }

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
  load_image_identity_lists(rig.args, state);
  // Gone between the worker's test of it and its listing.
  rig.args.faceids_images_root_folder_pathname = (rig.dir / "gone").string();
  synchronise_face_id_folder(rig.args, state);
  EXPECT_EQ(state.store.my_known_id_list, std::vector<std::string>{"anna"});
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.count("anna"), 1u);
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(
                "Error: face-ID folder " + (rig.dir / "gone").string() + " cannot be listed: ", 0),
            0u)
      << lines[0];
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
    EXPECT_TRUE(state.store.cached_img_file_hash_list_dict.empty());  // not even read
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
  WorkerState state = start();
  EXPECT_EQ(state.store.cached_img_file_hash_list_dict.count("anna"), 1u);
  EXPECT_EQ(rig.lines(), std::vector<std::string>{});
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

TEST(ShownText, ControlCharactersAreWrittenOut) {
  EXPECT_EQ(shown("a\nb\x7f"
                  "c\t"),
            "a\\x0Ab\\x7Fc\\x09");
  EXPECT_EQ(shown("plain/ünïcode.png"), "plain/ünïcode.png");
  EXPECT_TRUE(has_control_characters(std::string("a\0b", 3)));
  EXPECT_FALSE(has_control_characters("anna smith"));
}

}  // namespace
}  // namespace quorvane::identification
