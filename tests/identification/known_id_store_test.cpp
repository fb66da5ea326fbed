// The face-ID store in data.dat and the identity lists in
// faceids_image_cache.dat: round trip under the device key alone, removal by
// ID, and the start with a missing, damaged or foreign store.

#include "identification/known_id_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "crypto/secure_file.h"
#include "identification/identification_worker.h"
#include "identification/rig.h"
#include "support/kept_aside.h"

namespace quorvane::identification {
namespace {

// Builds a matrix of 128 CV_64F columns with one row per mark, every element of a row set to its
// mark, so rows stay recognisable after a removal or a round trip; rows({11, 13}) is a row of 11s
// above a row of 13s.
cv::Mat rows(std::initializer_list<double> marks) {
  cv::Mat m(static_cast<int>(marks.size()), 128, CV_64F);
  int r = 0;
  for (double mark : marks) m.row(r++).setTo(mark);
  return m;
}

// Three IDs in list order, four embedding matrices whose row i belongs to ID i, and three samples,
// so removing an ID can be checked row by row; each matrix starts from its own mark (1, 11, 21,
// 31), so a mix-up between matrices shows as well.
KnownIdStore three_ids() {
  KnownIdStore store;
  store.my_known_id_list = {"anna", "ben", "cleo"};
  store.my_known_heavy_enet_embeddingNP = rows({1, 2, 3});
  store.my_known_heavy_fnet_embeddingNP = rows({11, 12, 13});
  store.my_known_lite_enet_embeddingNP = rows({21, 22, 23});
  store.my_known_lite_fnet_embeddingNP = rows({31, 32, 33});
  // Sample i is filled with (10i, 20i, 30i), so sample 0 is black and sample 2 is (20, 40, 60);
  // after "ben" goes, the sample at index 1 must be that last one.
  for (int i = 0; i < 3; ++i)
    store.my_known_sample_BGRimage_np_list.push_back(
        cv::Mat(168, 168, CV_8UC3, cv::Scalar(10 * i, 20 * i, 30 * i)));
  // Only anna and ben have identity lists; after the round trip cleo must still have none, since
  // the whole map is compared.
  store.cached_img_file_hash_list_dict = {{"anna", {"annaa.png1.5"}}, {"ben", {"benb.png2.5"}}};
  return store;
}

// True only for equal dimensions, element type and every element, because the largest absolute
// difference must be exactly zero; the size and type tests run first because cv::norm needs two
// arrays of the same size and type.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Each start() reads the store files afresh, so a second call in one test acts as a restart of the
// worker over whatever the first left on disk.
class Store : public ::testing::Test {
 protected:
  // With this path unset the worker has no face-ID folder, and the identity lists then stay
  // unloaded at start.
  Store() { rig.args.faceids_images_root_folder_pathname.reset(); }
  WorkerState start() { return start_identification_worker(rig.steps()); }
  quorvane::testing::Rig rig;
};

// With no data.dat the start prints nothing, puts no line, and leaves the embedding matrices
// disengaged; compare AStoreWithoutRows, where they come back engaged with zero rows.
TEST_F(Store, FirstStartHasNoStoreAndNoLine) {
  ::testing::internal::CaptureStdout();
  WorkerState state = start();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(state.store.my_known_id_list.empty());
  EXPECT_FALSE(state.store.my_known_heavy_enet_embeddingNP);
  EXPECT_TRUE(state.store.my_known_sample_BGRimage_np_list.empty());
  EXPECT_TRUE(rig.lines().empty());
}

// The store is saved, read straight through the crypto layer under the device key and IV, then
// loaded again after passkey protection is switched on, which must change nothing about how
// data.dat opens.
TEST_F(Store, SavedStoreComesBackInFileOrderUnderTheDeviceKeyAlone) {
  WorkerState state = start();
  state.store = three_ids();
  ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));

  // Any reader with the device key and the IV opens the files: no passkey plays a part.
  const crypto::cAES_CBC_PKCS7 aes;
  auto record = crypto::handle_secure_read_object_from_file(
      rig.dir / "data.dat", aes, rig.args.device_IV_bytes, quorvane::testing::test_device_key());
  ASSERT_TRUE(record);
  // The record has six items in a fixed order: item 0 is the ID list, and LayoutFaultsAreRefused
  // treats item 2 as a matrix and item 5 as the sample list.
  ASSERT_EQ(record->size(), 6u);
  EXPECT_EQ((*record)[0], runtime::Value({"anna", "ben", "cleo"}));

  rig.settings.set(pipeline::key::is_passkey_protected, true);
  ::testing::internal::CaptureStdout();
  WorkerState again = start();
  // This line is printed only when a saved store is found; a first start prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Load saved face ids from file.\n");
  const KnownIdStore expected = three_ids();
  EXPECT_EQ(again.store.my_known_id_list, expected.my_known_id_list);
  EXPECT_TRUE(same(*again.store.my_known_heavy_enet_embeddingNP,
                   *expected.my_known_heavy_enet_embeddingNP));
  EXPECT_TRUE(
      same(*again.store.my_known_lite_fnet_embeddingNP, *expected.my_known_lite_fnet_embeddingNP));
  ASSERT_EQ(again.store.my_known_sample_BGRimage_np_list.size(), 3u);
  EXPECT_TRUE(same(again.store.my_known_sample_BGRimage_np_list[2],
                   expected.my_known_sample_BGRimage_np_list[2]));
  // The identity lists are read only beside a usable face-ID folder.
  EXPECT_TRUE(again.store.cached_img_file_hash_list_dict.empty());
  // Loaded by hand, since the fixture starts without a face-ID folder.
  load_image_identity_lists(rig.steps().store_files, again.store, true);
  EXPECT_EQ(again.store.cached_img_file_hash_list_dict, expected.cached_img_file_hash_list_dict);
  EXPECT_TRUE(rig.lines().empty());
}

// An unknown ID returns false and leaves all three entries; removing the middle one drops row 1
// from every matrix and the sample list, so fnet goes from 11, 12, 13 to 11, 13 and anna and cleo
// keep their rows aligned.
TEST_F(Store, RemovingTheMiddleIdKeepsTheOthersRowsInStep) {
  KnownIdStore store = three_ids();
  EXPECT_FALSE(remove_known_id(store, "dora"));
  EXPECT_EQ(store.my_known_id_list.size(), 3u);
  EXPECT_TRUE(remove_known_id(store, "ben"));
  EXPECT_EQ(store.my_known_id_list, (std::vector<std::string>{"anna", "cleo"}));
  EXPECT_TRUE(same(*store.my_known_heavy_fnet_embeddingNP, rows({11, 13})));
  EXPECT_TRUE(same(*store.my_known_lite_enet_embeddingNP, rows({21, 23})));
  EXPECT_TRUE(same(store.my_known_sample_BGRimage_np_list[1],
                   three_ids().my_known_sample_BGRimage_np_list[2]));
}

// Removing every ID leaves each matrix engaged with zero rows rather than disengaged, and that
// shape survives a save and a restart without any information line.
TEST_F(Store, AStoreWithoutRowsSavesAndLoadsAsOne) {
  WorkerState state = start();
  state.store = three_ids();
  for (const char* id : {"anna", "ben", "cleo"}) ASSERT_TRUE(remove_known_id(state.store, id));
  ASSERT_TRUE(state.store.my_known_heavy_enet_embeddingNP);
  EXPECT_EQ(state.store.my_known_heavy_enet_embeddingNP->rows, 0);
  ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));
  WorkerState again = start();
  EXPECT_TRUE(again.store.my_known_id_list.empty());
  EXPECT_EQ(rig.lines(), std::vector<std::string>{});
  ASSERT_TRUE(again.store.my_known_lite_fnet_embeddingNP);
  EXPECT_EQ(again.store.my_known_lite_fnet_embeddingNP->rows, 0);
  EXPECT_TRUE(rig.lines().empty());
}

// Reads the whole file as raw bytes, for byte-for-byte comparisons with what a start or a failed
// save left behind.
crypto::Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content with exactly these bytes, truncating anything longer that was there.
void put_bytes(const std::filesystem::path& path, const crypto::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A store the worker could not read stays where it is until the first save,
// which keeps it aside first; while it cannot be kept, no save replaces it.
TEST_F(Store, AStoreNotReadIsKeptAsideByTheFirstSaveAndNeverReplacedUnkept) {
  const crypto::cAES_CBC_PKCS7 aes;
  const auto path = rig.dir / "data.dat";
  // The line has a common start and end; only the middle names why the file was not read.
  const std::string line_start = "Error: face-ID store " + path.string();
  const std::string line_end =
      "; starting without face IDs; the file is kept aside before the first save.";
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string line;
  };
  // Three stores that do not load: plain garbage, a real save with one bit changed, and a
  // well-encrypted record of the wrong shape.
  const Case cases[] = {
      {"damaged", [&] { put_bytes(path, crypto::Bytes(64, 'x')); },
       line_start + " cannot be read" + line_end},
      {"a bit flipped inside a matrix",
       [&] {
         WorkerState state = start();
         state.store = three_ids();
         ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));
         // Only data.dat is left unreadable, so the start puts exactly one line.
         std::filesystem::remove(rig.dir / "faceids_image_cache.dat");
         crypto::Bytes file = file_bytes(path);
         // Decrypted only to find where the lite fnet matrix sits in the plain text.
         const crypto::Bytes plain =
             aes.decode(file, quorvane::testing::test_device_key(), rig.args.device_IV_bytes);
         const cv::Mat lite_full = rows({31, 32, 33});
         // One row is 128 doubles of 8 bytes, that is 1024 bytes of the value 31, the first row of
         // the lite fnet matrix.
         const crypto::Bytes row(lite_full.data, lite_full.data + 128 * 8);
         const auto at = std::search(plain.begin(), plain.end(), row.begin(), row.end());
         ASSERT_NE(at, plain.end());
         // The offset found in the plain text plus 400 is used directly as an index into the
         // encrypted file, and one bit there is changed.
         file[static_cast<std::size_t>(at - plain.begin()) + 400] ^= 0x20;
         put_bytes(path, file);
       },
       line_start + " cannot be read" + line_end},
      {"another layout",
       [&] {
         // The record holds only the ID list, encrypted under the same key and IV, so it decrypts
         // but is not six items.
         crypto::FilesNotRead none;
         ASSERT_TRUE(crypto::handle_secure_write_object_to_file(
             three_ids().my_known_id_list, path, aes, rig.args.device_IV_bytes,
             quorvane::testing::test_device_key(), rig.info, rig.mode, none));
       },
       line_start + " holds no face-ID store (the record does not hold six items)" + line_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the scratch folder, faceids included, so each case starts with no store, no lists
    // and no kept copies.
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path()))
      std::filesystem::remove_all(entry.path());
    c.write();
    // The start must report once, start empty and leave data.dat exactly as it was.
    const crypto::Bytes original = file_bytes(path);
    WorkerState state = start();
    EXPECT_TRUE(state.store.my_known_id_list.empty());
    EXPECT_FALSE(state.store.my_known_lite_fnet_embeddingNP);
    EXPECT_EQ(rig.lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(file_bytes(path), original);

    // Every name it could be kept under is taken: the saves fail and say so.
    quorvane::testing::take_every_kept_aside_name(path);
    // Even an empty store must not be saved over a file not yet kept aside.
    state.store.my_known_id_list = {};
    // Two attempts show that each failed save reports again and still leaves data.dat untouched.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(save_known_id_store(rig.steps().store_files, state.store));
      EXPECT_EQ(rig.lines(),
                std::vector<std::string>{quorvane::testing::no_name_to_keep_aside_line(path)});
      EXPECT_EQ(file_bytes(path), original);
    }
    // The failing saves leave the mode at error, as FilesNotReadStayInPlace checks; it is set back
    // before the saves that must succeed.
    rig.mode.store(SYS_MODE_OPERATION_INT);

    // A name set free: the next save keeps it there, and the one after keeps nothing more.
    std::filesystem::remove(rig.dir / "data.dat.unreadable.7");
    // files_not_read is carried across the new store; without it the save would not know data.dat
    // must be kept aside first.
    crypto::FilesNotRead not_read = std::move(state.store.files_not_read);
    state.store = three_ids();
    state.store.files_not_read = std::move(not_read);
    ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));
    EXPECT_EQ(file_bytes(rig.dir / "data.dat.unreadable.7"), original);
    ASSERT_TRUE(remove_known_id(state.store, "anna"));
    ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));
    // data.dat, the lists file and the hundred kept-aside names give 102, so the second save added
    // no second copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir.path()), {}), 102);
    EXPECT_TRUE(rig.lines().empty());
    // A restart reads the newly saved store, not the kept copy.
    EXPECT_EQ(start().store.my_known_id_list, (std::vector<std::string>{"ben", "cleo"}));
  }
}

// Both files not read, and the identity lists cannot be kept aside: a save
// replaces neither and moves neither, and says so once. Once they can be
// kept, a save keeps each aside once.
TEST_F(Store, FilesNotReadStayInPlaceTogetherWhileOneCannotBeKeptAside) {
  const auto data = rig.dir / "data.dat";
  const auto lists = rig.dir / "faceids_image_cache.dat";
  const crypto::Bytes damaged_data(64, 'x'), damaged_lists(48, 'y');
  put_bytes(data, damaged_data);
  put_bytes(lists, damaged_lists);
  WorkerState state = start();
  EXPECT_EQ(rig.lines(),
            (std::vector<std::string>{
                "Error: face-ID store " + data.string() +
                    " cannot be read; starting without face IDs; the file is kept aside before "
                    "the first save.",
                "Error: image identity lists " + lists.string() +
                    " cannot be read (it does not decrypt or is damaged); the file is kept aside "
                    "before the first save."}));
  // Only the lists' names are taken; every name data.dat could be kept under stays free.
  quorvane::testing::take_every_kept_aside_name(lists);
  crypto::FilesNotRead not_read = std::move(state.store.files_not_read);
  state.store = three_ids();
  state.store.files_not_read = std::move(not_read);

  // Each save fails before touching either file: no data.dat.unreadable appears although its name
  // is free, so both files are kept aside together or not at all.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(save_known_id_store(rig.steps().store_files, state.store));
    EXPECT_EQ(rig.lines(),
              std::vector<std::string>{quorvane::testing::no_name_to_keep_aside_line(lists)});
    EXPECT_EQ(file_bytes(data), damaged_data);
    EXPECT_EQ(file_bytes(lists), damaged_lists);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data.dat.unreadable"));
  }
  // A save that cannot keep a file aside sets the error mode.
  EXPECT_EQ(rig.mode.load(), SYS_MODE_ERROR_OCCURRED_INT);

  std::filesystem::remove(rig.dir / "faceids_image_cache.dat.unreadable.7");
  // The first save keeps both files aside and the second must keep nothing more, as the count of
  // 104 below shows.
  for (int save = 0; save < 2; ++save)
    ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));
  // data.dat had all its names free, so it goes under the plain .unreadable name; the lists take
  // the one freed name.
  EXPECT_EQ(file_bytes(rig.dir / "data.dat.unreadable"), damaged_data);
  EXPECT_EQ(file_bytes(rig.dir / "faceids_image_cache.dat.unreadable.7"), damaged_lists);
  // The face-ID folder, the two files, data.dat's one copy and the lists' hundred.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.dir.path()), {}), 104);
  EXPECT_TRUE(rig.lines().empty());
  EXPECT_EQ(start().store.my_known_id_list, three_ids().my_known_id_list);
}

// Each case breaks one rule of a valid record and reading it must throw std::invalid_argument: six
// items, unique IDs, one sample per ID, every matrix present, IDs as text.
TEST(StoreRecord, LayoutFaultsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(runtime::Value&)> change;
  };
  const Case cases[] = {
      {"five items", [](runtime::Value& r) { r.erase(r.size() - 1); }},
      {"an ID twice", [](runtime::Value& r) { r[0][1] = "anna"; }},
      {"one sample short", [](runtime::Value& r) { r[5].erase(r[5].size() - 1); }},
      {"a matrix absent", [](runtime::Value& r) { r[2] = nullptr; }},
      {"an ID not a text", [](runtime::Value& r) { r[0][0] = 7; }},
  };
  for (const Case& c : cases) {
    runtime::Value record = known_id_store_record(three_ids());
    c.change(record);
    // A fresh store each time, so one case cannot affect the next.
    KnownIdStore store;
    EXPECT_THROW(read_known_id_store_record(record, store), std::invalid_argument) << c.what;
  }
}

// When the lists file cannot be replaced the save returns false, sets the error mode and reports;
// data.dat must keep its old three IDs even though it was written first or together with the
// lists.
TEST_F(Store, AFailedWriteLeavesBothFilesAsTheyWere) {
  WorkerState state = start();
  state.store = three_ids();
  ASSERT_TRUE(save_known_id_store(rig.steps().store_files, state.store));
  // The identity lists cannot be replaced: a folder stands at their path.
  const auto cache = rig.dir / "faceids_image_cache.dat";
  std::filesystem::remove(cache);
  std::filesystem::create_directory(cache);
  ASSERT_TRUE(remove_known_id(state.store, "anna"));
  EXPECT_FALSE(save_known_id_store(rig.steps().store_files, state.store));
  EXPECT_EQ(rig.mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
  const auto lines = rig.lines();
  ASSERT_FALSE(lines.empty());
  // rfind at position 0 checks only that the first line starts with this text.
  EXPECT_EQ(lines[0].rfind("Error during writing ", 0), 0u) << lines[0];
  rig.mode.store(SYS_MODE_OPERATION_INT);
  std::filesystem::remove(cache);
  WorkerState again = start();
  EXPECT_EQ(again.store.my_known_id_list.size(), 3u);  // data.dat kept its old content
}

}  // namespace
}  // namespace quorvane::identification
