// Enrolment through the whole service: quorvane-host with the stand-in
// detection and embedding graphs and a face-ID folder of real image files,
// started twice. Every step shows in info_log.txt; data.dat opens with the
// device key (CPU serial and salt) alone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "crypto/base64.h"
#include "crypto/key_material.h"
#include "crypto/secrets.h"
#include "crypto/secure_file.h"
#include "graphs/detection_networks.h"
#include "graphs/embedding_networks.h"
#include "pipeline/detection_pyramid.h"
#include "support/bright_squares.h"
#include "support/held_port.h"
#include "support/host_process.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;

// A face of the stand-in cascade: a bright square on a dark ground.
cv::Mat face_picture(int size) {
  cv::Mat picture(480, 640, CV_8UC3, cv::Scalar::all(0));
  cv::rectangle(picture, cv::Rect(320 - size / 2, 240 - size / 2, size, size), cv::Scalar::all(255),
                cv::FILLED);
  return picture;
}

class Service : public ::testing::Test {
 protected:
  Service() {
    for (const char* name : {"mpm.dat", "spm.dat"})
      fs::copy_file(testing::binary_dir() / "test_graphs" / name, dir / name);
    for (const char* name : {"Camera_error.jpg", "No_camera.jpg"})
      fs::copy_file(testing::binary_dir() / "src" / name, dir / name);
    graphs::embedding_graph(false).write(dir / "ef.dat");
  }

  void start() {
    host.start(R"({"device_id": "door", "faceids_folder_pathname": ")" + faceids.string() +
               R"("})");
  }
  int stop() { return host.stop(); }
  void picture(const std::string& id, const std::string& name, const cv::Mat& image) {
    fs::create_directories(faceids / id);
    ASSERT_TRUE(cv::imwrite((faceids / id / name).string(), image));
  }

  bool wait_for_log(const std::vector<std::string>& texts) {
    for (const auto& text : texts)
      if (!host.wait_for_log(text, std::chrono::seconds(120))) return false;
    return true;
  }

  // Waits (bounded) until the host's standard output satisfies `done`.
  void wait_for_console(const std::function<bool(const std::string&)>& done) {
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!done(file_text(dir / "console.txt")) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(100ms);
  }

  // The next start writes a log of its own: the last one moves aside.
  void new_log(const std::string& aside) { fs::rename(dir / "info_log.txt", dir / aside); }

  // The key and IV of the board's serial under the built-in salt.
  static crypto::Bytes device_key() {
    const auto key = crypto::device_key_bytes_from_serial(
        crypto::cAES_CBC_PKCS7(), crypto::keyGen_salt_bytes(crypto::BuiltinSecrets{}),
        crypto::get_cpu_serial_number_for_RPI());
    return key.value_or(crypto::Bytes{});
  }
  static crypto::Bytes device_iv() {
    return crypto::device_IV_bytes_from_serial(crypto::get_cpu_serial_number_for_RPI());
  }

  // data.dat as anyone with the board's serial and the salt reads it.
  std::optional<nlohmann::ordered_json> stored() {
    return crypto::handle_secure_read_object_from_file(dir / "data.dat", crypto::cAES_CBC_PKCS7(),
                                                       device_iv(), device_key());
  }

  testing::TempDir dir;
  fs::path faceids = dir / "faceids";
  testing::HostProcess host{dir.path()};
};

TEST_F(Service, EnrolsRejectsReenrolsRemovesAndRestarts) {
  picture("anna", "a.png", face_picture(150));
  picture("ben", "b.jpg", face_picture(150));
  picture("ben", "dark.bmp", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
  picture("cleo", "c.png", face_picture(150));
  const std::string dark = (faceids / "ben" / "dark.bmp").string();

  start();
  ASSERT_TRUE(wait_for_log({"New data for id anna saved.", "New data for id ben saved.",
                            "New data for id cleo saved.", "Removed rejected image " + dark + "."}))
      << file_text(dir / "info_log.txt");
  EXPECT_EQ(stop(), 0);
  const std::string first = file_text(dir / "info_log.txt");
  for (const std::string& line : std::vector<std::string>{
           "1 new images for id anna found.", "2 new images for id ben found.",
           "No face detected in image " + dark + ".", "1 good images for id ben identified."})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  EXPECT_TRUE(fs::exists(faceids / "ben" / "rejected" / "dark.bmp"));
  EXPECT_FALSE(fs::exists(dark));
  auto record = stored();
  ASSERT_TRUE(record) << "data.dat does not open with the device key";
  ASSERT_EQ(record->size(), 6u);
  EXPECT_EQ((*record)[0].size(), 3u);

  // A second start: anna has a changed folder, ben's is emptied, cleo's deleted.
  picture("anna", "a2.png", face_picture(150));
  fs::remove(faceids / "ben" / "b.jpg");
  fs::remove_all(faceids / "cleo");
  start();
  ASSERT_TRUE(
      wait_for_log({"Id ben removed.", "Id cleo removed.", "2 new images for id anna found.",
                    "2 good images for id anna identified."}))
      << file_text(dir / "info_log.txt");
  ASSERT_TRUE(wait_for_log({"New data for id anna saved."}));
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(file_text(dir / "console.txt").find("Load saved face ids from file."),
            std::string::npos);
  record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)[0], nlohmann::ordered_json({"anna"}));
}

TEST_F(Service, AnEmptyFaceIdFolderAtTheNextStartKeepsTheStore) {
  picture("anna", "a.png", face_picture(150));
  start();
  ASSERT_TRUE(wait_for_log({"New data for id anna saved."})) << file_text(dir / "info_log.txt");
  EXPECT_EQ(stop(), 0);
  const std::string data = file_text(dir / "data.dat");
  const std::string cache = file_text(dir / "faceids_image_cache.dat");
  ASSERT_FALSE(data.empty());
  ASSERT_FALSE(cache.empty());

  // The folder is there but empty, as an unmounted volume leaves it.
  fs::remove_all(faceids / "anna");
  start();
  ASSERT_TRUE(wait_for_log(
      {"Face-ID folder " + faceids.string() + " holds no ID folder; the 1 stored IDs are kept."}))
      << file_text(dir / "info_log.txt");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(file_text(dir / "info_log.txt").find("Id anna removed."), std::string::npos);
  EXPECT_EQ(file_text(dir / "data.dat"), data);
  EXPECT_EQ(file_text(dir / "faceids_image_cache.dat"), cache);

  const auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)[0], nlohmann::ordered_json({"anna"}));
}

// The face-ID folder is the source of the store: a data.dat that cannot be
// read leaves no face ID unenrolled, and a damaged one is never believed.
// Start 1 enrols the astronaut; one bit of data.dat is then flipped inside a
// row of the lite full-face matrix, which still decrypts and decodes, the
// image identity lists left as they were. Start 2 says the store cannot be
// read, enrols the astronaut again from its folder and keeps the damaged file
// aside beside one kept at an earlier start; the callback names the
// astronaut. Start 3 finds the store whole and sends nothing.
TEST_F(Service, AFaceIdStoreThatCannotBeReadIsRebuiltFromTheFolders) {
  const cv::Mat face = face_picture(150);
  picture("astronaut", "a.png", face);
  ASSERT_TRUE(cv::imwrite((dir / "camera.png").string(), face));
  const std::string params = R"({"device_id": "door", "faceids_folder_pathname": ")" +
                             faceids.string() +
                             R"(", "callback_function": "example_callback_function"})";
  const auto names_astronaut = [](const std::string& console) {
    return console.find("'astronaut'") != std::string::npos;
  };
  start();
  ASSERT_TRUE(wait_for_log({"New data for id astronaut saved."}))
      << file_text(dir / "info_log.txt");
  EXPECT_EQ(stop(), 0);

  const auto record_before = stored();
  ASSERT_TRUE(record_before);
  const auto& lite_full_face = (*record_before)[4].at("data").get_binary();
  const crypto::Bytes plain = crypto::cAES_CBC_PKCS7().decode(
      crypto::bytes_of(file_text(dir / "data.dat")), device_key(), device_iv());
  const auto row =
      std::search(plain.begin(), plain.end(), lite_full_face.begin(), lite_full_face.end());
  ASSERT_NE(row, plain.end());
  {
    std::fstream file(dir / "data.dat", std::ios::binary | std::ios::in | std::ios::out);
    const auto at = static_cast<std::streamoff>(row - plain.begin()) + 500;
    file.seekg(at);
    const char byte = static_cast<char>(file.get() ^ 0x08);
    file.seekp(at);
    file.put(byte);
  }
  const std::string earlier = "kept aside at an earlier start";
  std::ofstream(dir / "data.dat.unreadable") << earlier;
  const std::string damaged = file_text(dir / "data.dat");
  new_log("info_log.first.txt");
  host.start(params, (dir / "camera.png").string());
  ASSERT_TRUE(wait_for_log(
      {"Error: face-ID store " + (dir / "data.dat").string() +
           " cannot be read; starting without face IDs, which are enrolled again from their "
           "folders; the file is kept aside before the first save.",
       "1 new images for id astronaut found.", "New data for id astronaut saved."}))
      << file_text(dir / "info_log.txt");
  wait_for_console(names_astronaut);
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(names_astronaut(file_text(dir / "console.txt")))
      << "the callback never named the astronaut";
  EXPECT_EQ(file_text(dir / "data.dat.unreadable.1"), damaged);
  EXPECT_EQ(file_text(dir / "data.dat.unreadable"), earlier);
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)[0], nlohmann::ordered_json({"astronaut"}));
  const std::string data = file_text(dir / "data.dat");

  new_log("info_log.second.txt");
  // Else the last start's console could answer before this start replaces it.
  fs::rename(dir / "console.txt", dir / "console.second.txt");
  host.start(params, (dir / "camera.png").string());
  // The folder is compared before the first frame is identified.
  wait_for_console(names_astronaut);
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(names_astronaut(file_text(dir / "console.txt")))
      << "the callback never named the astronaut";
  const std::string third = file_text(dir / "info_log.txt");
  for (const char* line : {"Error: face-ID store", "new images for id astronaut found",
                           "New data for id astronaut saved."})
    EXPECT_EQ(third.find(line), std::string::npos) << line << "\n" << third;
  EXPECT_EQ(file_text(dir / "data.dat"), data);
  EXPECT_TRUE(fs::exists(faceids / "astronaut" / "a.png"));
}

// One verification request to 127.0.0.1:`port` and its reply frame, or what
// came of it; the service answers within its time-out of 10 seconds.
std::string verification_exchange(int port, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected) std::this_thread::sleep_for(20ms);
  }
  if (!connected) {
    close(fd);
    return "(refused)";
  }
  const timeval limit{.tv_sec = 30, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const auto n = static_cast<std::uint32_t>(body.size());
  const std::string frame = std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                        static_cast<char>(n >> 8), static_cast<char>(n)} +
                            body;
  send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  std::string reply;
  char chunk[4096];
  for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;)
    reply.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return reply.size() < 4 ? "(no reply)" : reply.substr(4);
}

// Start 1 enrols an ID; a picture is added; at start 2 every run of the
// detection graph on an image fails (it loads, and runs on the blank inputs
// of its opening); start 3 has the good graph again. A picture that could not
// be examined is not one without a face: nothing leaves the ID folder, the
// stored ID stays as it was, and start 3 enrols it from all its pictures.
TEST_F(Service, PicturesThatDetectionCannotExamineAreTriedAgainAndTheIdIsKept) {
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
    picture("astronaut", name, face_picture(150));
  start();
  ASSERT_TRUE(wait_for_log({"New data for id astronaut saved."}))
      << file_text(dir / "info_log.txt");
  EXPECT_EQ(stop(), 0);
  const std::string data = file_text(dir / "data.dat");
  const std::string cache = file_text(dir / "faceids_image_cache.dat");
  ASSERT_FALSE(data.empty());

  picture("astronaut", "e.png", face_picture(150));
  graphs::failing_detection_graph(graphs::mono_detection_layout()).write(dir / "mpm.dat");
  graphs::failing_detection_graph(graphs::stereo_detection_layout()).write(dir / "spm.dat");
  const quorvane::testing::HeldPort held;
  new_log("info_log.first.txt");
  host.start(R"({"device_id": "door", "faceids_folder_pathname": ")" + faceids.string() +
             R"(", "in_verification_server_mode": true, "verification_server_token": "tok",
                "verification_server_port_no": )" +
             std::to_string(held.port()) + "}");
  ASSERT_TRUE(
      wait_for_log({"Id astronaut kept as it is: 5 of its images could not be examined; it "
                    "waits for them: they are tried again at each start until they can be "
                    "examined or are taken out of its folder."}))
      << file_text(dir / "info_log.txt");
  // A reference image that cannot be examined is refused at once.
  cv::Mat reference(400, 400, CV_8UC3, cv::Scalar::all(0));
  cv::rectangle(reference, cv::Rect(125, 125, 150, 150), cv::Scalar::all(255), cv::FILLED);
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", reference, jpeg));
  EXPECT_EQ(
      verification_exchange(
          held.port(),
          nlohmann::ordered_json({{"token", "tok"}, {"image", crypto::base64_encode(jpeg)}})
              .dump()),
      R"({"isSuccessful": false, "errMessage": "Error during face detection of reference image."})");
  EXPECT_EQ(stop(), 0);
  const std::string log = file_text(dir / "info_log.txt");
  EXPECT_EQ(log.find("No face detected"), std::string::npos) << log;
  EXPECT_EQ(log.find("Removed rejected image"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(faceids / "astronaut" / "rejected"));
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
    EXPECT_TRUE(fs::exists(faceids / "astronaut" / name)) << name;
  EXPECT_EQ(file_text(dir / "data.dat"), data);
  EXPECT_EQ(file_text(dir / "faceids_image_cache.dat"), cache);

  for (const char* name : {"mpm.dat", "spm.dat"})
    fs::copy_file(testing::binary_dir() / "test_graphs" / name, dir / name,
                  fs::copy_options::overwrite_existing);
  new_log("info_log.second.txt");
  start();
  ASSERT_TRUE(wait_for_log({"5 new images for id astronaut found.",
                            "5 good images for id astronaut identified.",
                            "New data for id astronaut saved."}))
      << file_text(dir / "info_log.txt");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(file_text(dir / "info_log.txt").find("Id astronaut removed."), std::string::npos);
  EXPECT_FALSE(fs::exists(faceids / "astronaut" / "rejected"));
  const auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)[0], nlohmann::ordered_json({"astronaut"}));
}

// How many faces the sample callback has printed so far (console.txt).
std::size_t printed_faces(const std::string& console) {
  std::size_t n = 0;
  for (auto at = console.find("This face id :"); at != std::string::npos;
       at = console.find("This face id :", at + 1))
    ++n;
  return n;
}

// A new face ID of three pictures: a.png shows another person (the stand-in
// embeddings tell a face with colour from one without), c.png and d.png the
// owner with a second face beside, on which the first start's detection
// graph fails. At the first start nothing is stored and the callback, with
// the camera filming the other person, never names the ID; the second start,
// with the good graph, judges all three together, moves a.png and enrols the
// owner, whom the callback then names.
TEST_F(Service, ANewIdIsNotStoredWhileAPictureOfItWaitsToBeExamined) {
  const auto scales = pipeline::pnet_scales(48, 288, 216, 0.709);
  const cv::Rect2d face = testing::face_square(scales, 1, 10, 4);
  const double to_detection = 288.0 / 640;
  const cv::Mat owner = testing::frame_with({640, 480}, {face}, to_detection);
  cv::Mat other = owner.clone();
  const cv::Rect top(cvRound(face.x / to_detection), cvRound(face.y / to_detection),
                     cvRound(face.width / to_detection), cvRound(face.height / to_detection / 2));
  other(top).setTo(cv::Scalar(255, 255, 0));
  picture("dana", "a.png", other);
  picture(
      "dana", "c.png",
      testing::frame_with({640, 480}, {face, testing::face_square(scales, 2, 2, 8)}, to_detection));
  picture("dana", "d.png",
          testing::frame_with({640, 480}, {face, testing::face_square(scales, 2, 12, 8)},
                              to_detection));
  const std::string a = (faceids / "dana" / "a.png").string();
  const std::string c = (faceids / "dana" / "c.png").string();
  const std::string d = (faceids / "dana" / "d.png").string();
  ASSERT_TRUE(cv::imwrite((dir / "other.png").string(), other));
  ASSERT_TRUE(cv::imwrite((dir / "owner.png").string(), owner));
  graphs::colour_embedding_graph().write(dir / "ef.dat");
  graphs::one_face_detection_graph(graphs::mono_detection_layout()).write(dir / "mpm.dat");
  graphs::one_face_detection_graph(graphs::stereo_detection_layout()).write(dir / "spm.dat");
  const std::string params = R"({"device_id": "door", "faceids_folder_pathname": ")" +
                             faceids.string() +
                             R"(", "callback_function": "example_callback_function"})";

  // The camera films the other person.
  host.start(params, (dir / "other.png").string());
  ASSERT_TRUE(wait_for_log(
      {"Error at face detection (enrolment image): the image " + c + " cannot be used: ",
       "Error at face detection (enrolment image): the image " + d + " cannot be used: ",
       "Id dana"}))
      << file_text(dir / "info_log.txt");
  // Faces the callback prints from now on were identified after the enrolment.
  const std::size_t before = printed_faces(file_text(dir / "console.txt"));
  wait_for_console(
      [&](const std::string& console) { return printed_faces(console) >= before + 10; });
  EXPECT_EQ(stop(), 0);
  const std::string console = file_text(dir / "console.txt");
  EXPECT_GE(printed_faces(console), before + 10) << "the callback printed too few faces";
  EXPECT_EQ(console.find("'dana'"), std::string::npos)
      << "the callback named the other person dana";
  const std::string first = file_text(dir / "info_log.txt");
  EXPECT_NE(first.find("Id dana not enrolled: 2 of its 3 images could not be examined; it waits "
                       "for them: they are tried again at each start until they can be examined "
                       "or are taken out of its folder."),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("the image " + a + " cannot be used"), std::string::npos) << first;
  for (const char* line : {"Face of different person", "Removed rejected image",
                           "good images for id dana", "New data for id dana saved."})
    EXPECT_EQ(first.find(line), std::string::npos) << line << "\n" << first;
  for (const std::string& path : {a, c, d}) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(faceids / "dana" / "rejected"));
  EXPECT_FALSE(fs::exists(dir / "data.dat"));

  // The camera films the owner.
  for (const char* name : {"mpm.dat", "spm.dat"})
    fs::copy_file(testing::binary_dir() / "test_graphs" / name, dir / name,
                  fs::copy_options::overwrite_existing);
  new_log("info_log.first.txt");
  host.start(params, (dir / "owner.png").string());
  ASSERT_TRUE(wait_for_log({"3 new images for id dana found.",
                            "Face of different person detected in image " + a + ".",
                            "2 good images for id dana identified.", "New data for id dana saved.",
                            "Removed rejected image " + a + "."}))
      << file_text(dir / "info_log.txt");
  wait_for_console(
      [](const std::string& console) { return console.find("'dana'") != std::string::npos; });
  EXPECT_EQ(stop(), 0);
  EXPECT_NE(file_text(dir / "console.txt").find("'dana'"), std::string::npos)
      << "the callback never named the owner";
  EXPECT_TRUE(fs::exists(faceids / "dana" / "rejected" / "a.png"));
  for (const std::string& path : {c, d}) EXPECT_TRUE(fs::exists(path)) << path;
  const auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)[0], nlohmann::ordered_json({"dana"}));
}

}  // namespace
}  // namespace quorvane
