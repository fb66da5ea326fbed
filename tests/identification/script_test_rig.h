#pragma once

// A trigger-script step with everything it is handed: the recording GPIO with
// each write stamped on a fake clock, the two job queues, the information
// queue and the settings (LED on 19, button on 26, device "cam-1").

#include <chrono>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "identification/script_evaluation.h"
#include "identification/worker_state.h"
#include "pipeline/queues.h"
#include "quorvane/constants.h"
#include "runtime/clock.h"
#include "support/recording_gpio.h"

namespace quorvane::identification::testing {

struct PinWrite {
  double at;  // seconds on the fake clock
  int pin;
  bool high;
  friend bool operator==(const PinWrite&, const PinWrite&) = default;
};

// A face as the identification left it.
inline pipeline::FaceIdentification face(std::string id, bool passed_dimension_tests = true) {
  pipeline::FaceIdentification f;
  f.faceID = std::move(id);
  f.dimCheckResult = passed_dimension_tests;
  return f;
}

inline const std::string unregistered{SPECIAL_KEY_FOR_UNREGISTERED};

// A script record as the controller application sends it, no action used.
inline runtime::Value script(int face_trigger_type, std::vector<std::string> names = {}) {
  return runtime::Value{{"script_name", "s"},
                        {"creation_date", "2026-12-01"},
                        {"face_name_arraylist", std::move(names)},
                        {"face_trigger_type", face_trigger_type},
                        {"GPIO_is_used", false},
                        {"email_is_used", false},
                        {"JSON_is_used", false}};
}

inline runtime::Value with_gpio(runtime::Value record, int pin, bool always_off, double duration,
                                double min_interval) {
  record["GPIO_is_used"] = true;
  record["GPIO_num"] = pin;
  record["GPIO_is_always_OFF"] = always_off;
  record["GPIO_trigger_duration"] = duration;
  record["GPIO_min_interval_between_trigger"] = min_interval;
  return record;
}

struct Rig {
  Rig() {
    settings.set("jaksz", 19);
    settings.set("oxncd", 26);
    settings.set("yfpoj", "cam-1");
  }

  // Seconds since the fake clock's start.
  double now() { return monotonic_seconds(clock); }
  void at(double seconds) {
    const auto target =
        std::chrono::round<runtime::Clock::duration>(std::chrono::duration<double>(seconds));
    clock.advance(target - clock.now().time_since_epoch());
  }

  void take(const runtime::Value& script_list) {
    replace_script_list(scripts, script_list, {settings.get("jaksz"), settings.get("oxncd")}, gpio,
                        now(), q_info_msg);
  }

  void frame(const std::vector<pipeline::FaceIdentification>& faces,
             int imgType = eImageType_MONO) {
    run_trigger_scripts(scripts, outputs, imgType, faces, drawn);
  }

  // The writes so far, each at its second on the fake clock.
  std::vector<PinWrite> timeline() const {
    std::vector<PinWrite> steps;
    for (const auto& w : gpio.writes())
      steps.push_back(
          {std::chrono::duration<double>(w.at.time_since_epoch()).count(), w.pin, w.high});
    return steps;
  }

  runtime::FakeClock clock;
  quorvane::testing::RecordingGpio gpio{clock};
  runtime::SettingsStore settings;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  pipeline::Queues queues{mode};  // the service's bounds: 3 e-mail jobs, 2 JSON reports
  runtime::Queue<pipeline::EmailJob>& q_email = queues.my_q_email_packet_processor_to_email_handler;
  runtime::Queue<pipeline::JsonReportJob>& q_json =
      queues.my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  runtime::Queue<std::string> q_info_msg;
  cv::Mat drawn{48, 64, CV_8UC3, cv::Scalar(200, 40, 10)};
  ScriptState scripts;
  TriggerScriptOutputs outputs{
      .gpio = gpio,
      .job_queues =
          {.q_email_packet_processor_to_email_handler = q_email,
           .q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver = q_json,
           .q_info_msg = q_info_msg},
      .DEC_m_settings_dict = settings,
      .clock = clock};
};

}  // namespace quorvane::identification::testing
