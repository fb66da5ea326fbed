#include "device/info_logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/log_line.h"
#include "quorvane/constants.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane::device {
namespace {

using quorvane::testing::after_stamp;
using quorvane::testing::file_lines;
using quorvane::testing::file_text;

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The message without its time stamp, or a note when the line has none.
std::string message_of(const std::string& line) {
  return after_stamp(line).value_or("<no time stamp: " + line + ">");
}

TEST(LogLine, TimeStampPutsTheDayFirstAndPadsEveryField) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* text;
  };
  const Case cases[] = {
      {2024, 2, 1, 9, 5, 3, "01/02/2024 09:05:03"},
      {2024, 3, 5, 14, 7, 9, "05/03/2024 14:07:09"},
      {1999, 12, 31, 23, 59, 59, "31/12/1999 23:59:59"},
      {2000, 1, 1, 0, 0, 0, "01/01/2000 00:00:00"},
  };
  for (const Case& c : cases) {
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(log_time_text(local), c.text);
  }
  EXPECT_EQ(log_line("01/02/2024 09:05:03", "hello"), "01/02/2024 09:05:03:  hello");
  EXPECT_EQ(log_line("01/02/2024 09:05:03", ""), "01/02/2024 09:05:03:  ");
}

// A logger on its own thread with the pieces it is handed.
class InfoLoggerTest : public ::testing::Test {
 protected:
  void start() {
    thread_ = std::thread([this] { p_info_logging(args); });
  }
  // Sets the mode the way the controller does and waits for the logger.
  void shut_down() {
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (thread_.joinable()) thread_.join();
  }
  void wait_for_list_size(std::size_t size) {
    for (int i = 0; i < 2000 && list.size() < size; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(list.size(), size);
  }
  ~InfoLoggerTest() override { shut_down(); }

  quorvane::testing::TempDir dir;
  runtime::LogList list{500};
  runtime::Queue<std::string> queue;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  InfoLoggingArgs args{.g_max_no_of_logs_to_store_in_log_list = 500,
                       .m_logs_list = list,
                       .g_need_to_save_log_to_file = true,
                       .q_info_msg = queue,
                       .info_file_pathname = dir / "info_log.txt",
                       .mode_value = mode};

 private:
  std::thread thread_;
};

TEST_F(InfoLoggerTest, EachMessageReachesConsoleFileAndListInTheSameForm) {
  for (const char* message : {"Error: Parameter cam_setup must be of type string.", "second", "",
                              "ends with a line end\n"})
    queue.put(message);
  ::testing::internal::CaptureStdout();
  start();
  wait_for_list_size(4);
  shut_down();
  const std::string console = ::testing::internal::GetCapturedStdout();

  const auto entries = list.entries();
  ASSERT_EQ(entries.size(), 4u);
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].index, static_cast<std::int64_t>(i + 1));
    messages.push_back(message_of(entries[i].line));
  }
  EXPECT_THAT(messages, ElementsAre("Error: Parameter cam_setup must be of type string.", "second",
                                    "", "ends with a line end\n"));

  // The file holds the lines without running numbers, each with one "\n".
  std::string expected_file;
  for (const auto& entry : entries) expected_file += entry.line + "\n";
  EXPECT_EQ(file_text(dir / "info_log.txt"), expected_file);

  // The console shows the running number and ") " before the same line.
  std::string expected_console;
  for (const auto& entry : entries)
    expected_console += std::to_string(entry.index) + ") " + entry.line + "\n";
  EXPECT_EQ(console, expected_console);
}

TEST_F(InfoLoggerTest, ListKeepsOnlyTheNewestEntriesUpToTheCap) {
  args.g_max_no_of_logs_to_store_in_log_list = 3;
  for (int i = 1; i <= 5; ++i) queue.put("message " + std::to_string(i));
  start();
  wait_for_list_size(3);
  shut_down();
  const auto entries = list.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].index, 3);
  EXPECT_EQ(message_of(entries[0].line), "message 3");
  EXPECT_EQ(entries[2].index, 5);
  EXPECT_EQ(message_of(entries[2].line), "message 5");
  EXPECT_EQ(file_lines(dir / "info_log.txt").size(), 5u);
}

TEST_F(InfoLoggerTest, WithoutFileSavingOnlyConsoleAndListAreWritten) {
  args.g_need_to_save_log_to_file = false;
  queue.put("not in a file");
  start();
  wait_for_list_size(1);
  shut_down();
  EXPECT_FALSE(std::filesystem::exists(dir / "info_log.txt"));
  EXPECT_EQ(message_of(list.entries().at(0).line), "not in a file");
}

TEST_F(InfoLoggerTest, ConcurrentProducersKeepTheirOrderAndLoseNothing) {
  constexpr int producers = 4;
  constexpr int per_producer = 100;
  start();
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < per_producer; ++i)
        queue.put("producer " + std::to_string(p) + " line " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  wait_for_list_size(producers * per_producer);
  shut_down();

  const auto lines = file_lines(dir / "info_log.txt");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(producers * per_producer));
  std::vector<int> next(producers, 0);
  for (const std::string& line : lines) {
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(message_of(line).c_str(), "producer %d line %d", &p, &i), 2) << line;
    ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
    ++next[p];
  }
  const auto entries = list.entries();
  for (std::size_t k = 0; k < entries.size(); ++k)
    EXPECT_EQ(entries[k].index, static_cast<std::int64_t>(k + 1));
}

TEST_F(InfoLoggerTest, LinesQueuedAtShutdownStillReachTheFile) {
  for (int i = 0; i < 300; ++i) queue.put("queued " + std::to_string(i));
  queue.put("Local shutting down.");
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  p_info_logging(args);  // returns by itself once the queue is worked off
  const auto lines = file_lines(dir / "info_log.txt");
  ASSERT_EQ(lines.size(), 301u);
  EXPECT_EQ(message_of(lines.front()), "queued 0");
  EXPECT_EQ(message_of(lines.back()), "Local shutting down.");
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(InfoLoggerTest, ALinePutJustAfterTheShutdownStillReachesTheFile) {
  // The controller puts "Remote shutting down." a moment after the mode changed.
  runtime::FakeClock clock;
  InfoLoggingArgs faked{.g_max_no_of_logs_to_store_in_log_list = 500,
                        .m_logs_list = list,
                        .g_need_to_save_log_to_file = true,
                        .q_info_msg = queue,
                        .info_file_pathname = dir / "info_log.txt",
                        .mode_value = mode,
                        .clock = clock};
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  clock.at(clock.now() + 400ms, [this] { queue.put("Remote shutting down."); });
  p_info_logging(faked);
  const auto lines = file_lines(dir / "info_log.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(message_of(lines.front()), "Remote shutting down.");
}

TEST_F(InfoLoggerTest, DrainAtShutdownIsBounded) {
  constexpr int queued = 2500;
  for (int i = 0; i < queued; ++i) queue.put("queued " + std::to_string(i));
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  args.g_need_to_save_log_to_file = false;
  ::testing::internal::CaptureStdout();
  p_info_logging(args);
  ::testing::internal::GetCapturedStdout();
  // One message of the pass that saw the mode, then at most a thousand.
  EXPECT_GT(queue.size(), static_cast<std::size_t>(queued - 1001 - 1));
  EXPECT_GT(list.size(), 0u);
  EXPECT_EQ(message_of(list.entries().back().line),
            "queued " + std::to_string(queued - queue.size() - 1));
}

TEST_F(InfoLoggerTest, AFailedFileWriteIsReportedAndRetriedWithTheNextMessage) {
  const auto folder = dir / "not yet";
  args.info_file_pathname = folder / "info_log.txt";
  ::testing::internal::CaptureStdout();
  start();
  queue.put("first");
  wait_for_list_size(1);
  std::filesystem::create_directory(folder);
  queue.put("second");
  wait_for_list_size(2);
  shut_down();
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_THAT(console, ::testing::HasSubstr("Information logger: cannot open"));
  EXPECT_THAT(console, ::testing::HasSubstr("tried again with the next message"));
  const auto lines = file_lines(args.info_file_pathname);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(message_of(lines[0]), "first");
  EXPECT_EQ(message_of(lines[1]), "second");
}

}  // namespace
}  // namespace quorvane::device
