// The batch enrolment over temporary face-ID folders with a scripted embedder:
// which IDs are enrolled on which call, what the image identity cache holds
// and when it is written, which files are set aside, and that one bad ID or
// one bad cache does not stop the others.

#include "enrolment/batch_enrolment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <thread>

#include "crypto/secure_file.h"
#include "enrolment/image_identity_list.h"
#include "enrolment/reference_image.h"
#include "pipeline/model_dictionaries.h"
#include "support/embeddings.h"
#include "support/shown_lines.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane::enrolment {
namespace {

namespace fs = std::filesystem;

// Answers for every tensor but the missing ones; never runs: the scripted
// embedder stands in for the networks.
class NamesOnlySession : public analysis::GraphSession {
 public:
  // The set holds full tensor names, with the ":0" suffix. Every other name is reported as
  // present.
  explicit NamesOnlySession(std::set<std::string> missing) : missing_(std::move(missing)) {}
  std::vector<cv::Mat> run(const analysis::TensorFeeds&, const std::vector<std::string>&) override {
    // Any run fails, so a test passes only if the embedder never reaches the graph.
    throw analysis::GraphError("not a network");
  }
  bool has_tensor(std::string_view name) const override {
    return !missing_.contains(std::string(name));
  }

 private:
  std::set<std::string> missing_;
};

// An image file holds "face <degrees>" (a face at that angle of at_angle) or
// anything else (no usable face).
void write_image(const fs::path& path, const std::string& content) {
  // The text is written as is. It is never a real image file, and only scripted_embedding reads
  // it.
  std::ofstream(path, std::ios::binary) << content;
}

// Reads the word "face" followed by a number. Any other first word, or "face" without a number,
// gives nullopt, which marks the file as having no usable face. "no face", "blurred", "unreadable"
// and "x" all fail this way.
std::optional<ImageEmbedding> scripted_embedding(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  double degrees = 0;
  if (!(in >> word >> degrees) || word != "face") return std::nullopt;
  ImageEmbedding e;
  // Only heavy_fnet varies with the angle. The other three rows are constant at the angle plus
  // 1000, 2000 and 3000, so 10 degrees gives 1010, 2010 and 3010 and each row's source image can
  // be traced.
  e.heavy_fnet = testing::at_angle(degrees);
  e.heavy_enet = std::vector<double>(128, degrees + 1000);
  e.lite_enet = std::vector<double>(128, degrees + 2000);
  e.lite_fnet = std::vector<double>(128, degrees + 3000);
  // Red carries the angle, so the sample's channel order shows.
  e.sample_RBG_YXC_uint8 = cv::Mat(2, 2, CV_8UC3, cv::Scalar(degrees, 1, 2));
  return e;
}

// Status-change times advance by the file system's clock tick.
void let_clock_advance(const fs::path& folder) {
  const auto ctime_of = [](const fs::path& p) {
    struct stat s {};
    ::stat(p.c_str(), &s);
    return std::pair(s.st_ctim.tv_sec, s.st_ctim.tv_nsec);
  };
  const fs::path probe = folder / "probe";
  write_image(probe, "x");
  const auto before = ctime_of(probe);
  // If the clock never moves, the loop still ends after 200 rounds. The probe is removed either
  // way, so it never counts as an image.
  for (int i = 0; i < 200 && ctime_of(probe) == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_image(probe, "x");
  }
  fs::remove(probe);
}

class BatchEnrolment : public ::testing::Test {
 protected:
  // jpjea is pointed at dir/pmef.dat, the path open_graph checks. No such file is written, since
  // the session comes from the lambda and not from disk.
  BatchEnrolment() {
    fs::create_directory(root);
    models.DEC_g_PROMEF_settings_dict["jpjea"] = (dir / "pmef.dat").string();
  }

  // One run of the batch enrolment. graphs_opened counts graph openings, the session lacks the
  // names in missing_tensors, and each file the embedder is called on is appended to embedded by
  // its file name.
  std::optional<NewIds> enrol(const std::string& version = "v1") {
    const auto& m = models;
    const analysis::StatisticsDict inter_mean = m.DEC_g_model_inter_mean_dict,
                                   inter_stdev = m.DEC_g_model_inter_stdev_dict,
                                   intra_mean = m.DEC_g_model_intra_mean_dict,
                                   intra_stdev = m.DEC_g_model_intra_stdev_dict;
    const BatchEnrolmentArgs args{
        .brain_version_str = version,
        .faceids_images_root_folder_pathname = root.string(),
        .cached_img_files_hashs_file_pathname = cache_file.string(),
        .need_to_move_rejected_face_images = move_images,
        .q_info_msg = q_info_msg,
        .AES_CBC_PKCS7 = cipher,
        .password_bytes = key,
        .device_IV_bytes = iv,
        .mode_value = mode,
        .DEC_g_PROMEF_settings_dict = m.DEC_g_PROMEF_settings_dict,
        .same_id_minimum_conf_percentage = 95,
        .g_model_inter_mean_dict = inter_mean,
        .g_model_inter_stdev_dict = inter_stdev,
        .g_model_intra_mean_dict = intra_mean,
        .g_model_intra_stdev_dict = intra_stdev,
        .open_graph =
            [this](const fs::path& file) {
              ++graphs_opened;
              EXPECT_EQ(file, dir / "pmef.dat");
              return std::make_unique<NamesOnlySession>(missing_tensors);
            },
        .make_embedder =
            [this](const EnrolmentModel& model) {
              // The embedder is built only after the model is open.
              EXPECT_TRUE(model.is_open());
              return ImageEmbedder([this](const std::string& path) {
                embedded.push_back(fs::path(path).filename().string());
                return scripted_embedding(path);
              });
            },
    };
    return get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(args);
  }

  // Drains every queued line, so each test sees only the lines of the calls since its previous
  // drain.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    while (auto line = q_info_msg.try_take()) out.push_back(*line);
    return out;
  }

  std::optional<nlohmann::ordered_json> cache() {
    // Reads and decrypts the cache with the fixture's cipher, IV and key. The result is empty when
    // the file cannot be read as a cache.
    return crypto::handle_secure_read_object_from_file(cache_file, cipher, iv, key);
  }

  // The IDs' folders in the order the listing gives them.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory()) ids.push_back(entry.path().filename().string());
    return ids;
  }

  static std::vector<std::string> ids_of(const std::optional<NewIds>& result) {
    std::vector<std::string> ids;
    if (result)
      for (const auto& [id, record] : *result) ids.push_back(id);
    return ids;
  }

  void make_id(const std::string& id,
               const std::vector<std::pair<std::string, std::string>>& images) {
    fs::create_directory(root / id);
    for (const auto& [name, content] : images) write_image(root / id / name, content);
  }

  testing::TempDir dir;
  fs::path root = dir / "faceids";
  fs::path cache_file = dir / "faceids_image_cache.dat";
  pipeline::ModelDictionaries models = pipeline::make_model_dictionaries(dir.path().string());
  runtime::Queue<std::string> q_info_msg;
  const crypto::cAES_CBC_PKCS7 cipher;
  const crypto::Bytes key = crypto::Bytes(32, 7);
  const crypto::Bytes iv = crypto::Bytes(16, 3);
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  bool move_images = true;
  std::set<std::string> missing_tensors;
  int graphs_opened = 0;
  std::vector<std::string> embedded;
};

TEST_F(BatchEnrolment, EnrolsChangedIdsOnlyAndWritesTheCacheOnlyThen) {
  make_id("b", {{"1.png", "face 0"}, {"2.png", "face 10"}, {"3.png", "face 20"}});
  make_id("a", {{"x.jpg", "face 40"}});
  // The order is taken before enrolling. The result must list the ids in this same order.
  const std::vector<std::string> order = listed_ids();

  const auto first = enrol();
  EXPECT_EQ(ids_of(first), order);
  EXPECT_EQ(lines(), std::vector<std::string>{"Number of new ids generated: 2"});
  // The record of b is found by its position in that listing.
  const auto& b = first->at(order[0] == "b" ? 0 : 1).second;
  // The middle image of b stands for it; its sample is blue-green-red.
  EXPECT_EQ(b.best_image_heavy_fnet_embedding, testing::at_angle(10));
  EXPECT_EQ(b.best_image_heavy_enet_embedding, std::vector<double>(128, 1010));
  EXPECT_EQ(b.best_image_lite_enet_embedding, std::vector<double>(128, 2010));
  EXPECT_EQ(b.best_image_lite_fnet_embedding, std::vector<double>(128, 3010));
  EXPECT_EQ(b.best_image_BGR_uint8.at<cv::Vec3b>(0, 0), cv::Vec3b(2, 1, 10));

  const auto stored = cache();
  ASSERT_TRUE(stored);
  // For each id the cache stores the hash list of its folder for version "v1".
  for (const std::string id : {"a", "b"})
    EXPECT_EQ(stored->at(id).get<std::vector<std::string>>(),
              generate_images_hash_list_from_images_folder("v1", id, (root / id).string()));
  // The raw bytes are kept to show that a call with nothing new does not rewrite the file.
  const std::string bytes = testing::file_text(cache_file);

  embedded.clear();
  EXPECT_EQ(enrol(), std::nullopt);
  EXPECT_EQ(lines(), std::vector<std::string>{"No new ids generated."});
  EXPECT_TRUE(embedded.empty());
  // The second call opened the graph again even though it embedded nothing.
  EXPECT_EQ(graphs_opened, 2);  // the graph is still loaded and checked
  EXPECT_EQ(testing::file_text(cache_file), bytes);

  let_clock_advance(root);
  // Only a permission bit changes, not the content. After the clock has advanced, that is enough
  // for a's list to differ, so only x.jpg is embedded again.
  fs::permissions(root / "a" / "x.jpg", fs::perms::group_write, fs::perm_options::add);
  EXPECT_EQ(ids_of(enrol()), std::vector<std::string>{"a"});
  EXPECT_EQ(embedded, std::vector<std::string>{"x.jpg"});
  EXPECT_EQ(ids_of(enrol()), std::vector<std::string>{});

  // A new version string makes every id's list differ, so every id is enrolled again in listing
  // order.
  EXPECT_EQ(ids_of(enrol("v2")), order);
  EXPECT_EQ(mode.load(), SYS_MODE_OPERATION_INT);
}

TEST_F(BatchEnrolment, OneIdWithoutAGoodImageDoesNotStopTheOthers) {
  make_id("a", {{"1.png", "face 0"}});
  make_id("c", {{"1.png", "face 0"}});
  // The first call enrols a and c, and its lines are drained.
  ASSERT_TRUE(enrol());
  lines();
  const auto before = cache();

  // c changes to two images of different persons; d has no usable face; e
  // has no image file at all; f is new and good.
  write_image(root / "c" / "2.png", "face 80");
  // Neither of d's files yields a face, so both are moved to the failed subfolder.
  make_id("d", {{"1.png", "blurred"}, {"2.png", "no face"}});
  // e has notes.txt and an upper-case .PNG holding a valid face text, yet it is neither enrolled
  // nor stored.
  make_id("e", {{"notes.txt", "face 0"}, {"face.PNG", "face 0"}});
  make_id("f", {{"1.png", "face 5"}});
  const auto result = enrol();
  EXPECT_EQ(ids_of(result), std::vector<std::string>{"f"});

  const auto messages = lines();
  const auto has = [&](const std::string& line) {
    return std::find(messages.begin(), messages.end(), line) != messages.end();
  };
  EXPECT_TRUE(has("More than 1 image found in folder " + (root / "c").string() +
                  " but all images are from different persons."));
  EXPECT_TRUE(has("No good images for ID: c"));
  EXPECT_TRUE(has("No proper face found in folder " + (root / "d").string() + "."));
  EXPECT_TRUE(has("No good images for ID: d"));
  EXPECT_EQ(messages.back(), "Number of new ids generated: 1");

  // c keeps its old list and is tried again next time; neither of its two
  // images is set aside; d's images are.
  const auto after = cache();
  ASSERT_TRUE(after);
  // A failed ID keeps the list from its last success, so it differs from its folder and is tried
  // again on the next call.
  EXPECT_EQ(after->at("c"), before->at("c"));
  EXPECT_EQ(after->at("a"), before->at("a"));
  EXPECT_FALSE(after->contains("d") || after->contains("e"));
  EXPECT_TRUE(after->contains("f"));
  // The two images of c disagree with each other, so neither is moved and no different_person
  // folder is made.
  EXPECT_TRUE(fs::exists(root / "c" / "2.png"));
  EXPECT_FALSE(fs::exists(root / "c" / "different_person"));
  EXPECT_TRUE(fs::exists(root / "d" / "failed_to_detect_proper_face_images" / "1.png"));
  EXPECT_TRUE(fs::exists(root / "d" / "failed_to_detect_proper_face_images" / "2.png"));
}

TEST_F(BatchEnrolment, SetsAsideFailedAndForeignImagesAndForgetsThem) {
  // Three images at 0, 10 and 20 degrees agree, 90 degrees is foreign, and "unreadable" yields no
  // face.
  make_id("a", {{"1.png", "face 0"},
                {"2.png", "face 10"},
                {"3.png", "face 90"},
                {"4.png", "unreadable"},
                {"5.png", "face 20"}});
  const auto result = enrol();
  ASSERT_EQ(ids_of(result), std::vector<std::string>{"a"});
  EXPECT_EQ(result->front().second.best_image_heavy_fnet_embedding, testing::at_angle(10));
  EXPECT_TRUE(fs::exists(root / "a" / "failed_to_detect_proper_face_images" / "4.png"));
  EXPECT_TRUE(fs::exists(root / "a" / "different_person" / "3.png"));
  for (const char* kept : {"1.png", "2.png", "5.png"}) EXPECT_TRUE(fs::exists(root / "a" / kept));
  // The list stored is that of the folder after the moves: nothing to redo.
  EXPECT_EQ(cache()->at("a").size(), 3u);
  EXPECT_EQ(enrol(), std::nullopt);
}

TEST_F(BatchEnrolment, WithoutMovingNothingIsMovedAndTheResultIsTheSame) {
  // With moving off, the same images are judged but all five stay in the folder.
  move_images = false;
  make_id("a", {{"1.png", "face 0"},
                {"2.png", "face 10"},
                {"3.png", "face 90"},
                {"4.png", "x"},
                {"5.png", "face 20"}});
  const auto result = enrol();
  ASSERT_EQ(ids_of(result), std::vector<std::string>{"a"});
  EXPECT_EQ(result->front().second.best_image_heavy_fnet_embedding, testing::at_angle(10));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root / "a"))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), 5u);
  // Every image is still listed, so the stored list matches the folder.
  EXPECT_EQ(enrol(), std::nullopt);
}

TEST_F(BatchEnrolment, UnreadableCacheStartsEmptyWithOneLineAndIsKeptAside) {
  make_id("a", {{"1.png", "face 0"}});
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  // Two kinds of unreadable cache: bytes that are not a secure file, and a correctly encrypted
  // file whose content is a JSON array instead of an object.
  const Case cases[] = {
      {"not a secure file",
       [this] { std::ofstream(cache_file, std::ios::binary) << "not a cache"; }},
      {"a secure file of a list, not a cache",
       [this] {
         crypto::FilesNotRead none;
         ASSERT_TRUE(crypto::handle_secure_write_object_to_file(
             nlohmann::ordered_json::array({"a"}), cache_file, cipher, iv, key, q_info_msg, mode,
             none));
       }},
  };
  // The second case overwrites the cache the first case wrote. Removing the kept-aside copy lets
  // each case check its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.write();
    const std::string original = quorvane::testing::file_text(cache_file);
    EXPECT_EQ(ids_of(enrol()), std::vector<std::string>{"a"});
    const auto messages = lines();
    // The two lines are the unreadable-cache line and then the count line.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Image identity cache " + cache_file.string() +
                               " could not be read; every ID with images is enrolled again; the "
                               "file is kept aside before it is written.");
    // After the run the cache is readable again.
    EXPECT_TRUE(cache());
    const fs::path aside = cache_file.string() + ".unreadable";
    // The kept-aside copy holds the original bytes unchanged.
    EXPECT_EQ(quorvane::testing::file_text(aside), original);
    fs::remove(aside);
  }
}

TEST_F(BatchEnrolment, FolderWithoutIdFoldersLoadsNoGraph) {
  // A file directly in the root is not an ID folder, so the run stops with one line, opens no
  // graph and writes no cache.
  write_image(root / "loose.png", "face 0");
  EXPECT_EQ(enrol(), std::nullopt);
  EXPECT_EQ(lines(), std::vector<std::string>{"No image found in folder " + root.string() + "."});
  EXPECT_EQ(graphs_opened, 0);
  EXPECT_FALSE(fs::exists(cache_file));
}

TEST_F(BatchEnrolment, MissingModelNameFailsBeforeAnythingIsRead) {
  make_id("a", {{"1.png", "face 0"}});
  // These bytes are not a readable cache. No line about them shows that the failure comes before
  // the cache is read.
  std::ofstream(cache_file, std::ios::binary) << "kept";
  // Without gpecv, enrol throws std::invalid_argument before any graph is opened.
  models.DEC_g_PROMEF_settings_dict.erase("gpecv");
  EXPECT_THROW(enrol(), std::invalid_argument);
  EXPECT_EQ(graphs_opened, 0);
  EXPECT_TRUE(lines().empty());  // not even the unreadable cache was looked at
}

TEST_F(BatchEnrolment, TensorTheGraphLacksFailsBeforeAnyImage) {
  make_id("a", {{"1.png", "face 0"}});
  for (const char* key : {"htub", "miw"}) {
    SCOPED_TRACE(key);
    // The missing name carries the ":0" suffix. Either key's tensor lacking fails the run with
    // GraphError before any image is embedded or any cache is written.
    missing_tensors = {std::string(key) + ":0"};
    EXPECT_THROW(enrol(), analysis::GraphError);
    EXPECT_TRUE(embedded.empty());
    EXPECT_FALSE(fs::exists(cache_file));
  }
}

// Every line that names a folder, an ID, a file or carries an error text
// shows it on one line, whatever control characters the name holds.
TEST_F(BatchEnrolment, NamesFromOutsideStayOnOneLine) {
  struct Case {
    const char* name;
    // Drives the path in a folder of its own; returns the name the lines show.
    std::function<std::string(const fs::path& own)> drive;
    std::vector<std::string> line_starts;  // of the lines that show it, in order
  };
  const std::string id_name = "an\nna";  // of the cases with an ID folder
  const auto id_folder = [this, &id_name](
                             const fs::path& own,
                             const std::vector<std::pair<std::string, std::string>>& images) {
    // The fixture's root is replaced, so make_id puts the ID folder under this case's own folder.
    root = own / "faceids";
    fs::create_directories(root);
    make_id(id_name, images);
    return id_name;
  };
  const auto read_image = [this](const fs::path& path) {
    read_reference_image(path.string(), false,
                         [this](std::string line) { q_info_msg.put(std::move(line)); });
    return path.string();
  };
  const Case cases[] = {
      {"a face-ID folder that cannot be listed",
       [this](const fs::path& own) {
         // The root does not exist, so it cannot be listed.
         root = own / "face\nids";
         enrol();
         return root.string();
       },
       {"Error: the face-ID folder "}},
      {"a face-ID folder without ID folders",
       [this](const fs::path& own) {
         root = own / "face\nids";
         fs::create_directories(root);
         enrol();
         return root.string();
       },
       {"No image found in folder "}},
      {"an image identity cache that cannot be read",
       [&](const fs::path& own) {
         id_folder(own, {{"1.png", "face 0"}});
         cache_file = own / "ca\nche.dat";
         std::ofstream(cache_file) << "not a cache";
         enrol();
         return cache_file.string();
       },
       {"Image identity cache "}},
      {"an image identity cache that cannot be written",
       [&](const fs::path& own) {
         id_folder(own, {{"1.png", "face 0"}});
         // The folder for the cache does not exist, so writing it fails.
         cache_file = own / "no\nfolder" / "cache.dat";
         enrol();
         return cache_file.string();
       },
       {"Error during writing "}},
      {"an ID without a good image",
       [&](const fs::path& own) {
         const std::string id = id_folder(own, {{"1.png", "no face"}});
         enrol();
         return id;
       },
       {"No proper face found in folder ", "No good images for ID: "}},
      {"an ID of different persons",
       [&](const fs::path& own) {
         const std::string id = id_folder(own, {{"1.png", "face 0"}, {"2.png", "face 90"}});
         enrol();
         return id;
       },
       {"More than 1 image found in folder ", "No good images for ID: "}},
      {"an image that cannot be set aside",
       [&](const fs::path& own) {
         const std::string id = id_folder(own, {{"1.png", "face 0"}, {"2.png", "no face"}});
         // A plain file takes the set-aside folder's name, so moving 2.png into it fails.
         write_image(root / id_name / FAILED_IMAGES_SUBFOLDER, "a file, not a folder");
         enrol();
         return id;
       },
       {"Error: cannot move "}},
      {"a reference image that cannot be decoded",
       [&](const fs::path& own) {
         fs::create_directories(own);
         write_image(own / "ref\n1.png", "not an image");
         return read_image(own / "ref\n1.png");
       },
       {"Error during reading image "}},
      {"a grey reference image",
       [&](const fs::path& own) {
         fs::create_directories(own);
         // A single-channel image is rejected as a reference image, just as an undecodable one is.
         cv::imwrite((own / "ref\n2.png").string(), cv::Mat(8, 8, CV_8UC1, cv::Scalar(9)));
         return read_image(own / "ref\n2.png");
       },
       {"Error during reading image "}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own cache path, so no cache from an earlier case carries over.
    cache_file = dir / ("cache" + std::to_string(++n));
    const std::string name = c.drive(dir / ("case" + std::to_string(n)));
    std::vector<std::string> shown;
    for (const std::string& line : lines()) {
      // Every line must stay on one line, with the case's name and the ID name allowed as path
      // parts.
      EXPECT_TRUE(
          quorvane::testing::one_line(line, quorvane::testing::with_path_parts({name, id_name})));
      // Lines are matched on the form runtime::shown gives the name, not on the raw name with its
      // newline.
      if (line.find(runtime::shown(name)) != std::string::npos) shown.push_back(line);
    }
    // The lines that show the name must be exactly as many as the expected starts, in the same
    // order.
    ASSERT_EQ(shown.size(), c.line_starts.size()) << ::testing::PrintToString(shown);
    for (std::size_t i = 0; i < shown.size(); ++i)
      EXPECT_EQ(shown[i].rfind(c.line_starts[i], 0), 0u) << shown[i];
  }
}

TEST_F(BatchEnrolment, FailedCacheWriteIsReportedAndTheResultStillReturned) {
  make_id("a", {{"1.png", "face 0"}});
  // The folder for the cache does not exist, so the write fails after a has been enrolled.
  cache_file = dir / "missing-folder" / "cache.dat";
  EXPECT_EQ(ids_of(enrol()), std::vector<std::string>{"a"});
  const auto messages = lines();
  ASSERT_EQ(messages.size(), 2u);
  // The error line starts with the path and a colon, followed by the error text.
  EXPECT_EQ(messages[0].rfind("Error during writing " + cache_file.string() + ": ", 0), 0u)
      << messages[0];
  EXPECT_EQ(messages[1], "Number of new ids generated: 1");
  // The failed write switches the mode cell to the error mode, while the result is still returned.
  EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
}

}  // namespace
}  // namespace quorvane::enrolment
