/*
 * Tests the encrypted object files. An ordered JSON object is serialised to CBOR behind a magic
 * and a version byte, with a SHA-256 digest in the files' form, then AES-CBC encrypted with the
 * device key and IV. A read gives nothing for any file that does not decode whole. An owner's load
 * reports the file as absent, used, refused or not readable, and records any file it could not use
 * in FilesNotRead. A later write checks that set and keeps the old file aside under a
 * ".unreadable" name before replacing it. A failed write posts one line to the info queue and sets
 * the mode cell to error unless a shutdown has begun.
 */
#include "crypto/secure_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "crypto/key_material.h"
#include "quorvane/constants.h"
#include "support/hex.h"
#include "support/kept_aside.h"
#include "support/test_paths.h"

namespace quorvane::crypto {
namespace {

namespace fs = std::filesystem;
using Object = nlohmann::ordered_json;
using testing::from_hex;

Bytes read_bytes(const fs::path& path) {
  // A missing file leaves the stream failed, so the result is empty bytes.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  // Truncates first, so the file holds exactly these bytes whatever it held before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Sorted, so a folder listing compares the same whatever order the directory is read in.
  std::sort(names.begin(), names.end());
  return names;
}

// The kind of a value as the stored format distinguishes it: both integer
// representations are one kind.
std::string kind(const Object& value) {
  // A value stored as unsigned can come back signed without counting as a change. A float and an
  // integer still count as different kinds.
  if (value.is_number_integer()) return "integer";
  return value.type_name();
}

// Same kinds, same key order and same values, all the way down.
void expect_same(const Object& restored, const Object& original, const std::string& where = "$") {
  // Walks both objects' iterators in step, so key order is checked as well as content. `where`
  // builds a path such as "$.zrgau.alpha[1]" for failure messages. An ASSERT returns only from the
  // current level of the recursion.
  ASSERT_EQ(kind(restored), kind(original)) << where;
  if (original.is_object()) {
    ASSERT_EQ(restored.size(), original.size()) << where;
    auto r = restored.begin();
    for (auto o = original.begin(); o != original.end(); ++o, ++r) {
      ASSERT_EQ(r.key(), o.key()) << where;
      expect_same(r.value(), o.value(), where + "." + o.key());
    }
  } else if (original.is_array()) {
    ASSERT_EQ(restored.size(), original.size()) << where;
    for (std::size_t i = 0; i < original.size(); ++i)
      expect_same(restored[i], original[i], where + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(restored, original) << where;
  }
}

cv::Mat embeddings(int rows, double offset) {
  // Each value depends on its row, its column and `offset`, for example 0.1 + 0.001 - 2e-7 at row
  // 1, column 2. This keeps each matrix's raw bytes unique so they can be found in the plaintext.
  cv::Mat mat(rows, 128, CV_64F);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 128; ++c) mat.at<double>(r, c) = offset + r * 0.001 - c * 1e-7;
  return mat;
}

cv::Mat sample_image(int seed) {
  cv::Mat image(112, 96, CV_8UC3);
  // A fixed seed makes the image reproducible, so a later call gives the same pixels to compare
  // against.
  cv::RNG(static_cast<std::uint64_t>(seed) + 1).fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

Object realistic_settings(const Bytes& device_key) {
  // One value of each kind the format must keep: binary key bytes, a whole float, an integer too
  // large for a double to hold exactly, null, text outside ASCII, and a nested object whose keys
  // are not in sorted order.
  Object settings = Object::object();
  settings["bpgjq"] = "10000000f3b2a1c9";
  settings["utzjh"] = Object::binary(device_key);
  settings["vldbd"] = 32;
  settings["jaksz"] = 21;
  settings["cam_setup"] = "MONO_PICAM";
  settings["wnsqw"] = false;
  settings["mlydq"] = true;
  settings["qhxra"] = 0.62;
  settings["pkzve"] = 1.0;  // a whole float stays a float
  settings["ebtlm"] = -40;
  settings["yfwco"] = std::int64_t{9007199254740993};  // beyond double precision
  settings["smdfw"] = nullptr;
  settings["udprt"] = Object::array({"alice@example.org", "bob@example.org"});
  settings["zrgau"] = Object{{"zeta", 1}, {"alpha", Object::array({1, 2.5, "x", nullptr})}};
  settings["nmtqe"] = "Zürich ✓";
  return settings;
}

// The face-ID store: IDs, four K x 128 embedding matrices (one of them none)
// and one sample image per ID.
Object face_id_store() {
  // Index 3 of the store is null, standing for the matrix that is absent.
  Object images = Object::array();
  for (int i = 0; i < 3; ++i) images.push_back(tagged_array_from_mat(sample_image(i)));
  return Object::array({Object::array({"alice", "bob", "carol"}),
                        tagged_array_from_mat(embeddings(3, 0.1)),
                        tagged_array_from_mat(embeddings(3, 0.2)), nullptr,
                        tagged_array_from_mat(embeddings(3, 0.4)), images});
}

// Never throws, so a load with it reports `used` for any object that reads.
void take_any(const Object&) {}

// An owner that uses only dictionaries, as the settings handler does.
void refuse_all_but_dictionaries(const Object& obj) {
  // Throwing is how an owner refuses an object. The exception's text becomes the load's `why`.
  if (!obj.is_object()) throw std::invalid_argument("not a dictionary");
}

class SecureFileTest : public ::testing::Test {
 protected:
  // The device key material of serial "10000000f3b2a1c9" under the default
  // salt (checked against openssl in key_material_test.cpp).
  const Bytes iv = device_IV_bytes_from_serial("10000000f3b2a1c9");
  // Must match `iv` and the default salt. The files written here are read back only with this
  // pair.
  const Bytes key = from_hex("85b2a4f89f1ccd647941b6e03eb408aacc607a10336a2c208327f51b0a64e623");
  const cAES_CBC_PKCS7 aes;
  quorvane::testing::TempDir dir;
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  // Shared by the fixture's load and write, so a write knows which files its owner could not read.
  FilesNotRead not_read;

  bool write(const Object& obj, const fs::path& path) {
    return handle_secure_write_object_to_file(obj, path, aes, iv, key, info, mode, not_read);
  }
  std::optional<Object> read(const fs::path& path) {
    // A bare read: it neither looks at nor changes `not_read`, and it posts no line.
    return handle_secure_read_object_from_file(path, aes, iv, key);
  }
  // An owner's load, by default of an owner that takes any object.
  LoadedFile load(const fs::path& path, const ObjectUse& use = take_any) {
    return load_secure_object_file(path, aes, iv, key, not_read, use);
  }
  std::vector<std::string> info_lines() {
    std::vector<std::string> lines;
    while (auto line = info.try_take()) lines.push_back(*line);
    return lines;
  }
};

TEST_F(SecureFileTest, SettingsAndFaceIdStoreRoundTripWithKindsOrderAndArrays) {
  const Object settings = realistic_settings(key);
  const Object store = face_id_store();
  ASSERT_TRUE(write(settings, dir / "settings.dat"));
  ASSERT_TRUE(write(store, dir / "data.dat"));

  const auto settings_back = read(dir / "settings.dat");
  ASSERT_TRUE(settings_back);
  expect_same(*settings_back, settings);

  const auto store_back = read(dir / "data.dat");
  ASSERT_TRUE(store_back);
  expect_same(*store_back, store);
  const cv::Mat heavy = mat_from_tagged_array((*store_back)[1]);
  EXPECT_EQ(heavy.type(), CV_64F);
  // cv::Size takes width first, so (128, 3) is 3 rows of 128.
  EXPECT_EQ(heavy.size(), cv::Size(128, 3));
  EXPECT_EQ(cv::norm(heavy, embeddings(3, 0.1), cv::NORM_INF), 0.0);
  EXPECT_TRUE((*store_back)[3].is_null());
  const cv::Mat image = mat_from_tagged_array((*store_back)[5][2]);
  EXPECT_EQ(image.type(), CV_8UC3);
  EXPECT_EQ(image.size(), cv::Size(96, 112));
  EXPECT_EQ(cv::norm(image, sample_image(2), cv::NORM_INF), 0.0);

  // A successful write posts nothing and leaves the mode alone.
  EXPECT_TRUE(info_lines().empty());
  EXPECT_EQ(mode.load(), SYS_MODE_OPERATION_INT);
}

TEST_F(SecureFileTest, FileIsTheBareCiphertextReadableOnlyByItsOwner) {
  const Object obj = Object{{"abcde", "x"}};
  ASSERT_TRUE(write(obj, dir / "scripts.dat"));
  const std::size_t serialised = pickle_obj_to_digested_bytes(obj).size();
  const Bytes content = read_bytes(dir / "scripts.dat");
  // PKCS7 always adds 1 to 16 bytes, so a serialisation of 45 bytes gives 48 and one of 48 gives
  // 64. No header sits in front of the ciphertext.
  EXPECT_EQ(content.size(), 16 * (serialised / 16 + 1));
  EXPECT_EQ(aes.decode(content, key, iv), pickle_obj_to_digested_bytes(obj));
  struct stat info_of_file {};
  ASSERT_EQ(::stat((dir / "scripts.dat").c_str(), &info_of_file), 0);
  EXPECT_EQ(info_of_file.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"scripts.dat"});
}

TEST_F(SecureFileTest, UnusableFilesReadAsNothingAndQuietly) {
  ASSERT_TRUE(write(realistic_settings(key), dir / "good.dat"));
  const Bytes good = read_bytes(dir / "good.dat");
  Bytes other_version = pickle_obj_to_bytes(Object{{"a", 1}});
  // Sets the version byte, which follows the magic, to one past the digested format.
  other_version[OBJECT_MAGIC.size()] = DIGESTED_OBJECT_FORMAT_VERSION + 1;
  const struct {
    const char* name;
    std::optional<Bytes> content;  // nothing: no file at all
  } cases[] = {
      {"missing file", std::nullopt},
      {"empty file", Bytes{}},
      {"15 bytes", Bytes(15, 1)},
      {"truncated by a block", Bytes(good.begin(), good.end() - 16)},
      {"one byte too many",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }()},
      {"random blocks", aes.gen_random_bytes(64)},
      {"written on another board (key)",
       aes.encode(pickle_obj_to_bytes(Object{{"a", 1}}), Bytes(32, 9), iv)},
      {"written on another board (iv)",
       aes.encode(pickle_obj_to_bytes(Object{{"a", 1}}), key, Bytes(16, 9))},
      {"foreign plaintext with valid padding", aes.encode(bytes_of("{\"a\": 1}"), key, iv)},
      {"other format version", aes.encode(other_version, key, iv)},
      {"cbor cut short",
       [&] {
         Bytes cut = pickle_obj_to_bytes(realistic_settings(key));
         cut.erase(cut.end() - 3, cut.end());
         return aes.encode(cut, key, iv);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "case.dat";
    // Removed before each case, so the missing-file case really has no file.
    fs::remove(path);
    if (c.content) write_bytes(path, *c.content);
    EXPECT_FALSE(read(path));
  }
  // An empty key makes the decryption fail, and that failure is a read of nothing, not an
  // exception.
  EXPECT_FALSE(handle_secure_read_object_from_file(dir / "good.dat", aes, iv, Bytes{}));
  EXPECT_FALSE(read(dir.path()));  // a folder, not a file
  // Reads never report, so even these failures post no line and do not touch the mode.
  EXPECT_TRUE(info_lines().empty());
  EXPECT_EQ(mode.load(), SYS_MODE_OPERATION_INT);
}

// Where `part` lies in `plain`: the first byte of its first occurrence.
std::size_t offset_of(const Bytes& plain, const Bytes& part) {
  // An EXPECT rather than an ASSERT: a miss records a failure and returns the plaintext size.
  const auto at = std::search(plain.begin(), plain.end(), part.begin(), part.end());
  EXPECT_NE(at, plain.end());
  return static_cast<std::size_t>(at - plain.begin());
}

Bytes bytes_of_mat(const cv::Mat& mat) {
  // Valid only for continuous matrices, which all of these are, since the matrix's bytes are taken
  // as one run.
  return Bytes(mat.data, mat.data + mat.total() * mat.elemSize());
}

// A damaged file is one that cannot be read, not a file of other values: in
// CBC a flipped bit garbles its own block and flips one bit of the next,
// and the serialised form would take either inside a matrix or a picture.
TEST_F(SecureFileTest, AFileReadsOnlyWhenItReadsBackWhole) {
  const Object store = face_id_store();
  ASSERT_TRUE(write(store, dir / "data.dat"));
  const Bytes file = read_bytes(dir / "data.dat");
  const Bytes plain = aes.decode(file, key, iv);
  // In CBC, plaintext byte i lies in ciphertext byte i's block, so these plaintext offsets are
  // also the places to flip in the file.
  const std::size_t ids = offset_of(plain, bytes_of("carol"));
  const std::size_t heavy_eye = offset_of(plain, bytes_of_mat(embeddings(3, 0.1)));
  const std::size_t heavy_full = offset_of(plain, bytes_of_mat(embeddings(3, 0.2)));
  const std::size_t lite_full = offset_of(plain, bytes_of_mat(embeddings(3, 0.4)));
  const std::size_t picture = offset_of(plain, bytes_of_mat(sample_image(1)));
  // Flips one bit of a copy of the file. `at` throws if the offset lies past the end.
  const auto flipped = [&](std::size_t at, int bit) {
    Bytes damaged = file;
    damaged.at(at) ^= static_cast<std::uint8_t>(1 << bit);
    return damaged;
  };
  const struct {
    const char* name;
    Bytes content;
  } damaged[] = {
      {"magic and version", flipped(2, 0)},
      {"digest", flipped(OBJECT_MAGIC.size() + 1 + 20, 3)},
      {"ID list", flipped(ids + 2, 1)},
      {"heavy eye-region row", flipped(heavy_eye + 8 * 200 + 3, 6)},
      {"heavy full-face row", flipped(heavy_full + 8 * 130, 7)},
      {"lite full-face row", flipped(lite_full + 8 * 300 + 5, 0)},
      {"sample picture", flipped(picture + 9000, 4)},
      {"block before the last", flipped(file.size() - 20, 2)},
      {"last block", flipped(file.size() - 1, 5)},
      {"cut short by a block", Bytes(file.begin(), file.end() - 16)},
      {"cut in half", Bytes(file.begin(), file.begin() + file.size() / 32 * 16)},
      {"a block appended",
       [&] {
         Bytes longer = file;
         const Bytes block = aes.gen_random_bytes(16);
         longer.insert(longer.end(), block.begin(), block.end());
         return longer;
       }()},
      {"the file twice",
       [&] {
         Bytes twice = file;
         twice.insert(twice.end(), file.begin(), file.end());
         return twice;
       }()},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "damaged.dat";
    write_bytes(path, c.content);
    EXPECT_FALSE(read(path));
    EXPECT_EQ(load(path).outcome, LoadedFile::Outcome::not_readable);
    EXPECT_TRUE(not_read.contains(path));
    // Cleared, so each case has to list its own file.
    not_read = FilesNotRead();
  }

  // A file written before files carried their digest still reads as it did.
  write_bytes(dir / "old.dat", aes.encode(pickle_obj_to_bytes(store), key, iv));
  // The file below uses the plain form with no digest. It must still load, and stay off the
  // not-read list.
  std::optional<Object> old;
  EXPECT_TRUE(load(dir / "old.dat", [&old](const Object& obj) { old = obj; }).used());
  ASSERT_TRUE(old);
  expect_same(*old, store);
  EXPECT_FALSE(not_read.contains(dir / "old.dat"));
  EXPECT_TRUE(info_lines().empty());
}

TEST_F(SecureFileTest, AFileIsKeptAsideUnderTheFirstFreeNameAndNeverOverAnother) {
  const fs::path path = dir / "data.dat";
  // The base name and .2 are already taken, so the three files below go to .1, .3 and .4: the
  // first free names in that order.
  std::ofstream(dir / "data.dat.unreadable") << "kept first";
  std::ofstream(dir / "data.dat.unreadable.2") << "kept third";
  const struct {
    const char* content;
    const char* kept_as;
  } cases[] = {{"second", "data.dat.unreadable.1"},
               {"fourth", "data.dat.unreadable.3"},
               {"fifth", "data.dat.unreadable.4"}};
  for (const auto& c : cases) {
    std::ofstream(path) << c.content;
    EXPECT_EQ(keep_file_aside(path), dir / c.kept_as);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_bytes(dir / c.kept_as), bytes_of(c.content));
  }
  EXPECT_EQ(read_bytes(dir / "data.dat.unreadable"), bytes_of("kept first"));
  EXPECT_EQ(read_bytes(dir / "data.dat.unreadable.2"), bytes_of("kept third"));

  // With every name taken the file stays where it is.
  quorvane::testing::take_every_kept_aside_name(path);
  // With every name taken, keeping aside throws and the file is neither moved nor changed. A
  // missing file throws as well.
  std::ofstream(path) << "last";
  EXPECT_THROW(keep_file_aside(path), std::exception);
  EXPECT_EQ(read_bytes(path), bytes_of("last"));
  EXPECT_THROW(keep_file_aside(dir / "missing.dat"), std::exception);
}

// What the owner could not read is kept aside before a write replaces it,
// once: the next write replaces what the first one wrote.
TEST_F(SecureFileTest, AFileNotReadIsKeptAsideOnceBeforeItIsReplaced) {
  const fs::path path = dir / "data.dat";
  // Encrypted under a different key, so it cannot be read here.
  const Bytes foreign = aes.encode(pickle_obj_to_bytes(Object{{"old", 1}}), Bytes(32, 9), iv);
  write_bytes(path, foreign);
  EXPECT_EQ(load(path).outcome, LoadedFile::Outcome::not_readable);
  // Read, but of no use to its owner: kept all the same.
  const fs::path settings = dir / "settings.dat";
  ASSERT_TRUE(write(Object::array({1, 2}), settings));
  const Bytes not_a_dictionary = read_bytes(settings);
  // The load decodes the file, but this owner refuses it, so the file is listed just like an
  // unreadable one.
  EXPECT_EQ(load(settings, refuse_all_but_dictionaries).outcome, LoadedFile::Outcome::refused);

  // The first write to each listed file keeps the old file aside, then writes. The second write
  // finds it no longer listed and simply replaces it.
  ASSERT_TRUE(write(Object{{"new", 1}}, path));
  ASSERT_TRUE(write(Object{{"new", 2}}, settings));
  EXPECT_EQ(read_bytes(dir / "data.dat.unreadable"), foreign);
  EXPECT_EQ(read_bytes(dir / "settings.dat.unreadable"), not_a_dictionary);
  EXPECT_EQ(read(path), (Object{{"new", 1}}));
  EXPECT_EQ(read(settings), (Object{{"new", 2}}));

  ASSERT_TRUE(write(Object{{"newer", 2}}, path));
  ASSERT_TRUE(write(Object{{"newer", 3}}, settings));
  // One taken away since its load leaves nothing to keep.
  const fs::path scripts = dir / "scripts.dat";
  // Listed as not readable, but removed before the write, so there is nothing to keep aside and no
  // .unreadable name appears.
  write_bytes(scripts, Bytes(48, 3));
  EXPECT_EQ(load(scripts).outcome, LoadedFile::Outcome::not_readable);
  fs::remove(scripts);
  ASSERT_TRUE(write(Object{{"scripts", 1}}, scripts));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"data.dat", "data.dat.unreadable", "scripts.dat",
                                      "settings.dat", "settings.dat.unreadable"}));
  EXPECT_TRUE(info_lines().empty());
  EXPECT_EQ(mode.load(), SYS_MODE_OPERATION_INT);
}

TEST_F(SecureFileTest, AFileNotReadThatCannotBeKeptAsideIsNotReplaced) {
  const fs::path path = dir / "data.dat";
  write_bytes(path, Bytes(64, 7));
  EXPECT_EQ(load(path).outcome, LoadedFile::Outcome::not_readable);
  quorvane::testing::take_every_kept_aside_name(path);

  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(write(Object{{"new", 1}}, path));
    EXPECT_EQ(read_bytes(path), Bytes(64, 7));
    const auto lines = info_lines();
    // Each failed attempt posts exactly one line and leaves the old bytes in place.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Error during writing " + path.string() +
                                     ": it could not be read and cannot be kept aside ("))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("), so it is left in place")) << lines[0];
  }
  EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
  // 101 is data.dat plus the names take_every_kept_aside_name created. A leftover temporary would
  // make it one more.
  EXPECT_EQ(names_in(dir.path()).size(), 101u);  // no temporary file left

  // Once a name is free, the next write keeps it there and goes on.
  fs::remove(dir / "data.dat.unreadable.42");
  // .42 is now the only free name, so it gets the kept copy and the write goes on.
  EXPECT_TRUE(write(Object{{"new", 1}}, path));
  EXPECT_EQ(read_bytes(dir / "data.dat.unreadable.42"), Bytes(64, 7));
  EXPECT_EQ(read(path), (Object{{"new", 1}}));
}

// Saves of two files as one that fail at the second (here a folder stands
// where it goes) put the first back under its own name, with its own content:
// it stays listed, and the first save that goes through keeps it aside once.
TEST_F(SecureFileTest, FailedSavesInARowPutADamagedFileBackAndKeepItOnce) {
  const fs::path data = dir / "data.dat";
  const fs::path lists = dir / "lists.dat";
  write_bytes(data, Bytes(64, 7));
  EXPECT_EQ(load(data).outcome, LoadedFile::Outcome::not_readable);
  fs::create_directory(lists);
  const Object store = Object{{"store", 1}}, identity = Object{{"lists", 2}};
  const auto save = [&] {
    return handle_secure_write_objects_to_files({{store, data}, {identity, lists}}, aes, iv, key,
                                                info, mode, not_read);
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // The result is the index of the file that failed, so 1 is the second file, where a folder
    // blocks the write.
    EXPECT_EQ(save(), std::optional<std::size_t>(1));
    const auto lines = info_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Error during writing " + lists.string() + ": ")) << lines[0];
    // No .unreadable name after any attempt: every failed save puts data.dat back and leaves it
    // listed.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data.dat", "lists.dat"}));
    EXPECT_EQ(read_bytes(data), Bytes(64, 7));
    EXPECT_TRUE(not_read.contains(data));
  }
  fs::remove(lists);
  // Two saves: the first keeps data.dat aside and takes it off the list, the second just replaces
  // it, so there is still a single .unreadable.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(save(), std::nullopt);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"data.dat", "data.dat.unreadable", "lists.dat"}));
  EXPECT_EQ(read_bytes(dir / "data.dat.unreadable"), Bytes(64, 7));
  EXPECT_EQ(read(data), store);
  EXPECT_FALSE(not_read.contains(data));
  EXPECT_TRUE(info_lines().empty());
}

// Waits until the clock that stamps change times has moved past the change
// time of `path`, so that any change of it from now on shows in that time.
void wait_past_change_time(const fs::path& path) {
  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  const fs::path probe = path.parent_path() / "probe";
  // File times advance in coarse steps. A probe is written until its change time passes the
  // file's, so a rename or change of the file after this shows as a newer time.
  for (;;) {
    std::ofstream(probe) << "x";
    struct stat touched {};
    ASSERT_EQ(::stat(probe.c_str(), &touched), 0);
    if (std::tie(touched.st_ctim.tv_sec, touched.st_ctim.tv_nsec) >
        std::tie(file.st_ctim.tv_sec, file.st_ctim.tv_nsec))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::remove(probe);
}

// Every new content is written before anything is kept aside: a save whose
// second file cannot be written beside its place (its folder is missing)
// leaves a file not read as it was, not even renamed and renamed back.
TEST_F(SecureFileTest, ASaveThatCannotWriteEveryNewContentMovesNothing) {
  const fs::path data = dir / "data.dat";
  const fs::path lists = dir / "missing" / "lists.dat";
  write_bytes(data, Bytes(64, 7));
  EXPECT_EQ(load(data).outcome, LoadedFile::Outcome::not_readable);
  // After this wait, any rename of data.dat, even one undone later, would leave a newer change
  // time.
  wait_past_change_time(data);
  struct stat before {};
  ASSERT_EQ(::stat(data.c_str(), &before), 0);
  const Object store = Object{{"store", 1}}, identity = Object{{"lists", 2}};
  const auto save = [&] {
    return handle_secure_write_objects_to_files({{store, data}, {identity, lists}}, aes, iv, key,
                                                info, mode, not_read);
  };

  EXPECT_EQ(save(), std::optional<std::size_t>(1));
  const auto lines = info_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Error during writing " + lists.string() + ": ")) << lines[0];
  struct stat after {};
  ASSERT_EQ(::stat(data.c_str(), &after), 0);
  // Same inode and same change time: data.dat was never renamed or replaced, even for a moment.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"data.dat"});
  EXPECT_EQ(read_bytes(data), Bytes(64, 7));
  EXPECT_TRUE(not_read.contains(data));

  // With the folder created, the same save now writes both files and keeps the unreadable one
  // aside.
  fs::create_directory(dir / "missing");
  EXPECT_EQ(save(), std::nullopt);
  EXPECT_EQ(read_bytes(dir / "data.dat.unreadable"), Bytes(64, 7));
  EXPECT_EQ(read(data), store);
  EXPECT_EQ(read(lists), identity);
}

// An owner's load tells what it found, and lists only a file that is there
// and could not be read or used.
TEST_F(SecureFileTest, ALoadTellsWhatItFoundAndListsWhatItCouldNotUse) {
  ASSERT_TRUE(write(Object{{"a", 1}}, dir / "dictionary.dat"));
  ASSERT_TRUE(write(Object::array({1, 2}), dir / "list.dat"));
  write_bytes(dir / "damaged.dat", Bytes(64, 7));
  fs::create_directory(dir / "folder.dat");
  const struct {
    const char* name;
    LoadedFile::Outcome outcome;
    const char* why;
    bool listed;
  } cases[] = {
      {"missing.dat", LoadedFile::Outcome::absent, "", false},
      {"dictionary.dat", LoadedFile::Outcome::used, "", false},
      {"list.dat", LoadedFile::Outcome::refused, "not a dictionary", true},
      {"damaged.dat", LoadedFile::Outcome::not_readable, "", true},
      {"folder.dat", LoadedFile::Outcome::not_readable, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Object> used;
    // The object counts as used only when this callback returns. A throw from
    // refuse_all_but_dictionaries leaves `used` empty.
    const LoadedFile loaded = load(dir / c.name, [&used](const Object& obj) {
      refuse_all_but_dictionaries(obj);
      used = obj;
    });
    // folder.dat cannot be read but is not listed, because it is not a file. A missing file is
    // neither.
    EXPECT_EQ(loaded.outcome, c.outcome);
    EXPECT_EQ(loaded.why, c.why);
    EXPECT_EQ(not_read.contains(dir / c.name), c.listed);
    EXPECT_EQ(used.has_value(), loaded.used());
  }
  EXPECT_TRUE(info_lines().empty());
}

TEST_F(SecureFileTest, WriteIntoMissingFolderFailsWithOneLineAndErrorMode) {
  const fs::path path = dir / "missing" / "settings.dat";
  EXPECT_FALSE(write(Object{{"a", 1}}, path));
  const auto lines = info_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error during writing " + path.string() + ": ", 0), 0u) << lines[0];
  EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
  // The write does not create the missing folder.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(SecureFileTest, FailedWriteNeverReplacesAShutdownThatHasBegun) {
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  EXPECT_FALSE(write(Object{{"a", 1}}, dir / "missing" / "settings.dat"));
  EXPECT_EQ(mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(info_lines().size(), 1u);
}

TEST_F(SecureFileTest, CipherFailureIsAFailedWriteThatLeavesTheFile) {
  const fs::path path = dir / "settings.dat";
  ASSERT_TRUE(write(Object{{"a", 1}}, path));
  const Bytes before = read_bytes(path);
  EXPECT_FALSE(handle_secure_write_object_to_file(Object{{"b", 2}}, path, aes, iv, Bytes(31, 1),
                                                  info, mode, not_read));
  EXPECT_FALSE(handle_secure_write_object_to_file(Object{{"b", 2}}, path, aes, iv, Bytes{}, info,
                                                  mode, not_read));
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(info_lines().size(), 2u);
  EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
}

TEST_F(SecureFileTest, WriteIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
  const fs::path folder = dir / "ro";
  fs::create_directory(folder);
  const fs::path path = folder / "settings.dat";
  ASSERT_TRUE(write(Object{{"old", 1}}, path));
  const Bytes before = read_bytes(path);
  const std::string line_start = "Error during writing " + path.string() + ": ";
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0644);
  ::chmod(folder.c_str(), 0555);

  // Root ignores the folder's 0555, so only a non-root run can check the refusal directly.
  if (::geteuid() != 0) {
    EXPECT_FALSE(write(Object{{"new", 2}}, path));
    const auto lines = info_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(line_start, 0), 0u) << lines[0];
    EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
  } else {
    // Root writes anywhere: the write runs as an unprivileged user instead and
    // reports its outcome through the exit status.
    const pid_t child = ::fork();
    // The child takes an unprivileged user and group id and tests the write. _exit skips the test
    // framework's cleanup in the child. Its exit status is a bitmask, spelled out in the message
    // below.
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(8);
      const bool written = write(Object{{"new", 2}}, path);
      const auto lines = info_lines();
      const bool line_ok = lines.size() == 1 && lines[0].rfind(line_start, 0) == 0;
      ::_exit((written ? 1 : 0) | (line_ok ? 0 : 2) |
              (mode.load() == SYS_MODE_ERROR_OCCURRED_INT ? 0 : 4));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: written anyway, 2: not one error line, 4: mode not set, 8: no user change";
  }
  ::chmod(folder.c_str(), 0755);

  // The parent put the folder back to 0755 above. The old content and name must survive, with no
  // temporary left beside it.
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(read(path), (Object{{"old", 1}}));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.dat"});
}

// A write that fails half-way (here: the file size limit) must leave the old
// content and no temporary file behind.
TEST_F(SecureFileTest, WriteFailingHalfWayKeepsTheOldFileAndNoTemporary) {
  const fs::path path = dir / "data.dat";
  ASSERT_TRUE(write(Object{{"old", 1}}, path));
  const Bytes before = read_bytes(path);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // 4096 bytes is far below the 100000-byte payload, so the write fails part way through.
  small.rlim_cur = 4096;
  // Ignoring SIGXFSZ makes the oversized write fail with an error instead of killing the process.
  // The limit and the handler are both restored right after the write.
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = write(Object{{"new", Object::binary(Bytes(100000, 7))}}, path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"data.dat"});
  EXPECT_EQ(info_lines().size(), 1u);
  EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
}

TEST(ObjectSerialiserTest, StartsWithMagicAndVersionAndRefusesOthers) {
  const Object obj = Object{{"b", 1}, {"a", Object::array({true, nullptr})}};
  const Bytes bytes = pickle_obj_to_bytes(obj);
  ASSERT_GT(bytes.size(), 5u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{'Q', 'V', 'O', 'B', 1}));
  EXPECT_EQ(unpickle_bytes_to_obj(bytes).dump(), obj.dump());

  // The files' form: the SHA-256 of the CBOR between the version and the CBOR.
  const Bytes digested = pickle_obj_to_digested_bytes(obj);
  // Files' form: magic, version 2, the 32-byte digest at bytes 5 to 36, and from byte 37 the same
  // CBOR as the plain form.
  EXPECT_EQ(Bytes(digested.begin(), digested.begin() + 5), (Bytes{'Q', 'V', 'O', 'B', 2}));
  EXPECT_EQ(Bytes(digested.begin() + 37, digested.end()), Bytes(bytes.begin() + 5, bytes.end()));
  EXPECT_EQ(Bytes(digested.begin() + 5, digested.begin() + 37),
            from_hex("539e9e0d14b879cebc35d350c741d546014feb56be71346afb505d7cd1f031a6"));
  EXPECT_EQ(unpickle_bytes_to_obj(digested).dump(), obj.dump());
  // Bytes 5 and 36 are the first and last of the digest, 37 is the first CBOR byte, and the last
  // byte ends the content.
  for (const std::size_t at :
       {std::size_t{5}, std::size_t{36}, std::size_t{37}, digested.size() - 1}) {
    Bytes damaged = digested;
    damaged[at] ^= 0x10;
    EXPECT_THROW(unpickle_bytes_to_obj(damaged), std::invalid_argument) << at;
  }
  // Thirty bytes end inside the digest, so the length alone is refused.
  EXPECT_THROW(unpickle_bytes_to_obj(Bytes(digested.begin(), digested.begin() + 30)),
               std::invalid_argument);

  Bytes wrong_magic = bytes, wrong_version = bytes;
  wrong_magic[0] = 'X';
  wrong_version[4] = 3;
  EXPECT_THROW(unpickle_bytes_to_obj(wrong_magic), std::invalid_argument);
  EXPECT_THROW(unpickle_bytes_to_obj(wrong_version), std::invalid_argument);
  EXPECT_THROW(unpickle_bytes_to_obj(Bytes(bytes.begin(), bytes.begin() + 3)),
               std::invalid_argument);
  // The plain form has no digest. A cut there reaches the CBOR parser, which throws its own
  // exception type rather than invalid_argument.
  EXPECT_THROW(unpickle_bytes_to_obj(Bytes(bytes.begin(), bytes.end() - 1)),
               nlohmann::json::exception);
}

// The digest covers every byte of a serialised object: one flipped bit
// anywhere, in the magic, the version, the digest or the content, makes it
// refused.
TEST(ObjectSerialiserTest, EveryFlippedBitOfADigestedObjectIsRefused) {
  const Object obj = Object{{"id", "anna"}, {"seen", Object::array({1, 2.5, false, nullptr})}};
  const Bytes digested = pickle_obj_to_digested_bytes(obj);
  // Every byte and every bit: 8 flips per byte, and each flip must be refused.
  for (std::size_t at = 0; at < digested.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = digested;
      damaged[at] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_THROW(unpickle_bytes_to_obj(damaged), std::invalid_argument)
          << "byte " << at << ", bit " << bit;
    }
}

TEST(ObjectSerialiserTest, RefusesNestingDeeperThanTheLimitWithoutOverflowingTheStack) {
  // One-element arrays (0x81) around a null (0xF6).
  const auto nested = [](std::size_t depth) {
    Bytes bytes(OBJECT_MAGIC.begin(), OBJECT_MAGIC.end());
    bytes.push_back(OBJECT_FORMAT_VERSION);
    bytes.insert(bytes.end(), depth, 0x81);
    bytes.push_back(0xF6);
    return bytes;
  };
  // Exactly MAX_OBJECT_NESTING levels still parse. One more is refused, and a million levels are
  // refused too, without using a million stack frames.
  EXPECT_EQ(unpickle_bytes_to_obj(nested(MAX_OBJECT_NESTING)).dump(),
            std::string(MAX_OBJECT_NESTING, '[') + "null" + std::string(MAX_OBJECT_NESTING, ']'));
  EXPECT_THROW(unpickle_bytes_to_obj(nested(MAX_OBJECT_NESTING + 1)), std::invalid_argument);
  EXPECT_THROW(unpickle_bytes_to_obj(nested(1'000'000)), std::invalid_argument);
}

TEST(TaggedArrayTest, MatsKeepTypeShapeAndValues) {
  cv::Mat floats(4, 5, CV_32F);
  cv::randu(floats, -1.0, 1.0);
  cv::Mat shorts(2, 3, CV_16SC2);
  cv::randu(shorts, -300, 300);
  const cv::Mat big(20, 20, CV_8UC3, cv::Scalar(1, 2, 3));
  // A region of a larger matrix is not continuous, but it must still store as its own 5 x 4
  // pixels.
  const cv::Mat region = big(cv::Rect(2, 3, 5, 4));  // not continuous
  const struct {
    const char* name;
    cv::Mat mat;
    const char* dtype;
    ArrayShape shape;
  } cases[] = {
      {"float64 embeddings", embeddings(2, 0.5), "float64", {2, 128}},
      {"float32", floats, "float32", {4, 5}},
      {"int16 two channels", shorts, "int16", {2, 3, 2}},
      {"bgr image", sample_image(7), "uint8", {112, 96, 3}},
      {"image region", region, "uint8", {4, 5, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Object tagged = tagged_array_from_mat(c.mat);
    EXPECT_TRUE(is_tagged_array(tagged));
    EXPECT_EQ(tagged["dtype"], c.dtype);
    // The channel count becomes a last dimension only when there is more than one, so a 4 x 5
    // float matrix has shape {4, 5} and a two-channel 2 x 3 matrix has {2, 3, 2}.
    EXPECT_EQ(tagged["shape"].get<ArrayShape>(), c.shape);
    // Goes through serialising and parsing too, so the binary data survives the CBOR path.
    const cv::Mat back = mat_from_tagged_array(unpickle_bytes_to_obj(pickle_obj_to_bytes(tagged)));
    EXPECT_EQ(back.type(), c.mat.type());
    EXPECT_EQ(back.size(), c.mat.size());
    EXPECT_EQ(cv::norm(back, c.mat, cv::NORM_INF), 0.0);
  }
}

TEST(TaggedArrayTest, ValuesRoundTripAndMalformedArraysAreRefused) {
  const Object tagged = tagged_array_from_values({1.5, -2.0, 3.25, 4.0, 5.0, 6.0}, {2, 3});
  const ArrayValues values = values_from_tagged_array(tagged);
  EXPECT_EQ(values.dtype, "float64");
  EXPECT_EQ(values.shape, (ArrayShape{2, 3}));
  EXPECT_EQ(values.values, (std::vector<double>{1.5, -2.0, 3.25, 4.0, 5.0, 6.0}));
  // uint8 data reads back as doubles with its unsigned values, 255 included.
  EXPECT_EQ(values_from_tagged_array(tagged_array("uint8", {3}, Bytes{0, 128, 255})).values,
            (std::vector<double>{0, 128, 255}));
  // Without "data", the object does not count as a tagged array.
  EXPECT_FALSE(is_tagged_array(Object{{"dtype", "uint8"}, {"shape", {1}}}));

  // Two values cannot fill a shape of 3, so the array is refused when it is built.
  EXPECT_THROW(tagged_array_from_values({1.0, 2.0}, {3}), std::invalid_argument);
  EXPECT_THROW(tagged_array("complex128", {1}, Bytes(16)), std::invalid_argument);
  Object short_data = tagged;
  // Eight bytes cannot hold the 2 x 3 float64 values, which need 48.
  short_data["data"] = Object::binary(Bytes(8));
  Object negative_shape = tagged;
  negative_shape["shape"] = Object::array({-2, -3});
  Object text_dtype = tagged;
  text_dtype["dtype"] = "object";
  for (const Object& bad : {short_data, negative_shape, text_dtype, Object(nullptr)}) {
    EXPECT_THROW(values_from_tagged_array(bad), std::invalid_argument);
    EXPECT_THROW(mat_from_tagged_array(bad), std::invalid_argument);
  }
}

// kill -9 during saves left their temporary files behind, one per kill.
TEST_F(SecureFileTest, StaleTemporariesOfAFileAreRemovedAndNothingElse) {
  const auto file = dir / "settings.dat";
  struct Case {
    const char* name;
    bool removed;
  };
  // Only regular files named "." + the file's name + ".tmp-" + exactly six letters or digits are
  // removed: "XXXXXX" counts, while three or seven characters, another file's name or a missing
  // leading dot do not.
  const Case cases[] = {
      {".settings.dat.tmp-a1B2c3", true},
      {".settings.dat.tmp-XXXXXX", true},
      {".settings.dat.tmp-abc", false},
      {".settings.dat.tmp-abcdefg", false},
      {".scripts.dat.tmp-a1B2c3", false},
      {"settings.dat.tmp-a1B2c3", false},
      {"settings.dat", false},
      {"settings.dat.unreadable", false},
  };
  for (const auto& c : cases) std::ofstream(dir / c.name) << "x";
  // It matches the pattern, with six letters after "tmp-", but as a folder it is kept.
  std::filesystem::create_directory(dir / ".settings.dat.tmp-folder");
  EXPECT_EQ(remove_stale_temporaries(file), 2u);
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::exists(dir / ".settings.dat.tmp-folder"));
  // A missing folder removes nothing and does not throw.
  EXPECT_EQ(remove_stale_temporaries(dir / "missing" / "settings.dat"), 0u);
}

}  // namespace
}  // namespace quorvane::crypto
