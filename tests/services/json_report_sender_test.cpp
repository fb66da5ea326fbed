/*
 * Checks the exact output of json_report_text and runs the p_handle_send_to_jsonserver worker
 * against loopback listeners. ReportServer reads each connection to its end and stores the text
 * only once that connection closes, so a stored report proves the worker closed it; FullListener
 * keeps connects hanging to test the connect timeout and shutdown. Worker tests queue jobs, call
 * start() and then read stored reports and info lines. Address, port and key value are
 * runtime::Value, so a test can give them the wrong type.
 */
#include "services/json_report_sender.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "loopback.h"
#include "quorvane/constants.h"
#include "sender_worker_fixture.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;

// The fixed device id and timestamp make the expected text exact; only the address, port, faces
// and key value vary.
pipeline::JsonReportJob job(runtime::Value address, runtime::Value port,
                            std::vector<std::string> faces, runtime::Value keyval = 7) {
  return {.device_id = "door-cam",
          .JSON_server_ipaddress = std::move(address),
          .JSON_port = std::move(port),
          .faceidL = std::move(faces),
          .JSON_keyval_int = std::move(keyval),
          .timeStamp_int = 1700000000};
}

TEST(JsonReportText, OneAsciiLineInTheReportsOrder) {
  const struct {
    std::vector<std::string> faces;
    std::string text;
  } cases[] = {
      {{},
       R"({"device_id": "door-cam", "num_of_faces": 0, "faceID_list": [], "key_value": 7, )"
       R"("time_stamp": 1700000000})"},
      {{"alice", "UNREGISTERED", "alice", "UNREGISTERED"},
       R"({"device_id": "door-cam", "num_of_faces": 4, "faceID_list": ["alice", "UNREGISTERED", )"
       R"("alice", "UNREGISTERED"], "key_value": 7, "time_stamp": 1700000000})"},
      {{"J\xC3\xBCrgen", "\xF0\x9F\x98\x80", "a\"b\\c\n"},
       R"({"device_id": "door-cam", "num_of_faces": 3, "faceID_list": ["J\u00fcrgen", )"
       R"("\ud83d\ude00", "a\"b\\c\n"], "key_value": 7, "time_stamp": 1700000000})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_report_text(job("h", 1, c.faces)), c.text);
}

// A JSON server on loopback: reads each connection to its end and keeps what
// came, so a report counts only once its connection is closed.
class ReportServer {
 public:
  ReportServer() {
    fd_ = testing::loopback_socket(8, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ReportServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

  // Polls every 10 ms, up to 300 times (about 3 s), until `count` reports are stored, then returns
  // whatever is there, so the caller checks the size itself.
  std::vector<std::string> reports(std::size_t count) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (reports_.size() >= count) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  // The 20 ms polls let the destructor's stop_ end both loops; a report is stored when read
  // returns 0 or an error, and also, with what came so far, when stopping.
  void serve() {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      std::string text;
      char buffer[512];
      while (!stop_) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(client);
      std::lock_guard lock(mutex_);
      reports_.push_back(text);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards reports_, which the serve thread writes and reports() reads.
  std::mutex mutex_;
  std::vector<std::string> reports_;
  std::thread thread_;
};

class JsonReportSender : public testing::SenderWorkerTest<pipeline::JsonReportJob> {
 protected:
  // connect_timeout defaults to 2 s; the hanging-connect tests pass 100 ms or 60 s.
  void start(std::chrono::milliseconds connect_timeout = 2s) {
    SenderWorkerTest::start([this, connect_timeout] {
      p_handle_send_to_jsonserver(
          {.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver = jobs,
           .mode_value = mode,
           .q_info_msg = info,
           .connect_timeout = connect_timeout});
    });
  }
};

TEST_F(JsonReportSender, EachReportArrivesOnItsOwnClosedConnection) {
  ReportServer server;
  jobs.put(job("127.0.0.1", server.port(), {"alice"}));
  start();
  // Closed right after writing: the server has the whole report without a next job.
  EXPECT_EQ(server.reports(1),
            std::vector<std::string>{R"({"device_id": "door-cam", "num_of_faces": 1, )"
                                     R"("faceID_list": ["alice"], "key_value": 7, )"
                                     R"("time_stamp": 1700000000})"});
  // "localhost" instead of an IP address, so the worker resolves the name.
  jobs.put(job("localhost", server.port(), {}, 9));
  const auto reports = server.reports(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], R"({"device_id": "door-cam", "num_of_faces": 0, "faceID_list": [], )"
                        R"("key_value": 9, "time_stamp": 1700000000})");
  EXPECT_TRUE(info.empty());
}

TEST_F(JsonReportSender, FailedAndDroppedJobsLeaveTheNextOnesAlone) {
  ReportServer server;
  const testing::HeldPort refused;
  // Seven jobs: the empty address is dropped without a line, the next four each give the connect
  // error, the binary key value gives a "not sent" line, and only the last job arrives.
  jobs.put(job("", server.port(), {"dropped"}));            // no server: dropped silently
  jobs.put(job("   ", server.port(), {"blanks"}));          // an address, but none that resolves
  jobs.put(job("127.0.0.1", refused.port(), {"refused"}));  // refused
  jobs.put(job("127.0.0.1", "8080", {"text port"}));        // a port that is no integer
  jobs.put(job("127.0.0.1", 70000, {"large port"}));        // out of range
  jobs.put(job("127.0.0.1", server.port(), {"bytes"}, runtime::Value::binary({1, 2})));
  jobs.put(job("127.0.0.1", server.port(), {"last"}));
  start();
  const auto reports = server.reports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(R"(["last"])"), std::string::npos);
  const auto got = lines(5);
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], "Error during connecting to JSON Server.");
  EXPECT_EQ(got[4].rfind("JSON report not sent: ", 0), 0u) << got[4];
  EXPECT_FALSE(info.take_for(100ms));  // one line per failed job, none for the dropped one
}

// A listener whose accept queue is full: further connects hang unanswered.
class FullListener {
 public:
  // Backlog 0 and three non-blocking connects that are never accepted fill the accept queue; the
  // 20 ms sleep lets them settle before a test connects.
  FullListener() {
    fd_ = testing::loopback_socket(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    for (int i = 0; i < 3; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
    std::this_thread::sleep_for(20ms);
  }
  ~FullListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST_F(JsonReportSender, AHangingConnectEndsAtItsTimeOut) {
  FullListener full;
  jobs.put(job("127.0.0.1", full.port(), {"late"}));
  // With a 100 ms connect timeout the hanging connect ends as the usual connect error line.
  start(100ms);
  EXPECT_EQ(lines(1), std::vector<std::string>{"Error during connecting to JSON Server."});
}

TEST_F(JsonReportSender, AShutdownEndsAHangingConnect) {
  FullListener full;
  jobs.put(job("127.0.0.1", full.port(), {"late"}));
  jobs.put(job("127.0.0.1", full.port(), {"waiting"}));
  // With a 60 s timeout only the shutdown can end the first connect, and the second job stays
  // queued.
  start(60s);
  EXPECT_TRUE(ends_on_shutdown_while_busy(1)) << "still connecting a second after the shutdown";
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(JsonReportSender, AlreadyShuttingDownSendsNothing) {
  // Shutting down before start: nothing is taken, sent or reported.
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  const testing::HeldPort refused;
  jobs.put(job("127.0.0.1", refused.port(), {}));
  start();
  join();
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(info.empty());
}

}  // namespace
}  // namespace quorvane::services
