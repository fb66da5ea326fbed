/*
 * Runs the p_handle_emailing worker on the SenderWorkerTest fixture, which supplies the jobs
 * queue, the info queue and the mode cell that start() hands to the worker. Jobs are queued before
 * start(), so the worker finds them all waiting, and lines(n) collects its info lines. The tests
 * check that jobs go out in queue order while a malformed one is reported and skipped, that a
 * worker started during shutdown takes nothing, and that a shutdown ends a stalled send.
 */
#include "services/emailing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback.h"
#include "mail_server.h"
#include "quorvane/constants.h"
#include "sender_worker_fixture.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;
using testing::MailServer;
using testing::MailServerMode;

// A working STARTTLS job for the server at `port`, addressed by IP; the subject tells the
// delivered messages apart.
pipeline::EmailJob job(int port, const std::string& subject) {
  pipeline::EmailJob job;
  job.email_is_use_SSL_instead_of_TSL = false;
  job.email_port = port;
  job.email_smtp_server = "127.0.0.1";
  job.email_sender_address = MailServer::user;
  job.email_receiver_address_arraylist = {"guard@example.org"};
  job.email_password = MailServer::password;
  job.email_subject = subject;
  job.email_body = "Seen at the door.";
  return job;
}

class Emailing : public testing::SenderWorkerTest<pipeline::EmailJob> {
 protected:
  void start() {
    SenderWorkerTest::start([this] {
      p_handle_emailing({.q_email_packet_processor_to_email_handler = jobs,
                         .q_info_msg = info,
                         .mode_value = mode,
                         .transport = testing::trusting_transport()});
    });
  }
};

TEST_F(Emailing, JobsGoOutInQueueOrderAndAMalformedOneIsReportedAndSkipped) {
  MailServer& server = testing::shared_mail_server(MailServerMode::StartTls);
  const std::size_t before = server.messages().size();
  pipeline::EmailJob malformed = job(server.port(), "never");
  // Only the port's type is wrong; the worker reports this job with one line and goes on with the
  // next.
  malformed.email_port = "587";  // a text where a script holds a number
  jobs.put(job(server.port(), "first"));
  jobs.put(std::move(malformed));
  jobs.put(job(server.port(), "second"));
  pipeline::EmailJob with_image = job(server.port(), "third");
  with_image.this_attached_jpeg_bytes = crypto::Bytes{0xFF, 0xD8, 0xFF, 0xD9};
  jobs.put(std::move(with_image));
  start();

  // One line per job in queue order, with the malformed job's report in second place.
  EXPECT_EQ(lines(4), (std::vector<std::string>{
                          "TLS email send successful.",
                          "Email job not sent: email_port is not a port from 0 to 65535.",
                          "TLS email send successful.",
                          "TLS email send successful.",
                      }));
  // Three messages arrive, not four; their subjects keep the queue order, and the last one has a
  // second part for the image.
  const auto messages = server.wait_for_messages(before + 3);
  ASSERT_EQ(messages.size(), before + 3);
  std::vector<std::string> subjects;
  for (std::size_t i = before; i < messages.size(); ++i)
    for (const auto& header : messages[i]["message"]["headers"])
      if (header[0] == "Subject") subjects.push_back(header[1]);
  EXPECT_EQ(subjects, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(messages.back()["message"]["parts"].size(), 2u);
}

TEST_F(Emailing, AlreadyShuttingDownLeavesTheQueueAlone) {
  // Set before start(), so the worker sees the shutdown before it takes any job.
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  const testing::HeldPort refused;
  jobs.put(job(refused.port(), "left"));
  start();
  join();
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(info.empty());
}

TEST_F(Emailing, AShutdownEndsTheWorkerDuringAStalledSend) {
  testing::SilentServer silent;
  jobs.put(job(silent.port(), "stalled"));
  jobs.put(job(silent.port(), "waiting"));
  start();
  // Both jobs go to a server that never answers; the first stalls, and the check fails if the
  // worker is still sending a second after the shutdown.
  EXPECT_TRUE(ends_on_shutdown_while_busy(1)) << "still sending a second after the shutdown";
  EXPECT_EQ(jobs.size(), 1u);  // the next job is not taken after the shutdown
}

}  // namespace
}  // namespace quorvane::services
