// The identification worker's lines that carry names and error texts from
// outside, each driven through its own path: every one stays one line.

#include "support/shown_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <optional>

#include "crypto/secure_file.h"
#include "identification/folder_sync.h"
#include "identification/frame_packets.h"
#include "identification/identification_worker.h"
#include "identification/known_id_store.h"
#include "identification/rig.h"

namespace quorvane::identification {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::one_line;
using WorkerRig = quorvane::testing::Rig;
using quorvane::testing::shows_name;

// A face-ID folder whose own name holds a line break: the folder sync
// refuses such ID folders and images, but not the folder it is given.
fs::path odd_root(WorkerRig& rig) {
  // The line break is in the root folder's own name, which the sync does not refuse, so every path
  // it reports under this root carries one; the root gets one ID folder, anna.
  const fs::path root = rig.dir / "face\nids";
  fs::create_directories(root / "anna");
  // Pointing the worker's arguments here makes the start survey this root.
  rig.args.faceids_images_root_folder_pathname = root.string();
  return root;
}

// ASSERT_TRUE in a helper returns from the helper only, so a failed write ends here but the
// calling case goes on.
void write_picture(const fs::path& path) {
  ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat(40, 30, CV_8UC3, cv::Scalar(255, 0, 0))));
}

// An ID-creation packet whose one face the enrolment takes.
pipeline::EmbeddingPacket enrollable(const std::string& id) {
  // One detection box, so the packet holds exactly one face for the enrolment to take.
  pipeline::EmbeddingPacket p =
      testing::packet_of(eImageType_LOCAL_ID, {{{200, 150, 350, 300, 0.99}}});
  // All four embedding lists get the same single embedding, so the face has one for every network.
  for (auto* list : {&p.heavy_enet_embeddings_for_ver_and_id_image_type_list,
                     &p.heavy_fnet_embeddings_for_ver_and_id_image_type_list,
                     &p.lite_enet_embeddings_for_ver_and_id_image_type_list,
                     &p.lite_fnet_embeddings_for_ver_and_id_image_type_list})
    *list = {quorvane::testing::at_angle(0)};
  // The reference id, a count of one image, and a hash and path built from the id describe the
  // single image this packet enrols.
  p.detection.this_ref_id_str = id;
  p.detection.this_id_no_of_images = 1;
  p.detection.this_image_hash = id + "a.png";
  p.detection.this_image_file_pathname = "/nowhere/" + id + "/a.png";
  return p;
}

// The name from outside the lines carry, or nothing when they carry an error
// text not known here (OpenCV's).
using Shown = std::optional<std::string>;

// Each case gets a fresh rig. Every line the worker emits must pass the one-line check, and the
// lines starting with line_start must number exactly lines and, when the drive returns a name,
// show it.
TEST(ShownLines, NamesAndErrorTextsFromOutsideStayOnOneLine) {
  struct Case {
    const char* name;
    // Drives the path; returns what the lines carry.
    std::function<Shown(WorkerRig&)> drive;
    const char* line_start;  // of the lines checked
    std::size_t lines;
  };
  const Case cases[] = {
      {"an image whose status cannot be read at the survey",
       [](WorkerRig& rig) -> Shown {
         const fs::path root = odd_root(rig);
         // A relative link to a file absent from anna's folder, so the survey finds the entry but
         // cannot read its status.
         fs::create_symlink("gone.png", root / "anna" / "a.png");
         start_identification_worker(rig.steps());
         return root.string();
       },
       "Error during reading image ", 1},
      {"images gone before they are counted and sent",
       [](WorkerRig& rig) -> Shown {
         const fs::path root = odd_root(rig);
         for (const char* name : {"a.png", "b.png"}) write_picture(root / "anna" / name);
         WorkerState state = start_identification_worker(rig.steps());  // counts the first
         // Removing the folder after the start leaves the sync two images that are gone, hence the
         // two expected lines.
         fs::remove_all(root / "anna");
         send_changed_id_folders(rig.steps().folder_sync, state);
         return root.string();
       },
       "Error during reading image ", 2},
      {"an enrolment that OpenCV fails",
       [](WorkerRig& rig) -> Shown {
         // The root is unset, so no face-ID folder takes part in this case.
         rig.args.faceids_images_root_folder_pathname.reset();
         WorkerState state = start_identification_worker(rig.steps());
         // Rows of another type than the new one's make OpenCV throw.
         KnownIdStore& store = state.store;
         // One known id, ben, with a 168 by 168 sample image and 1 by 128 float rows in all four
         // matrices.
         store.my_known_id_list = {"ben"};
         store.my_known_sample_BGRimage_np_list = {cv::Mat(168, 168, CV_8UC3)};
         for (auto* m :
              {&store.my_known_heavy_enet_embeddingNP, &store.my_known_heavy_fnet_embeddingNP,
               &store.my_known_lite_enet_embeddingNP, &store.my_known_lite_fnet_embeddingNP})
           *m = cv::Mat(1, 128, CV_32F, cv::Scalar(1));
         // The enrolment of anna meets those rows and OpenCV throws, yet the pass still returns
         // true. Because the error text is not known here, the drive returns no name.
         rig.id_creation.put(enrollable("anna"));
         EXPECT_TRUE(run_identification_pass(rig.steps(), state));
         return std::nullopt;
       },
       "Error: identification worker, enrolment: OpenCV", 1},
      {"a UDP copy address that is no address",
       [](WorkerRig& rig) -> Shown {
         rig.args.faceids_images_root_folder_pathname.reset();
         // The line break sits inside the port part, so the address is no address, and the
         // reported line must show it as a name.
         rig.args.UDP_server_AddressPort = "127.0.0.1:70\n70";
         start_identification_worker(rig.steps());
         return rig.args.UDP_server_AddressPort;
       },
       "Error: identification worker, UDP copy: ", 1},
      {"a face-ID store that does not decrypt",
       [](WorkerRig& rig) -> Shown {
         rig.args.faceids_images_root_folder_pathname.reset();
         const std::string path = (rig.dir / "da\nta.dat").string();
         rig.args.g_known_idL_embeddingNP_tuple_file_pathname = path;
         // Plain text, not a sealed file, so reading the store fails at decryption.
         std::ofstream(path) << "not sealed";
         start_identification_worker(rig.steps());
         return path;
       },
       "Error: face-ID store ", 1},
      {"a face-ID store of another layout",
       [](WorkerRig& rig) -> Shown {
         rig.args.faceids_images_root_folder_pathname.reset();
         const std::string path = (rig.dir / "da\nta.dat").string();
         rig.args.g_known_idL_embeddingNP_tuple_file_pathname = path;
         crypto::FilesNotRead not_read;
         // A sealed file written with the rig's device IV and key; it decrypts, but holds a
         // one-element array of a name instead of the store's layout.
         EXPECT_TRUE(crypto::handle_secure_write_object_to_file(
             runtime::Value::array({"anna"}), path, crypto::cAES_CBC_PKCS7(),
             rig.args.device_IV_bytes, quorvane::testing::test_device_key(), rig.info, rig.mode,
             not_read));
         start_identification_worker(rig.steps());
         return path;
       },
       "Error: face-ID store ", 1},
      {"image identity lists that do not decrypt",
       [](WorkerRig& rig) -> Shown {
         // Here only the image identity lists file has a line break in its name; the face-ID root
         // is left as the rig set it.
         const std::string path = (rig.dir / "ca\nche.dat").string();
         rig.args.cached_img_files_hashs_file_pathname = path;
         std::ofstream(path) << "not sealed";
         start_identification_worker(rig.steps());
         return path;
       },
       "Error: image identity lists ", 1},
      {"a face-ID store that cannot be written",
       [](WorkerRig& rig) -> Shown {
         rig.args.faceids_images_root_folder_pathname.reset();
         // The folder no-folder with its line break is never created, so the write fails and
         // save_known_id_store returns false.
         const std::string path = (rig.dir / "no\nfolder" / "data.dat").string();
         rig.args.g_known_idL_embeddingNP_tuple_file_pathname = path;
         WorkerState state = start_identification_worker(rig.steps());
         EXPECT_FALSE(save_known_id_store(rig.steps().store_files, state.store));
         return path;
       },
       "Error during writing ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRig rig;
    const Shown name = c.drive(rig);
    std::size_t checked = 0;
    for (const std::string& line : rig.lines()) {
      // A name's own line breaks pass only when the check is told the name; with no name, the
      // check is given no known texts.
      EXPECT_TRUE(name ? one_line(line, quorvane::testing::with_path_parts({*name}))
                       : one_line(line));
      // Lines of other kinds were already checked for one line; only those with the case's start
      // are counted and checked for the name.
      if (!line.starts_with(c.line_start)) continue;
      ++checked;
      if (name) {
        EXPECT_TRUE(shows_name(line, *name));
      }
    }
    EXPECT_EQ(checked, c.lines);
  }
}

// The line check itself, on lines built by hand: a name's own line break is
// no fault wherever it stands, an error text's final one always is.
TEST(ShownLines, TheCheckTellsANamesLineBreakFromAnErrorTextsLastOne) {
  using quorvane::testing::KnownTexts;
  const std::string name = "data\n.dat";
  const std::string text = quorvane::testing::error_text;  // "bad\x1B[2J\nrun\n"
  struct Case {
    const char* what;
    std::string line;
    KnownTexts known;
    bool one_line;
  };
  // An untrimmed error text keeps its final line break, so the line fails whatever follows, a
  // space, a semicolon or nothing. shown_error drops that last break and keeps the inner one. A
  // name's line break passes only when the name is in known.
  const Case cases[] = {
      {"a name whose line break comes before a dot",
       "Error: face-ID store " + runtime::shown(name) + " cannot be read.",
       {.names = {name}},
       true},
      {"the same name, not known", "Error: face-ID store " + runtime::shown(name) + ".", {}, false},
      {"a name inside an error text that names it",
       "Error: cannot move " + runtime::shown(name) + ": cannot rename [" + runtime::shown(name) +
           "]",
       {.names = {name}},
       true},
      {"a name with a carriage return",
       "Removed rejected image " + runtime::shown("a\rb") + ".",
       {.names = {"a\rb"}},
       true},
      {"an error text trimmed, its inner line break kept",
       "Error: x: " + runtime::shown_error(text) + " kept as it is.",
       {.error_texts = {text}},
       true},
      {"an error text untrimmed, then a space",
       "Error: x: " + runtime::shown(text) + " kept as it is.",
       {.error_texts = {text}},
       false},
      {"an error text untrimmed, then a semicolon",
       "Error: x: " + runtime::shown(text) + "; kept as it is.",
       {.error_texts = {text}},
       false},
      {"an error text untrimmed at the end",
       "Error: x: " + runtime::shown(text),
       {.error_texts = {text}},
       false},
      {"an error text ending in CR LF, untrimmed",
       "Error: x: " + runtime::shown("oops\r\n") + " kept",
       {.error_texts = {"oops\r\n"}},
       false},
      {"an error text trimmed that names a name",
       "Error: x: " + runtime::shown_error("no " + name + "\n") + ".",
       {.names = {name}, .error_texts = {"no " + name + "\n"}},
       true},
      {"a raw line break", "Error: x: bad\nrun", {.error_texts = {"bad\nrun"}}, false},
  };
  // one_line's result is compared as a bool, so it may be any type that converts to one.
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(one_line(c.line, c.known)), c.one_line) << c.what;
}

}  // namespace
}  // namespace quorvane::identification
