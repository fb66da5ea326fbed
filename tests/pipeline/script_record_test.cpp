/*
 * Tests read_script_record, which turns one script record into typed members or reports a problem
 * text through an out-parameter. It also tests read_script_list, which reads an array of records
 * and prefixes a problem with the 1-based script number. full_script_record supplies a record
 * containing every key, and each case changes or removes one key and then expects either success
 * or an exact problem text. The reserved pins are passed in as ReservedPins, and GPIO_num may be
 * neither of them nor outside 2 to 27.
 */
#include "pipeline/script_record.h"

#include <gtest/gtest.h>

#include "support/script_records.h"

namespace quorvane::pipeline {
namespace {

using runtime::Value;

using quorvane::testing::full_script_record;

// The two pins passed to every read: a GPIO_num of 19 or 26 is refused with the same message as a
// pin outside 2 to 27.
const ReservedPins script_pins{Value(19), Value(26)};

TEST(ScriptRecord, KeysAreTheApplicationsSpelling) {
  const Value record = full_script_record();
  // The size is asserted first so that the index below can never run past the end of
  // SCRIPT_RECORD_KEYS.
  ASSERT_EQ(record.size(), SCRIPT_RECORD_KEYS.size());
  std::size_t i = 0;
  // Keys are compared in items() order, so the helper record must hold them in the same order as
  // SCRIPT_RECORD_KEYS.
  for (const auto& [key, value] : record.items()) EXPECT_EQ(key, SCRIPT_RECORD_KEYS[i++]);
}

TEST(ScriptRecord, ReadsEveryMember) {
  std::string problem;
  const auto r = read_script_record(full_script_record(), script_pins, problem);
  // On failure, the problem text is streamed so the report shows why the full record was refused.
  ASSERT_TRUE(r) << problem;
  EXPECT_EQ(r->script_name, "door");
  EXPECT_EQ(r->face_name_arraylist, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(r->GPIO_num, 17);
  // EXPECT_DOUBLE_EQ allows for rounding within a few units in the last place for the duration.
  EXPECT_DOUBLE_EQ(r->GPIO_trigger_duration, 2.5);
  EXPECT_TRUE(r->email_need_to_attach_image);
  EXPECT_FALSE(r->email_is_use_SSL_instead_of_TSL);
  EXPECT_EQ(r->email_port, 587);
  EXPECT_EQ(r->email_receiver_address_arraylist, std::vector<std::string>{"a@example.org"});
  EXPECT_EQ(r->JSON_server_ipaddress, "192.168.1.9");
  EXPECT_EQ(r->JSON_keyval_int, 42);
}

TEST(ScriptRecord, ChecksKeysAndKinds) {
  struct Case {
    const char* what;
    const char* key;
    Value value;          // discarded: remove the key
    std::string problem;  // empty: the record is good
  };
  // A discarded Value marks the rows that erase their key instead of setting it.
  const Value remove = Value(Value::value_t::discarded);
  // The whole-number check accepts 1.0 as trigger type 1 and accepts 5 though it never triggers,
  // yet the pin check refuses 17.0. Both the text "2" and true fail the duration's number check.
  const Case cases[] = {
      {"trigger type 5 is kept; it never triggers", "face_trigger_type", 5, ""},
      {"1.0 counts as 1", "face_trigger_type", 1.0, ""},
      {"a text trigger type", "face_trigger_type", "1",
       "\"face_trigger_type\" must be a whole number"},
      {"1.5 is no trigger type", "face_trigger_type", 1.5,
       "\"face_trigger_type\" must be a whole number"},
      {"missing face list", "face_name_arraylist", remove, "\"face_name_arraylist\" is missing"},
      {"a face list with a number", "face_name_arraylist", Value::parse("[\"a\", 2]"),
       "\"face_name_arraylist\" must be a list of texts"},
      {"a switch given as 1", "GPIO_is_used", 1, "\"GPIO_is_used\" must be true or false"},
      {"missing switch", "JSON_is_used", remove, "\"JSON_is_used\" is missing"},
      {"pin 1", "GPIO_num", 1,
       "\"GPIO_num\" must be a pin from 2 to 27 other than the status and shutdown pins"},
      {"pin 28", "GPIO_num", 28,
       "\"GPIO_num\" must be a pin from 2 to 27 other than the status and shutdown pins"},
      {"the status LED pin", "GPIO_num", 19,
       "\"GPIO_num\" must be a pin from 2 to 27 other than the status and shutdown pins"},
      {"the shutdown button pin", "GPIO_num", 26,
       "\"GPIO_num\" must be a pin from 2 to 27 other than the status and shutdown pins"},
      {"pin 2", "GPIO_num", 2, ""},
      {"a pin given as 17.0", "GPIO_num", 17.0,
       "\"GPIO_num\" must be a pin from 2 to 27 other than the status and shutdown pins"},
      {"a duration given as a text", "GPIO_trigger_duration", "2",
       "\"GPIO_trigger_duration\" must be a number"},
      {"a duration given as true", "GPIO_trigger_duration", true,
       "\"GPIO_trigger_duration\" must be a number"},
      {"mail port 0", "email_port", 0, "\"email_port\" must be a port from 1 to 65535"},
      {"mail port 65536", "email_port", 65536, "\"email_port\" must be a port from 1 to 65535"},
      {"mail port 65535", "email_port", 65535, ""},
      {"the misspelt SSL switch missing", "email_is_use_SSL_instead_of_TSL", remove,
       "\"email_is_use_SSL_instead_of_TSL\" is missing"},
      {"a password that is not text", "email_password", 1234, "\"email_password\" must be a text"},
      {"receivers not a list", "email_receiver_address_arraylist", "a@example.org",
       "\"email_receiver_address_arraylist\" must be a list of texts"},
      {"report port as text", "JSON_port", "8080", "\"JSON_port\" must be a port from 1 to 65535"},
      {"key value as float", "JSON_keyval_int", 4.2, "\"JSON_keyval_int\" must be an integer"},
      {"unused name and date take anything", "script_name", Value::parse("[1]"), ""},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh full record, so only one key differs from it, and from an empty
    // problem text, so no earlier text carries over.
    Value record = full_script_record();
    if (c.value.is_discarded())
      record.erase(c.key);
    else
      record[c.key] = c.value;
    std::string problem;
    const auto r = read_script_record(record, script_pins, problem);
    // Success and an empty problem must agree: a row expects a record exactly when it expects no
    // problem text.
    EXPECT_EQ(r.has_value(), c.problem.empty()) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
}

TEST(ScriptRecord, UnusedGroupsNeedNoKeys) {
  // With all three group switches false, none of those groups' keys is required; only the face
  // list, trigger type and switches are present.
  const Value record = Value::parse(R"({"face_name_arraylist": [], "face_trigger_type": 3,
      "GPIO_is_used": false, "email_is_used": false, "JSON_is_used": false})");
  std::string problem;
  const auto r = read_script_record(record, script_pins, problem);
  ASSERT_TRUE(r) << problem;
  EXPECT_EQ(r->face_trigger_type, 3);
  // An absent script_name reads as null rather than as a problem.
  EXPECT_TRUE(r->script_name.is_null());
}

TEST(ScriptRecord, ListsNameTheirBadRecord) {
  Value bad = full_script_record();
  // The second record is made bad through the reserved shutdown pin, so the list reading must fail
  // at that record.
  bad["GPIO_num"] = 26;
  const Value list = Value::array({full_script_record(), bad});
  const auto reading = read_script_list(list, script_pins);
  // On failure no records are returned, and the problem is the bad record's own text prefixed with
  // its 1-based position.
  EXPECT_FALSE(reading.records);
  EXPECT_EQ(reading.problem,
            "script 2: \"GPIO_num\" must be a pin from 2 to 27 other than the status and shutdown "
            "pins");
  // The problem never shows a value: scripts carry mail passwords.
  EXPECT_EQ(reading.problem.find("pw"), std::string::npos);

  // An empty array reads as zero records, a null Value is refused as not a list, and a number
  // inside the array is refused as not a record at position 1.
  EXPECT_EQ(read_script_list(Value::array(), script_pins).records->size(), 0u);
  EXPECT_EQ(read_script_list(Value(), script_pins).problem, "the script list is not a list");
  EXPECT_EQ(read_script_list(Value::array({1}), script_pins).problem, "script 1: not a record");
}

}  // namespace
}  // namespace quorvane::pipeline
