#include "device/error_logging.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/constants.h"
#include "runtime/fault_reporter.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane::device {
namespace {

using quorvane::testing::after_stamp;
using quorvane::testing::file_lines;

bool stamped_with(const std::string& line, const std::string& message) {
  return after_stamp(line) == message;
}

class ErrorLoggerTest : public ::testing::Test {
 protected:
  // Runs the logger on this thread to its end; returns the console output.
  std::string run_logger() {
    ::testing::internal::CaptureStdout();
    p_error_logging(args);
    return ::testing::internal::GetCapturedStdout();
  }

  quorvane::testing::TempDir dir;
  runtime::Queue<pipeline::ErrMsgShutdownTrigger> queue;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  ErrorLoggingArgs args{.g_need_to_save_log_to_file = true,
                        .q_err_msg_shutdown_trigger_tuple = queue,
                        .err_file_pathname = dir / "error_log.txt",
                        .mode_value = mode};
};

TEST_F(ErrorLoggerTest, ATrueTriggerLogsThenSetsTheModeAndEnds) {
  queue.put({"image could not be read", false});
  queue.put({"stop now", true});
  queue.put({"never handled", false});
  const std::string console = run_logger();

  const auto lines = file_lines(dir / "error_log.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(stamped_with(lines[0], "image could not be read")) << lines[0];
  EXPECT_TRUE(stamped_with(lines[1], "stop now")) << lines[1];
  EXPECT_EQ(console, lines[0] + "\n" + lines[1] + "\n");  // no running number
  EXPECT_EQ(mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(queue.size(), 1u);
}

TEST_F(ErrorLoggerTest, ModeAlreadyShuttingDownEndsBeforeTakingAPair) {
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  queue.put({"waiting", true});
  EXPECT_EQ(run_logger(), "");
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "error_log.txt"));
}

// The message that explains why the service stops may be put just as the
// shutdown begins: once the logger has taken it during its wait, it is
// written before the logger ends.
TEST_F(ErrorLoggerTest, AMessageTakenAsTheShutdownBeginsIsStillWritten) {
  std::string console;
  std::thread logger([&] { console = run_logger(); });
  // The logger is in its wait for a message by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  queue.put({"the reason for the shutdown", false});
  logger.join();
  const auto lines = file_lines(dir / "error_log.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(stamped_with(lines[0], "the reason for the shutdown")) << lines[0];
  EXPECT_TRUE(queue.empty());
}

TEST_F(ErrorLoggerTest, TriggerStillSetsTheModeWhenTheFileIsNotWritten) {
  struct Case {
    const char* name;
    bool save;
    std::filesystem::path file;
  };
  const Case cases[] = {
      {"saving off", false, dir / "error_log.txt"},
      {"file cannot be opened", true, dir / "missing folder" / "error_log.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mode = SYS_MODE_OPERATION_INT;
    args.g_need_to_save_log_to_file = c.save;
    args.err_file_pathname = c.file;
    queue.put({"fatal", true});
    const std::string console = run_logger();
    EXPECT_EQ(mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
    EXPECT_FALSE(std::filesystem::exists(c.file));
    EXPECT_NE(console.find(":  fatal\n"), std::string::npos) << console;
  }
}

// A file that cannot be written fails with every message: the fault is told
// at once, then counted, and told again with its count once the interval has
// passed.
TEST_F(ErrorLoggerTest, ARepeatedFileFaultIsToldOnceAnIntervalWithItsCount) {
  runtime::FakeClock clock;
  ErrorLoggingArgs faked{.g_need_to_save_log_to_file = true,
                         .q_err_msg_shutdown_trigger_tuple = queue,
                         // A name from outside: shown, it keeps the fault on one line.
                         .err_file_pathname = dir / "missing\nfolder" / "error_log.txt",
                         .mode_value = mode,
                         .clock = clock};
  ::testing::internal::CaptureStdout();
  std::thread logger([&] { p_error_logging(faked); });
  for (const char* message : {"one", "two", "three"}) queue.put({message, false});
  // Whether the last pair fails before or after the clock moves, the count
  // told is the same: the stop pair's pass flushes before its own failure.
  for (int i = 0; i < 1000 && !queue.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  clock.advance(std::chrono::seconds(61));
  queue.put({"stop", true});
  logger.join();
  std::istringstream console(::testing::internal::GetCapturedStdout());

  std::vector<std::string> faults;
  for (std::string line; std::getline(console, line);)
    if (line.starts_with("Error logger: ")) faults.push_back(line);
  ASSERT_EQ(faults.size(), 2u) << ::testing::PrintToString(faults);
  EXPECT_EQ(faults[0].rfind("Error logger: cannot open ", 0), 0u) << faults[0];
  EXPECT_NE(faults[0].find("missing\\x0Afolder/error_log.txt: "), std::string::npos) << faults[0];
  EXPECT_EQ(faults[1], runtime::FaultReporter::repeated(faults[0], 2));
  EXPECT_EQ(mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
}

TEST(ErrorLoggingNeedManualShutdown, ReplacesTheFileWithOneLine) {
  quorvane::testing::TempDir dir;
  const auto file = dir / "error_log.txt";
  ::testing::internal::CaptureStdout();
  error_logging_need_manual_shutdown("first", file);
  error_logging_need_manual_shutdown("second", file);
  const std::string console = ::testing::internal::GetCapturedStdout();
  const auto lines = file_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(stamped_with(lines[0], "second")) << lines[0];
  EXPECT_NE(console.find(lines[0] + "\n"), std::string::npos);
  EXPECT_THROW(error_logging_need_manual_shutdown("x", dir / "no folder" / "error_log.txt"),
               std::runtime_error);
}

}  // namespace
}  // namespace quorvane::device
