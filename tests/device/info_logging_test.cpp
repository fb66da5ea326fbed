/*
 * Tests for the information logger, which takes messages from a queue and writes each one as a
 * time-stamped line to the console with a running number, to an optional file, and to a capped
 * list. It also tests the time-stamp formatting. InfoLoggerTest runs p_info_logging on a real
 * thread and stops it the way the controller does, by setting the mode to shutting down and
 * joining. FakeTimeLoggerTest runs the logger on the test's own thread against a FakeClock. There,
 * scheduled actions put messages and change the mode at exact fake times, so the logger's passes,
 * its drop notices, its file rotation and its throttled fault reports can be counted exactly.
 */
#include "device/info_logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/log_line.h"
#include "quorvane/constants.h"
#include "runtime/fault_reporter.h"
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
  // after_stamp gives an optional, so a line without a stamp fails its comparison with a readable
  // note instead of matching. A line "hello" becomes "<no time stamp: hello>".
  return after_stamp(line).value_or("<no time stamp: " + line + ">");
}

// The cases settle the field order. 1 February 2024 at 09:05:03 must read "01/02/2024 09:05:03",
// which a month-first format would show as 2 January.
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
    // std::tm counts years from 1900 and months from zero, so 2024 and February are stored as 124
    // and 1; the zeroed struct leaves the other fields at zero.
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    EXPECT_EQ(log_time_text(local), c.text);
  }
  // The stamp and message are joined by a colon and two spaces, even when the message is empty.
  EXPECT_EQ(log_line("01/02/2024 09:05:03", "hello"), "01/02/2024 09:05:03:  hello");
  EXPECT_EQ(log_line("01/02/2024 09:05:03", ""), "01/02/2024 09:05:03:  ");
}

// A logger on its own thread with the pieces it is handed.
class InfoLoggerTest : public ::testing::Test {
 protected:
  // The thread uses args, which names this fixture's list, queue and mode, so the destructor must
  // join it before those members go.
  void start() {
    thread_ = std::thread([this] { p_info_logging(args); });
  }
  // Sets the mode the way the controller does and waits for the logger.
  void shut_down() {
    // Changing the mode is the only stop signal the logger gets; the join then waits for its final
    // drain to finish.
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (thread_.joinable()) thread_.join();
  }
  void wait_for_list_size(std::size_t size) {
    // Polls up to 2000 times at 5 ms, about ten seconds, then asserts, so a stalled logger fails
    // the test instead of hanging it.
    for (int i = 0; i < 2000 && list.size() < size; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(list.size(), size);
  }
  // Also stops a logger left running by a test that failed early; the joinable check makes a
  // second call harmless.
  ~InfoLoggerTest() override { shut_down(); }

  quorvane::testing::TempDir dir;
  runtime::LogList list{500};
  runtime::Queue<std::string> queue;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  // Declared after dir, list, queue and mode, so each is constructed before args is initialised
  // from it.
  InfoLoggingArgs args{.g_max_no_of_logs_to_store_in_log_list = 500,
                       .m_logs_list = list,
                       .g_need_to_save_log_to_file = true,
                       .q_info_msg = queue,
                       .info_file_pathname = dir / "info_log.txt",
                       .mode_value = mode};

 private:
  std::thread thread_;
};

// The set includes an empty message and one that already ends in a line end, to show both are kept
// as given.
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
    // Running numbers start at 1 and rise by one per message.
    EXPECT_EQ(entries[i].index, static_cast<std::int64_t>(i + 1));
    messages.push_back(message_of(entries[i].line));
  }
  EXPECT_THAT(messages, ElementsAre("Error: Parameter cam_setup must be of type string.", "second",
                                    "", "ends with a line end\n"));

  // The file holds the lines without running numbers, each with one "\n".
  std::string expected_file;
  // Every file line gets exactly one "\n", so the message that already ends in a line end gives an
  // empty line after it.
  for (const auto& entry : entries) expected_file += entry.line + "\n";
  EXPECT_EQ(file_text(dir / "info_log.txt"), expected_file);

  // The console shows the running number and ") " before the same line.
  std::string expected_console;
  for (const auto& entry : entries)
    expected_console += std::to_string(entry.index) + ") " + entry.line + "\n";
  EXPECT_EQ(console, expected_console);
}

// The cap comes from args, not from the list's own constructor value, and is set before the logger
// starts.
TEST_F(InfoLoggerTest, ListKeepsOnlyTheNewestEntriesUpToTheCap) {
  args.g_max_no_of_logs_to_store_in_log_list = 3;
  for (int i = 1; i <= 5; ++i) queue.put("message " + std::to_string(i));
  start();
  wait_for_list_size(3);
  shut_down();
  const auto entries = list.entries();
  ASSERT_EQ(entries.size(), 3u);
  // The first kept entry is number 3, not 1, so entries keep their running numbers after older
  // ones are trimmed.
  EXPECT_EQ(entries[0].index, 3);
  EXPECT_EQ(message_of(entries[0].line), "message 3");
  EXPECT_EQ(entries[2].index, 5);
  EXPECT_EQ(message_of(entries[2].line), "message 5");
  // The file is not capped: all five lines are there.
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

// Four threads put 100 messages each at once; their lines may interleave in any way, but each
// producer's own order must hold.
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
  // next[p] is the line number expected next from producer p, so any gap, repeat or swap in that
  // producer's lines fails.
  std::vector<int> next(producers, 0);
  for (const std::string& line : lines) {
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(message_of(line).c_str(), "producer %d line %d", &p, &i), 2) << line;
    ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
    ++next[p];
  }
  const auto entries = list.entries();
  // Numbers 1 to 400 with no gap show each message was counted exactly once.
  for (std::size_t k = 0; k < entries.size(); ++k)
    EXPECT_EQ(entries[k].index, static_cast<std::int64_t>(k + 1));
}

TEST_F(InfoLoggerTest, LinesQueuedAtShutdownStillReachTheFile) {
  for (int i = 0; i < 300; ++i) queue.put("queued " + std::to_string(i));
  queue.put("Local shutting down.");
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  // 301 lines is below the drain bound tested in DrainAtShutdownIsBounded, so every queued line
  // must be written.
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
  // The fake clock fires this put 400 ms after the logger starts, with the mode already shutting
  // down; the line reaching the file shows the logger's shutdown wait covers that delay.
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
  // Saving is off so the 2500 messages cost no file writes; only the count taken matters here.
  args.g_need_to_save_log_to_file = false;
  ::testing::internal::CaptureStdout();
  p_info_logging(args);
  ::testing::internal::GetCapturedStdout();
  // One message of the pass that saw the mode, then at most a thousand.
  EXPECT_GT(queue.size(), static_cast<std::size_t>(queued - 1001 - 1));
  EXPECT_GT(list.size(), 0u);
  // The last listed message is the last one taken. If 1499 are left, 1001 were taken and the last
  // is "queued 1000".
  EXPECT_EQ(message_of(list.entries().back().line),
            "queued " + std::to_string(queued - queue.size() - 1));
}

TEST_F(InfoLoggerTest, AFailedFileWriteIsReportedAndRetriedWithTheNextMessage) {
  const auto folder = dir / "not yet";
  // The folder does not exist yet, so opening the file for "first" fails.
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
  // Two lines in order show that "first" was held after its failed write and written together with
  // "second".
  const auto lines = file_lines(args.info_file_pathname);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(message_of(lines[0]), "first");
  EXPECT_EQ(message_of(lines[1]), "second");
}

// A logger on the test's thread against a fake clock, so the passes it makes
// are counted exactly.
class FakeTimeLoggerTest : public InfoLoggerTest {
 protected:
  // Runs the logger until `end_ms`, then lets it shut down.
  void run_until(long end_ms) {
    // The logger runs on this thread and returns once it sees the mode change scheduled at end_ms;
    // captured output is thrown away.
    clock.at(start + std::chrono::milliseconds(end_ms),
             [this] { mode = SYS_MODE_SHUTTING_DOWN_INT; });
    ::testing::internal::CaptureStdout();
    p_info_logging(faked);
    ::testing::internal::GetCapturedStdout();
  }
  void at_ms(long ms, std::function<void()> action) {
    clock.at(start + std::chrono::milliseconds(ms), std::move(action));
  }

  runtime::FakeClock clock;
  // clock is declared before start, so it exists when start reads it.
  const runtime::Clock::time_point start = clock.now();
  // A bounded queue. The flood test shows it holds at most INFO_QUEUE_MAX_LINES and drops the
  // oldest lines beyond that.
  runtime::Queue<std::string> bounded{INFO_QUEUE_BOUND};
  InfoLoggingArgs faked{.g_max_no_of_logs_to_store_in_log_list = 500,
                        .m_logs_list = list,
                        .g_need_to_save_log_to_file = true,
                        .q_info_msg = bounded,
                        .info_file_pathname = dir / "info_log.txt",
                        .mode_value = mode,
                        .clock = clock};
};

// It once took one line a pass, about 900 a second, and fell minutes behind
// a client that made 4,600.
TEST_F(FakeTimeLoggerTest, EveryWaitingLineIsLoggedInOnePass) {
  for (int i = 0; i < 700; ++i) bounded.put("waiting " + std::to_string(i));
  std::size_t left_after_first_pass = 700;
  // Records the queue size at 2 ms: zero means the first pass took all 700 waiting lines.
  at_ms(2, [&] { left_after_first_pass = bounded.size(); });
  run_until(2);
  EXPECT_EQ(left_after_first_pass, 0u);
  const auto lines = file_lines(dir / "info_log.txt");
  ASSERT_EQ(lines.size(), 700u);
  EXPECT_EQ(message_of(lines.back()), "waiting 699");
}

TEST_F(FakeTimeLoggerTest, AFloodKeepsTheQueueBoundedAndSaysHowManyLinesWereDropped) {
  // 2500 lines more than the queue holds, so the 2500 oldest are dropped at put time. The logger
  // writes one notice with that count before the survivors, which start at "flood 2500".
  const std::size_t flood = INFO_QUEUE_MAX_LINES + 2500;
  for (std::size_t i = 0; i < flood; ++i) bounded.put("flood " + std::to_string(i));
  EXPECT_EQ(bounded.size(), INFO_QUEUE_MAX_LINES);
  run_until(2);
  const auto lines = file_lines(dir / "info_log.txt");
  ASSERT_EQ(lines.size(), INFO_QUEUE_MAX_LINES + 1);
  EXPECT_EQ(message_of(lines[0]),
            "2500 information lines were dropped: they came faster than they could be logged.");
  EXPECT_EQ(message_of(lines[1]), "flood 2500");  // the oldest went
  EXPECT_EQ(message_of(lines.back()), "flood " + std::to_string(flood - 1));
}

TEST_F(FakeTimeLoggerTest, TheFileIsMovedAsideWhenFullAndReadableOnlyByOwnerAndGroup) {
  // Each line is 28 characters and a line end: the fourth reaches 100 bytes.
  faked.max_file_bytes = 100;
  for (int k = 0; k < 10; ++k)
    at_ms(5 * k, [this, k] { bounded.put("line " + std::to_string(k)); });
  run_until(60);
  std::vector<std::string> current, previous;
  for (const auto& line : file_lines(dir / "info_log.txt")) current.push_back(message_of(line));
  for (const auto& line : file_lines(dir / "info_log.txt.1")) previous.push_back(message_of(line));
  EXPECT_THAT(previous, ElementsAre("line 4", "line 5", "line 6", "line 7"));
  EXPECT_THAT(current, ElementsAre("line 8", "line 9"));
  using std::filesystem::perms;
  // The new file is owner read-write and group read only, which is 0640.
  EXPECT_EQ(std::filesystem::status(dir / "info_log.txt").permissions(),
            perms::owner_read | perms::owner_write | perms::group_read);
}

// A disk that keeps failing would otherwise put a console line with every
// message: the logger's own fault is told at once, then counted, and its
// count told once the interval has passed.
TEST_F(FakeTimeLoggerTest, ARepeatedFileFaultIsToldOnceAnIntervalWithItsCount) {
  const auto folder = dir / "not\nyet";  // a name from outside, shown on one line
  faked.info_file_pathname = folder / "info_log.txt";
  // The 5 ms failure is told at once, and the 10 and 15 ms failures are counted within the
  // interval. The 61 s failure comes after the interval, so the count of 2 is told then.
  for (long ms : {5L, 10L, 15L, 61'000L})
    at_ms(ms, [this, ms] { bounded.put("at " + std::to_string(ms)); });
  // Creating the folder lets this write succeed; the 61 s failure's count of 1 is then told.
  at_ms(130'000, [&] {
    std::filesystem::create_directory(folder);
    bounded.put("last");
  });
  at_ms(131'000, [this] { mode = SYS_MODE_SHUTTING_DOWN_INT; });
  ::testing::internal::CaptureStdout();
  p_info_logging(faked);
  std::istringstream console(::testing::internal::GetCapturedStdout());

  std::vector<std::string> faults;
  for (std::string line; std::getline(console, line);)
    if (line.starts_with("Information logger: ")) faults.push_back(line);
  ASSERT_EQ(faults.size(), 3u) << ::testing::PrintToString(faults);
  EXPECT_THAT(faults[0], ::testing::HasSubstr("tried again with the next message"));
  EXPECT_THAT(faults[0], ::testing::HasSubstr("not\\x0Ayet/info_log.txt: "));
  EXPECT_EQ(faults[1], runtime::FaultReporter::repeated(faults[0], 2));  // at 10 and 15 ms
  EXPECT_EQ(faults[2], runtime::FaultReporter::repeated(faults[0], 1));  // at 61 s
  std::vector<std::string> saved;
  for (const auto& line : file_lines(faked.info_file_pathname)) saved.push_back(message_of(line));
  // All five messages in order show that each failed message was kept until the file could be
  // opened.
  EXPECT_THAT(saved, ElementsAre("at 5", "at 10", "at 15", "at 61000", "last"));
}

}  // namespace
}  // namespace quorvane::device
