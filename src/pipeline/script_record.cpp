/*
 * Reads trigger-script records from JSON values into ScriptRecord, checking each member's type
 * and, for pins and ports, its range. RecordReader wraps one record and keeps only its first
 * problem: once one is noted, each typed reader returns a default (false, 0 or empty) without
 * looking, so read_script_record can call the readers one after another and test ok() once. The
 * GPIO, e-mail and JSON members are read only when their switch is true and nothing has failed
 * yet. read_script_list reads the entries in order and stops at the first bad one, which it names
 * by its position counted from 1.
 */
#include "pipeline/script_record.h"

#include <cmath>
#include <limits>

#include "pipeline/run_constants.h"

namespace quorvane::pipeline {
namespace {

using runtime::Value;

// The range both email_port and JSON_port are checked against.
constexpr std::int64_t min_port = 1;
constexpr std::int64_t max_port = 65535;

// Reads the members of one record, keeping the first problem.
class RecordReader {
 public:
  explicit RecordReader(const Value& record) : record_(record) {}

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

  // A missing member or a non-boolean yields false with the problem noted; the caller sees it only
  // through ok().
  bool boolean(const char* key) {
    const Value* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return fail(key, "must be true or false"), false;
    return v->get<bool>();
  }

  // Both a non-integer and an integer outside [low, high] note range_text as the problem and yield
  // 0; for example, GPIO_num 30 against 2..27 gives 0 and the pin text.
  std::int64_t integer(const char* key, std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                       std::int64_t high = std::numeric_limits<std::int64_t>::max(),
                       const char* range_text = "must be an integer") {
    const Value* v = find(key);
    if (v == nullptr) return 0;
    if (!v->is_number_integer()) return fail(key, range_text), 0;
    const std::int64_t n = v->get<std::int64_t>();
    if (n < low || n > high) return fail(key, range_text), 0;
    return n;
  }

  // An integer, or a floating-point number without a fraction, as the
  // worker compares trigger types by value.
  std::int64_t whole_number(const char* key) {
    // For example, 3.0 gives 3 and 3.5 fails; the 9.0e18 limit keeps the cast inside the range of
    // std::int64_t, whose maximum is about 9.22e18.
    const Value* v = find(key);
    if (v == nullptr) return 0;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
      const double d = v->get<double>();
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
        return static_cast<std::int64_t>(d);
    }
    return fail(key, "must be a whole number"), 0;
  }

  // Integers and floating-point values both pass; NaN and infinities are refused.
  double number(const char* key) {
    const Value* v = find(key);
    if (v == nullptr) return 0;
    if (!v->is_number() || !std::isfinite(v->get<double>()))
      return fail(key, "must be a number"), 0;
    return v->get<double>();
  }

  std::string text(const char* key) {
    const Value* v = find(key);
    if (v == nullptr) return {};
    if (!v->is_string()) return fail(key, "must be a text"), std::string();
    return v->get<std::string>();
  }

  // One non-text item fails the whole list and drops the items already read, so a partial list
  // never comes back.
  std::vector<std::string> texts(const char* key) {
    const Value* v = find(key);
    if (v == nullptr) return {};
    std::vector<std::string> out;
    if (!v->is_array()) return fail(key, "must be a list of texts"), out;
    for (const Value& item : *v) {
      if (!item.is_string())
        return fail(key, "must be a list of texts"), std::vector<std::string>{};
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  // Not checked and never a problem: a missing member gives a default Value, which is why
  // script_name and creation_date may hold anything or be absent.
  Value any(const char* key) const {
    const auto it = record_.find(key);
    return it == record_.end() ? Value() : *it;
  }

  // Later failures leave the first message in place.
  void fail(const char* key, const std::string& what) {
    if (problem_.empty()) problem_ = std::string("\"") + key + "\" " + what;
  }

 private:
  // The member, or nothing (and the problem noted) when it is missing.
  const Value* find(const char* key) {
    // Stops lookups after the first problem, so the reported problem is always the earliest one
    // and later readers fall back to their defaults.
    if (!ok()) return nullptr;
    const auto it = record_.find(key);
    if (it == record_.end()) {
      problem_ = std::string("\"") + key + "\" is missing";
      return nullptr;
    }
    return &*it;
  }

  const Value& record_;
  std::string problem_;
};

}  // namespace

// On success the record is returned and `problem` is left untouched; on failure nothing is
// returned and `problem` holds the first fault found.
std::optional<ScriptRecord> read_script_record(const Value& script_dict, const ReservedPins& pins,
                                               std::string& problem) {
  if (!script_dict.is_object()) {
    problem = "not a record";
    return std::nullopt;
  }
  RecordReader in(script_dict);
  ScriptRecord r;
  r.script_name = in.any("script_name");
  r.creation_date = in.any("creation_date");
  r.face_name_arraylist = in.texts("face_name_arraylist");
  r.face_trigger_type = in.whole_number("face_trigger_type");
  r.GPIO_is_used = in.boolean("GPIO_is_used");
  r.email_is_used = in.boolean("email_is_used");
  r.JSON_is_used = in.boolean("JSON_is_used");

  // When GPIO_is_used is false or an earlier member failed, none of the GPIO members are read and
  // they keep ScriptRecord's own values.
  if (in.ok() && r.GPIO_is_used) {
    // Built once, on the first script that uses a pin, and shared by the range check and the
    // reserved-pin check below.
    static const std::string pin_text =
        "must be a pin from " + std::to_string(pipeline::g_min_GPIO_no) + " to " +
        std::to_string(pipeline::g_max_GPIO_no) + " other than the status and shutdown pins";
    r.GPIO_num =
        in.integer("GPIO_num", pipeline::g_min_GPIO_no, pipeline::g_max_GPIO_no, pin_text.c_str());
    // A script driving the LED or the button pin would fight the LED
    // controller or shut the service down.
    if (in.ok() &&
        (Value(r.GPIO_num) == pins.status_pin_no || Value(r.GPIO_num) == pins.shutdown_pin_no))
      in.fail("GPIO_num", pin_text);
    r.GPIO_is_always_OFF = in.boolean("GPIO_is_always_OFF");
    r.GPIO_trigger_duration = in.number("GPIO_trigger_duration");
    r.GPIO_min_interval_between_trigger = in.number("GPIO_min_interval_between_trigger");
  }
  if (in.ok() && r.email_is_used) {
    r.email_is_use_SSL_instead_of_TSL = in.boolean("email_is_use_SSL_instead_of_TSL");
    r.email_port = in.integer("email_port", min_port, max_port, "must be a port from 1 to 65535");
    r.email_smtp_server = in.text("email_smtp_server");
    r.email_password = in.text("email_password");
    r.email_sender_address = in.text("email_sender_address");
    r.email_subject = in.text("email_subject");
    r.email_body = in.text("email_body");
    r.email_need_to_attach_image = in.boolean("email_need_to_attach_image");
    r.email_receiver_address_arraylist = in.texts("email_receiver_address_arraylist");
    r.email_min_interval_between_send = in.number("email_min_interval_between_send");
    r.email_max_send_per_period_count = in.integer("email_max_send_per_period_count");
    r.email_period = in.number("email_period");
  }
  if (in.ok() && r.JSON_is_used) {
    r.JSON_port = in.integer("JSON_port", min_port, max_port, "must be a port from 1 to 65535");
    r.JSON_server_ipaddress = in.text("JSON_server_ipaddress");
    r.JSON_min_interval_between_send = in.number("JSON_min_interval_between_send");
    r.JSON_max_send_per_period_count = in.integer("JSON_max_send_per_period_count");
    r.JSON_period = in.number("JSON_period");
    r.JSON_keyval_int = in.integer("JSON_keyval_int");
  }
  // A problem in any group discards the whole record.
  if (!in.ok()) {
    problem = in.problem();
    return std::nullopt;
  }
  return r;
}

// All or nothing: records is filled only when every entry reads, so a bad third entry leaves it
// untouched and gives "script 3: " followed by that entry's problem.
ScriptListReading read_script_list(const Value& script_list, const ReservedPins& pins) {
  ScriptListReading reading;
  if (!script_list.is_array()) {
    reading.problem = "the script list is not a list";
    return reading;
  }
  std::vector<ScriptRecord> records;
  // Sized for the case in which every entry reads.
  records.reserve(script_list.size());
  for (std::size_t i = 0; i < script_list.size(); ++i) {
    std::string problem;
    auto record = read_script_record(script_list[i], pins, problem);
    if (!record) {
      reading.problem = "script " + std::to_string(i + 1) + ": " + problem;
      return reading;
    }
    records.push_back(std::move(*record));
  }
  reading.records = std::move(records);
  return reading;
}

}  // namespace quorvane::pipeline
