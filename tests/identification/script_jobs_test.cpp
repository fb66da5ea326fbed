/*
 * Checks the jobs trigger scripts make on each frame: e-mail jobs and JSON reports, their limits
 * by minimum interval and by maximum per period, their content, and what happens when their queues
 * are full. Each test hands a script list to the rig with take, sets the time with at, runs one
 * frame with a list of face identifications, then reads the e-mail, JSON and information queues.
 * Times are in seconds.
 */
#include "identification/script_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "imaging/jpeg.h"
#include "script_test_rig.h"

namespace quorvane::identification {
namespace {

using pipeline::FaceIdentification;
using runtime::Value;
using testing::face;
using testing::Rig;
using testing::script;
using testing::unregistered;

// Turns e-mail on in a script record and sets every e-mail field; the three limit values come from
// the arguments, and attach decides whether the drawn frame goes with the job.
Value with_email(Value record, double min_interval, int max_per_period, double period,
                 bool attach = false) {
  record["email_is_used"] = true;
  record["email_is_use_SSL_instead_of_TSL"] = true;
  record["email_port"] = 465;
  record["email_smtp_server"] = "smtp.example.org";
  record["email_password"] = "pw";
  record["email_sender_address"] = "cam@example.org";
  record["email_subject"] = "Seen";
  record["email_body"] = "At the door.";
  record["email_need_to_attach_image"] = attach;
  record["email_receiver_address_arraylist"] = {"a@example.org", "b@example.org"};
  record["email_min_interval_between_send"] = min_interval;
  record["email_max_send_per_period_count"] = max_per_period;
  record["email_period"] = period;
  return record;
}

// Turns JSON reports on in a script record with a fixed server, port and key value; the three
// limit values come from the arguments.
Value with_json(Value record, double min_interval, int max_per_period, double period) {
  record["JSON_is_used"] = true;
  record["JSON_port"] = 8080;
  record["JSON_server_ipaddress"] = "192.168.1.9";
  record["JSON_min_interval_between_send"] = min_interval;
  record["JSON_max_send_per_period_count"] = max_per_period;
  record["JSON_period"] = period;
  record["JSON_keyval_int"] = 42;
  return record;
}

// One frame of a test: its time, whether a face is in it, and whether a job must come out.
struct Step {
  double at;
  bool seen;
  bool job;  // a job is made on this frame
};

// Runs the frames of `steps` on one script that fires on any face, and
// checks after each frame whether an e-mail job and a JSON report were made.
void expect_jobs(const Value& record, const std::vector<Step>& steps) {
  // A fresh rig per run, so every limit counts from its own intake.
  Rig rig;
  rig.take(Value::array({record}));
  for (const auto& s : steps) {
    rig.at(s.at);
    rig.frame(s.seen ? std::vector<FaceIdentification>{face("x")}
                     : std::vector<FaceIdentification>{});
    EXPECT_EQ(rig.q_email.take_all().size(), s.job ? 1u : 0u) << "e-mail at " << s.at;
    EXPECT_EQ(rig.q_json.take_all().size(), s.job ? 1u : 0u) << "JSON at " << s.at;
  }
}

// Both kinds share the same limits, so each step expects both an e-mail job and a JSON report, or
// neither.
Value both_kinds(double min_interval, int max_per_period, double period) {
  return with_json(with_email(script(3), min_interval, max_per_period, period), min_interval,
                   max_per_period, period);
}

// The interval counts from the last job made, and the period from the intake at 0, not from the
// first job.
TEST(ScriptJobs, MinimumIntervalAndMaximumPerPeriod) {
  // Interval 1 s, at most 2 per period of 10 s starting at the intake (0).
  expect_jobs(both_kinds(1, 2, 10), {{0.5, true, true},
                                     {1, true, false},
                                     {1.5, true, false},  // not past 0.5 + 1
                                     {2, true, true},
                                     {4, true, false},     // the period's maximum
                                     {10, true, false},    // 10 is not past the period
                                     {10.5, true, false},  // rolls over, tested before it
                                     {11, true, true},
                                     {11.5, false, false}});
}

TEST(ScriptJobs, PeriodsRollOverOnFramesWithoutTheCondition) {
  // The frame at 5.5 has no face yet still starts a new period, so 6 is allowed again though the
  // maximum of 1 was used at 1.
  expect_jobs(both_kinds(0, 1, 5), {{1, true, true},
                                    {3, false, false},
                                    {5.5, false, false},  // a new period starts here
                                    {6, true, true}});
}

TEST(ScriptJobs, PeriodOfZeroAndMaximumOfOneRefusesEveryOtherFrame) {
  // Frames at 1, 2 and 3 give job, no job, job.
  expect_jobs(both_kinds(0, 1, 0), {{1, true, true}, {2, true, false}, {3, true, true}});
}

TEST(ScriptJobs, MaximumOfZeroNeverMakesAJob) {
  // Frames with a face at 1 and 3 make no job at all.
  expect_jobs(both_kinds(0, 0, 1), {{1, true, false}, {3, true, false}});
}

TEST(ScriptJobs, EmailJobCarriesTheScriptsValuesAndTheDrawnFrame) {
  Rig rig;
  // Two scripts fire on the same face; their jobs come out in list order, so the attached one is
  // taken first.
  rig.take(Value::array({with_email(script(0, {"alice"}), 0, 10, 60, true),
                         with_email(script(0, {"alice"}), 0, 10, 60, false)}));
  rig.at(1);
  rig.frame({face("alice")});
  ASSERT_EQ(rig.q_email.size(), 2u);
  for (const bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "with picture" : "without picture");
    const auto job = rig.q_email.try_take();
    EXPECT_EQ(job->email_is_use_SSL_instead_of_TSL, Value(true));
    EXPECT_EQ(job->email_port, Value(465));
    EXPECT_EQ(job->email_smtp_server, Value("smtp.example.org"));
    EXPECT_EQ(job->email_sender_address, Value("cam@example.org"));
    EXPECT_EQ(job->email_receiver_address_arraylist, Value({"a@example.org", "b@example.org"}));
    EXPECT_EQ(job->email_password, Value("pw"));
    EXPECT_EQ(job->email_subject, Value("Seen"));
    EXPECT_EQ(job->email_body, Value("At the door."));
    ASSERT_EQ(job->this_attached_jpeg_bytes.has_value(), attached);
    if (!attached) continue;
    const cv::Mat picture = imaging::decode_image_from_jpeg_np(*job->this_attached_jpeg_bytes);
    ASSERT_EQ(picture.size(), rig.drawn.size());
    // JPEG is lossy, so the attached picture may differ from the drawn frame by up to 7 per
    // element.
    EXPECT_LT(cv::norm(picture, rig.drawn, cv::NORM_INF), 8);
  }
}

TEST(ScriptJobs, JsonReportCarriesEveryFaceTheLiveDeviceIdAndWallTime) {
  Rig rig;
  rig.take(
      Value::array({with_json(script(2, {"alice"}), 0, 10, 60), with_json(script(4), 0, 10, 60)}));
  const auto wall = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const auto before = wall();
  rig.at(1);
  // The report lists every face in the frame, the unregistered one and bob's included.
  rig.frame({face("alice"), face(unregistered), face("bob", false)});
  const auto after = wall();
  ASSERT_EQ(rig.q_json.size(), 1u);
  const auto report = *rig.q_json.try_take();
  EXPECT_EQ(report.device_id, "cam-1");
  EXPECT_EQ(report.JSON_server_ipaddress, Value("192.168.1.9"));
  EXPECT_EQ(report.JSON_port, Value(8080));
  EXPECT_EQ(report.faceidL, (std::vector<std::string>{"alice", unregistered, "bob"}));
  EXPECT_EQ(report.JSON_keyval_int, Value(42));
  // The time stamp is whole wall-clock seconds, taken between the reads before and after the
  // frame.
  EXPECT_GE(report.timeStamp_int, before);
  EXPECT_LE(report.timeStamp_int, after);

  // The device ID is read again at each frame, so the next report carries cam-2.
  rig.settings.set("yfpoj", "cam-2");
  rig.at(2);
  rig.frame({});
  ASSERT_EQ(rig.q_json.size(), 1u);
  const auto empty = *rig.q_json.try_take();
  EXPECT_EQ(empty.device_id, "cam-2");
  EXPECT_TRUE(empty.faceidL.empty());
}

TEST(ScriptJobs, FullQueuesDropJobsThatStillCountAndSayItOnce) {
  Rig rig;
  // With an interval of 0.25 and a maximum of 100, each frame from 1 to 5 is allowed.
  rig.take(Value::array({both_kinds(0.25, 100, 60)}));
  for (int i = 1; i <= 5; ++i) {
    rig.at(i);
    rig.frame({face("x")});
  }
  // The queues hold 3 e-mail jobs and 2 reports; the rest are dropped but still counted, so both
  // counts reach 5 and both blocks end at 5 + 0.25.
  EXPECT_EQ(rig.q_email.size(), 3u);
  EXPECT_EQ(rig.q_json.size(), 2u);
  EXPECT_EQ(rig.scripts.my_script_list[0].email_send_count, 5);
  EXPECT_EQ(rig.scripts.my_script_list[0].JSON_send_count, 5);
  EXPECT_DOUBLE_EQ(rig.scripts.my_script_list[0].email_block_expire_time, 5.25);
  EXPECT_DOUBLE_EQ(rig.scripts.my_script_list[0].JSON_block_expire_time, 5.25);
  const auto lines = rig.q_info_msg.take_all();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
            (std::vector<std::string>{
                // the JSON queue is full first
                "Trigger-script JSON reports are being dropped: 2 reports wait and the JSON "
                "report sender is not started in this service.",
                "Trigger-script e-mail jobs are being dropped: 3 jobs wait and the e-mail sender "
                "is not started in this service."}));

  // A new list does not repeat the line.
  rig.take(Value::array({both_kinds(0, 100, 60)}));
  rig.at(6);
  // This job is dropped too, yet the line about it is not put again.
  rig.frame({face("x")});
  EXPECT_TRUE(rig.q_info_msg.empty());
}

}  // namespace
}  // namespace quorvane::identification
