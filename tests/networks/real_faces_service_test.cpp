// The default networks through the whole service on real faces: quorvane-host
// with the converted graphs, a face-ID folder of photo variants, and the board
// camera playing other variants of both photos. The callback records (the
// example callback's printout) and the motion-JPEG stream must name each face
// rightly, with a confidence over the default threshold; a face whose person
// is not enrolled must stay "UNREGISTERED".

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_faces.h"
#include "networks/plain_cascade.h"
#include "support/face_data.h"
#include "support/host_process.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane::networks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;

constexpr int streaming_port = 9090;

// One face of one callback record, as the example callback prints it.
struct PrintedFace {
  std::string id;
  double confidence = 0.0;
  cv::Rect box;
};

std::vector<PrintedFace> printed_faces(const std::string& console) {
  std::vector<PrintedFace> faces;
  std::istringstream lines(console);
  const std::string id_line = "('This face id :', '";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(id_line, 0) != 0) continue;
    PrintedFace face;
    face.id = line.substr(id_line.size(), line.rfind("')") - id_line.size());
    std::string confidence, covered, box;
    if (!std::getline(lines, confidence) || !std::getline(lines, covered) ||
        !std::getline(lines, box))
      break;  // a record still being written
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const std::size_t comma = confidence.rfind(", "), bracket = box.find('[');
    if (comma == std::string::npos || bracket == std::string::npos ||
        std::sscanf(box.c_str() + bracket, "[%lf, %lf, %lf, %lf]", &x1, &y1, &x2, &y2) != 4)
      continue;
    face.confidence = std::atof(confidence.c_str() + comma + 2);
    face.box = cv::Rect(cv::Point(static_cast<int>(x1), static_cast<int>(y1)),
                        cv::Point(static_cast<int>(x2), static_cast<int>(y2)));
    faces.push_back(face);
  }
  return faces;
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
  const double both = (a & b).area();
  return both / (a.area() + b.area() - both);
}

// JPEG frames of the stream, read for up to `limit` or until `count` arrived.
std::vector<cv::Mat> stream_frames(std::size_t count, std::chrono::seconds limit) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(streaming_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<cv::Mat> frames;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return frames;
  }
  timeval wait{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string request = "GET /video HTTP/1.1\r\nHost: cam\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    close(fd);
    return frames;
  }
  std::string bytes;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (frames.size() < count && std::chrono::steady_clock::now() < end) {
    char buffer[65536];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) break;
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    // Each part is one JPEG, from its start marker to its end marker.
    for (;;) {
      const std::size_t start = bytes.find("\xff\xd8");
      const std::size_t stop = start == std::string::npos ? start : bytes.find("\xff\xd9", start);
      if (stop == std::string::npos) break;
      const std::vector<uchar> jpeg(bytes.begin() + start, bytes.begin() + stop + 2);
      frames.push_back(cv::imdecode(jpeg, cv::IMREAD_COLOR));
      bytes.erase(0, stop + 2);
    }
  }
  close(fd);
  return frames;
}

// A stream frame's label under the face box: the enrolled ID whose text,
// drawn as the service draws face IDs, matches best; empty without a
// registered face's green box.
std::string stream_label(const cv::Mat& frame, const std::vector<std::string>& ids) {
  cv::Mat green;
  cv::inRange(frame, cv::Scalar(0, 170, 0), cv::Scalar(90, 255, 90), green);
  if (cv::countNonZero(green) < 100) return "";
  const cv::Rect box = cv::boundingRect(green);
  const cv::Rect strip =
      cv::Rect(box.x, box.br().y - 2, box.width, 24) & cv::Rect(0, 0, frame.cols, frame.rows);
  cv::Mat strip_grey;
  cv::cvtColor(frame(strip), strip_grey, cv::COLOR_BGR2GRAY);
  std::string best;
  double best_score = 0.5;  // below this nothing reads as a label
  for (const std::string& id : ids) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(id, cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline);
    cv::Mat text(size.height + 4, size.width + 4, CV_8U, cv::Scalar(255));
    cv::putText(text, id, cv::Point(2, size.height + 1), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                cv::Scalar(20), 1);
    if (text.cols > strip_grey.cols || text.rows > strip_grey.rows) continue;
    cv::Mat score;
    cv::matchTemplate(strip_grey, text, score, cv::TM_CCOEFF_NORMED);
    double most = 0;
    cv::minMaxLoc(score, nullptr, &most);
    if (most > best_score) {
      best_score = most;
      best = id;
    }
  }
  return best;
}

class RealFacesService : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Two service runs take about a minute here, too long for CI's time;
    // the plain build runs them, and the other tests cover the code under
    // the sanitizers.
    GTEST_SKIP() << "real faces through the whole service run in the plain build only";
#endif
    for (const char* name : {"mpm.dat", "spm.dat", "ef.dat", "pmef.dat"})
      if (!testing::converted_graph(name)) GTEST_SKIP() << testing::run_setup_first;
    const fs::path photos = testing::source_dir() / "external" / "photos";
    if (!testing::face_photo("astronaut.png") || !testing::face_photo("grace_hopper.jpg"))
      GTEST_SKIP() << testing::run_setup_first;
    for (const char* name : {"mpm.dat", "spm.dat", "ef.dat", "pmef.dat"})
      fs::copy_file(*testing::converted_graph(name), dir / name);
    for (const char* name : {"Camera_error.jpg", "No_camera.jpg"})
      fs::copy_file(testing::binary_dir() / "src" / name, dir / name);
    people = demo::demo_people(photos);
    // Few frames a variant, so both people come by within seconds.
    demo::write_camera_clip(dir / "camera.avi", people, {.frames_per_variant = 3});

    // What the camera shows: each clip picture, small, and where the
    // cascade finds its face, by person.
    const auto cascade = converted_cascade(*testing::converted_graph("mpm.dat"));
    for (std::size_t p = 0; p < people.size(); ++p)
      for (const auto& variant : demo::camera_variants()) {
        const cv::Mat picture = demo::framed(demo::photo_variant(people[p].photo, variant),
                                             demo::picture_width, demo::picture_height);
        cv::Mat small, rgb;
        cv::resize(picture, small, {64, 48}, 0, 0, cv::INTER_AREA);
        pictures.push_back({small, p});
        cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
        cv::Mat detection_image;
        cv::resize(rgb, detection_image, {mono_detection.width, mono_detection.height}, 0, 0,
                   cv::INTER_AREA);
        const analysis::Boxes found = detect_faces(detection_image, mono_detection, *cascade);
        ASSERT_EQ(found.size(), 1u) << people[p].id;
        const double to_picture = static_cast<double>(demo::picture_width) / mono_detection.width;
        face_boxes.push_back({cv::Rect(cv::Point(static_cast<int>(found[0].x1 * to_picture),
                                                 static_cast<int>(found[0].y1 * to_picture)),
                                       cv::Point(static_cast<int>(found[0].x2 * to_picture),
                                                 static_cast<int>(found[0].y2 * to_picture))),
                              p});
      }
  }

  void start() {
    host.start(
        R"({"callback_function": "example_callback_function", "faceids_folder_pathname": ")" +
            (dir / "faceids").string() + R"("})",
        (dir / "camera.avi").string());
  }

  // The person a printed face box belongs to; -1 when it is no one's face.
  int person_of(const cv::Rect& box) const {
    for (const auto& [face, p] : face_boxes)
      if (overlap(face, box) > 0.5) return static_cast<int>(p);
    return -1;
  }

  // The person a stream frame shows: the clip picture it looks most like,
  // and the mean difference of their pixels, small or large.
  std::pair<std::size_t, double> person_shown(const cv::Mat& frame) const {
    cv::Mat small;
    cv::resize(frame, small, {64, 48}, 0, 0, cv::INTER_AREA);
    double nearest = 1e300;
    std::size_t person = 0;
    for (const auto& [picture, p] : pictures)
      if (const double d = cv::norm(small, picture, cv::NORM_L1); d < nearest) {
        nearest = d;
        person = p;
      }
    return {person, nearest / small.total() / small.channels()};
  }

  // Runs the service until the callback has printed `wanted` faces of each
  // person and the stream has shown each person a few times; returns, per
  // person, the printed faces and the stream labels.
  struct Seen {
    std::vector<std::vector<PrintedFace>> printed;
    std::vector<std::vector<std::string>> labels;
  };
  Seen run_until_both_seen(const std::vector<std::string>& enrolled_ids) {
    Seen seen{std::vector<std::vector<PrintedFace>>(people.size()),
              std::vector<std::vector<std::string>>(people.size())};
    // The stream's port is fixed: a port already held (another service on
    // this machine) would show that program's stream, so it is not read.
    stream_read = testing::port_is_free(streaming_port);
    if (!stream_read)
      std::cout << "port " << streaming_port
                << " is held by another program: the stream's labels are not checked\n";
    start();
    EXPECT_TRUE(host.wait_for_log("No USB camera found.")) << file_text(dir / "info_log.txt");
    const auto end = std::chrono::steady_clock::now() + 90s;
    const auto enough = [&](const auto& lists) {
      return std::all_of(lists.begin(), lists.end(), [](const auto& l) { return l.size() >= 3; });
    };
    while (!((enough(seen.labels) || !stream_read) && enough(seen.printed)) &&
           std::chrono::steady_clock::now() < end) {
      if (stream_read)
        for (const cv::Mat& frame : stream_frames(20, 5s)) {
          EXPECT_FALSE(frame.empty()) << "a stream frame does not decode";
          if (frame.empty()) continue;
          const auto [person, difference] = person_shown(frame);
          // Annotations change a few pixels; a frame of another picture, many.
          EXPECT_LT(difference, 20.0) << "the stream shows a picture the camera did not film";
          seen.labels[person].push_back(stream_label(frame, enrolled_ids));
        }
      else
        std::this_thread::sleep_for(200ms);
      for (auto& list : seen.printed) list.clear();
      for (const PrintedFace& face : printed_faces(file_text(dir / "console.txt")))
        if (const int p = person_of(face.box); p >= 0) seen.printed[p].push_back(face);
    }
    EXPECT_EQ(host.stop(), 0);
    // The confidences reached, for the record of what the shipped statistics give.
    for (std::size_t p = 0; p < people.size(); ++p) {
      double lowest = 100, highest = 0;
      for (const PrintedFace& face : seen.printed[p]) {
        lowest = std::min(lowest, face.confidence);
        highest = std::max(highest, face.confidence);
      }
      std::cout << people[p].id << ": " << seen.printed[p].size() << " faces, confidence " << lowest
                << " to " << highest << " %\n";
    }
    return seen;
  }

  testing::TempDir dir;
  testing::HostProcess host{dir.path()};
  std::vector<demo::DemoPerson> people;  // astronaut, hopper
  std::vector<std::pair<cv::Mat, std::size_t>> pictures;
  std::vector<std::pair<cv::Rect, std::size_t>> face_boxes;
  bool stream_read = false;
};

// Only the astronaut is enrolled: Grace Hopper must stay unknown.
TEST_F(RealFacesService, NamesTheEnrolledPersonAndLeavesTheOtherUnregistered) {
  demo::write_face_id_folder(dir / "faceids", people[0]);
  const Seen seen = run_until_both_seen({"astronaut", "hopper"});
  EXPECT_NE(file_text(dir / "info_log.txt").find("New data for id astronaut saved."),
            std::string::npos);
  ASSERT_GE(seen.printed[0].size(), 3u) << file_text(dir / "console.txt").substr(0, 2000);
  ASSERT_GE(seen.printed[1].size(), 3u);
  for (const PrintedFace& face : seen.printed[0]) {
    EXPECT_EQ(face.id, "astronaut");
    EXPECT_GE(face.confidence, testing::default_detect_conf_percent);
  }
  for (const PrintedFace& face : seen.printed[1]) {
    EXPECT_EQ(face.id, "UNREGISTERED");
    EXPECT_LT(face.confidence, testing::default_detect_conf_percent);
  }
  if (!stream_read) return;
  ASSERT_GE(seen.labels[0].size(), 3u) << "the stream showed the astronaut too seldom";
  ASSERT_GE(seen.labels[1].size(), 3u) << "the stream showed Grace Hopper too seldom";
  for (const std::string& label : seen.labels[0]) EXPECT_EQ(label, "astronaut");
  for (const std::string& label : seen.labels[1]) EXPECT_EQ(label, "") << "no label when unknown";
}

TEST_F(RealFacesService, NamesEachEnrolledPersonRightly) {
  for (const demo::DemoPerson& person : people) demo::write_face_id_folder(dir / "faceids", person);
  const Seen seen = run_until_both_seen({"astronaut", "hopper"});
  for (std::size_t p = 0; p < people.size(); ++p) {
    EXPECT_NE(file_text(dir / "info_log.txt").find("New data for id " + people[p].id + " saved."),
              std::string::npos);
    ASSERT_GE(seen.printed[p].size(), 3u) << people[p].id;
    for (const PrintedFace& face : seen.printed[p]) {
      EXPECT_EQ(face.id, people[p].id);
      EXPECT_GE(face.confidence, testing::default_detect_conf_percent) << people[p].id;
    }
    if (!stream_read) continue;
    ASSERT_GE(seen.labels[p].size(), 3u) << people[p].id;
    for (const std::string& label : seen.labels[p]) EXPECT_EQ(label, people[p].id);
  }
}

}  // namespace
}  // namespace quorvane::networks
