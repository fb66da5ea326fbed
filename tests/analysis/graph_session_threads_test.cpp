// Graph sessions in several threads, as the workers hold them: each worker
// loads its own sessions while the others load theirs, and a session is never
// run from two threads. Under ThreadSanitizer both are checked in a child
// process with the suppressions stated: loading at once is clean, and sharing
// one session is still reported.

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <fstream>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/graph_session.h"
#include "graphs/embedding_networks.h"
#include "support/test_paths.h"

namespace quorvane::analysis {
namespace {

// The lite networks: the heavy ones cost minutes under the sanitizers.
const graphs::EmbeddingNetwork& lite_network(int i) {
  return graphs::embedding_networks()[2 + i];
}

cv::Mat seeded_images(std::uint64_t seed, const graphs::EmbeddingNetwork& network) {
  const int sizes[] = {2, network.rows, network.columns, 3};
  cv::Mat images(4, sizes, CV_32F);
  const auto values = graphs::seeded_values(seed, images.total(), 1.0f);
  std::copy(values.begin(), values.end(), images.ptr<float>());
  return images;
}

cv::Mat run_once(GraphSession& session, const graphs::EmbeddingNetwork& network,
                 const cv::Mat& images) {
  return session.run({{network.input + ":0", images}}, {network.output + ":0"}).at(0);
}

// Two workers open and first run their own sessions at the same moment, each
// a different network of the one file.
std::vector<cv::Mat> load_two_at_once(const std::filesystem::path& graph_file) {
  std::vector<cv::Mat> outputs(2);
  std::barrier start(2);
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&, i] {
      auto session = open_graph_session(graph_file);
      start.arrive_and_wait();
      outputs[i] = run_once(*session, lite_network(i), seeded_images(7 + i, lite_network(i)));
    });
  for (auto& worker : workers) worker.join();
  return outputs;
}

class SessionThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    graphs::embedding_graph(false).write(*dir_ / "networks.dat");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path graph_file() { return *dir_ / "networks.dat"; }
  static testing::TempDir* dir_;
};
testing::TempDir* SessionThreads::dir_ = nullptr;

TEST_F(SessionThreads, WorkersLoadTheirOwnSessionsAtOnce) {
  std::vector<cv::Mat> alone(2);
  for (int i = 0; i < 2; ++i) {
    auto session = open_graph_session(graph_file());
    alone[i] = run_once(*session, lite_network(i), seeded_images(7 + i, lite_network(i)));
  }
  const std::vector<cv::Mat> together = load_two_at_once(graph_file());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(cv::norm(alone[i], together[i], cv::NORM_INF), 0) << i;
}

#if defined(__SANITIZE_THREAD__)
// The options a death test's child starts with; the previous ones come back
// at the end of the test.
class ChildTsanOptions {
 public:
  explicit ChildTsanOptions(const std::filesystem::path& suppressions) {
    if (const char* now = std::getenv("TSAN_OPTIONS")) saved_ = now;
    const std::string options =
        "halt_on_error=1 report_signal_unsafe=0 suppressions=" + suppressions.string();
    ::setenv("TSAN_OPTIONS", options.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~ChildTsanOptions() {
    if (saved_)
      ::setenv("TSAN_OPTIONS", saved_->c_str(), 1);
    else
      ::unsetenv("TSAN_OPTIONS");
  }

 private:
  std::optional<std::string> saved_;
};

std::filesystem::path project_suppressions() {
  return testing::source_dir() / "tests" / "tsan.supp";
}

// Without OpenCV's pool its layers run in the caller's thread, which
// ThreadSanitizer follows; so the check needs no suppression for OpenCV's
// network module and sees any race between the two loads.
TEST_F(SessionThreads, LoadingAtOnceIsCleanWithoutTheNetworkModuleSuppressed) {
  const std::filesystem::path narrowed = *dir_ / "without_dnn.supp";
  {
    std::ifstream in(project_suppressions());
    std::ofstream out(narrowed);
    for (std::string line; std::getline(in, line);)
      if (!line.starts_with("race:libopencv_dnn")) out << line << '\n';
  }
  const ChildTsanOptions options(narrowed);
  EXPECT_EXIT(
      {
        cv::setNumThreads(1);
        load_two_at_once(graph_file());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The misuse the suppressions must not hide: one loaded session run from two
// threads, with the project's own suppression file.
TEST_F(SessionThreads, OneSessionRunFromTwoThreadsIsReported) {
  const ChildTsanOptions options(project_suppressions());
  const graphs::EmbeddingNetwork& network = lite_network(0);
  EXPECT_EXIT(
      {
        auto session = open_graph_session(graph_file());
        const cv::Mat images = seeded_images(7, network);
        run_once(*session, network, images);  // loaded before the threads share it
        std::vector<std::thread> workers;
        for (int i = 0; i < 2; ++i)
          workers.emplace_back([&] {
            for (int round = 0; round < 3; ++round) run_once(*session, network, images);
          });
        for (auto& worker : workers) worker.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(66), "ThreadSanitizer: data race");
}
#endif

}  // namespace
}  // namespace quorvane::analysis
