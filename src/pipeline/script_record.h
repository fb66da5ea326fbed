#pragma once

// The trigger scripts the controller application uploads: a list of records of
// 29 keys each, spelt as the application spells them. The handler stores and
// forwards the list as it came; this reader decides whether the
// identification worker can use it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/settings_store.h"

namespace quorvane::pipeline {

// script_dict. Keys of a group whose "_is_used" switch is false may be absent;
// their members then keep these defaults.
struct ScriptRecord {
  runtime::Value script_name;    // not used by the device
  runtime::Value creation_date;  // not used by the device
  std::vector<std::string> face_name_arraylist;
  std::int64_t face_trigger_type = 0;  // values outside 0..4 never trigger
  bool GPIO_is_used = false;
  std::int64_t GPIO_num = 0;
  bool GPIO_is_always_OFF = false;
  double GPIO_trigger_duration = 0;
  double GPIO_min_interval_between_trigger = 0;
  bool email_is_used = false;
  bool email_is_use_SSL_instead_of_TSL = false;
  std::int64_t email_port = 0;
  std::string email_smtp_server;
  std::string email_password;
  std::string email_sender_address;
  std::string email_subject;
  std::string email_body;
  bool email_need_to_attach_image = false;
  std::vector<std::string> email_receiver_address_arraylist;
  double email_min_interval_between_send = 0;
  std::int64_t email_max_send_per_period_count = 0;
  double email_period = 0;
  bool JSON_is_used = false;
  std::int64_t JSON_port = 0;
  std::string JSON_server_ipaddress;
  double JSON_min_interval_between_send = 0;
  std::int64_t JSON_max_send_per_period_count = 0;
  double JSON_period = 0;
  std::int64_t JSON_keyval_int = 0;
};

// The keys of a record in their order.
inline constexpr std::array<std::string_view, 29> SCRIPT_RECORD_KEYS = {
    "script_name",
    "creation_date",
    "face_name_arraylist",
    "face_trigger_type",
    "GPIO_is_used",
    "GPIO_num",
    "GPIO_is_always_OFF",
    "GPIO_trigger_duration",
    "GPIO_min_interval_between_trigger",
    "email_is_used",
    "email_is_use_SSL_instead_of_TSL",
    "email_port",
    "email_smtp_server",
    "email_password",
    "email_sender_address",
    "email_subject",
    "email_body",
    "email_need_to_attach_image",
    "email_receiver_address_arraylist",
    "email_min_interval_between_send",
    "email_max_send_per_period_count",
    "email_period",
    "JSON_is_used",
    "JSON_port",
    "JSON_server_ipaddress",
    "JSON_min_interval_between_send",
    "JSON_max_send_per_period_count",
    "JSON_period",
    "JSON_keyval_int",
};

// The pins a script output must leave alone: the status LED and the shutdown
// button in force with the scripts.
struct ReservedPins {
  runtime::Value status_pin_no;
  runtime::Value shutdown_pin_no;
};

// The records of a list, or the first problem found. A problem names the
// record (from 1) and the key, never a value: scripts carry mail passwords.
struct ScriptListReading {
  std::optional<std::vector<ScriptRecord>> records;
  std::string problem;
};

// Reads one record; nothing and the problem text when a key the worker reads
// is missing or holds a value it cannot use.
std::optional<ScriptRecord> read_script_record(const runtime::Value& script_dict,
                                               const ReservedPins& pins, std::string& problem);

// Reads a whole list. Anything but an array is refused.
ScriptListReading read_script_list(const runtime::Value& script_list, const ReservedPins& pins);

}  // namespace quorvane::pipeline
