#pragma once

// A trigger-script record as the controller application sends it: every key
// present, all three outputs (GPIO, e-mail, JSON report) in use. Tests and
// the fuzz seeds change the members they are about.

#include "runtime/settings_store.h"

namespace quorvane::testing {

inline runtime::Value full_script_record() {
  return runtime::Value::parse(R"({
    "script_name": "door", "creation_date": "2024-05-01",
    "face_name_arraylist": ["alice", "bob"], "face_trigger_type": 0,
    "GPIO_is_used": true, "GPIO_num": 17, "GPIO_is_always_OFF": true,
    "GPIO_trigger_duration": 2.5, "GPIO_min_interval_between_trigger": 10,
    "email_is_used": true, "email_is_use_SSL_instead_of_TSL": false, "email_port": 587,
    "email_smtp_server": "smtp.example.org", "email_password": "pw",
    "email_sender_address": "cam@example.org", "email_subject": "s", "email_body": "b",
    "email_need_to_attach_image": true, "email_receiver_address_arraylist": ["a@example.org"],
    "email_min_interval_between_send": 60, "email_max_send_per_period_count": 3,
    "email_period": 3600,
    "JSON_is_used": true, "JSON_port": 8080, "JSON_server_ipaddress": "192.168.1.9",
    "JSON_min_interval_between_send": 1.5, "JSON_max_send_per_period_count": 10,
    "JSON_period": 60, "JSON_keyval_int": 42})");
}

}  // namespace quorvane::testing
