#include "runtime/settings_store.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane::runtime {
namespace {

TEST(SettingsStore, KeepsKindsApart) {
  SettingsStore store;
  store.set("bjely", 95);
  store.set("ovojl", 1.0);
  store.set("wnsqw", false);
  store.set("yfpoj", "19");
  store.set("utzjh", Value::binary({1, 2, 3}));
  store.set("none", nullptr);

  EXPECT_TRUE(store.get("bjely").is_number_integer());
  EXPECT_TRUE(store.get("ovojl").is_number_float());
  EXPECT_TRUE(store.get("wnsqw").is_boolean());
  EXPECT_TRUE(store.get("yfpoj").is_string());
  EXPECT_TRUE(store.get("utzjh").is_binary());
  EXPECT_TRUE(store.get("none").is_null());

  EXPECT_EQ(store.get_int("bjely"), 95);
  EXPECT_EQ(store.get_double("bjely"), 95.0);  // integers widen where a number is read
  EXPECT_THROW(store.get_int("ovojl"), std::invalid_argument);
  EXPECT_THROW(store.get_int("wnsqw"), std::invalid_argument);  // a truth value is no integer
  EXPECT_THROW(store.get_bool("bjely"), std::invalid_argument);
  EXPECT_THROW(store.get_text("bjely"), std::invalid_argument);
}

TEST(SettingsStore, AbsentKeyIsAnErrorNamingIt) {
  SettingsStore store;
  try {
    store.get("jaksz");
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("jaksz"), std::string::npos);
  }
  EXPECT_FALSE(store.contains("jaksz"));
}

TEST(SettingsStore, KeepsInsertionOrderAndOneIntegerKind) {
  SettingsStore store;
  store.set("b", 1u);  // unsigned is stored as a plain integer
  store.set("a", 2);
  store.update({{"c", 3}, {"b", 4}});
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(store.get("b").is_number_integer());
  EXPECT_FALSE(store.get("b").is_number_unsigned());
  EXPECT_EQ(store.snapshot().dump(), R"({"b":4,"a":2,"c":3})");
  EXPECT_THROW(store.update(Value::array()), std::invalid_argument);
}

TEST(SettingsStore, BatchUpdateIsSeenWhole) {
  SettingsStore store;
  store.update({{"x", 0}, {"y", 0}});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; i < 2000; ++i) store.update({{"x", i}, {"y", i}});
    stop = true;
  });
  int torn = 0;
  while (!stop) {
    Value snap = store.snapshot();
    if (snap["x"] != snap["y"]) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

// The normalisation walks without recursion, so a deep value cannot
// overflow the stack.
TEST(SettingsStore, NormalisesDeepValuesWithoutRecursion) {
  Value deep = Value::array();
  Value* bottom = &deep;
  for (int i = 0; i < 200'000; ++i) bottom = &bottom->emplace_back(Value::array());
  bottom->push_back(std::uint64_t{5});
  Value v = normalized(std::move(deep));
  const Value* walk = &v;
  while (!walk->empty() && walk->at(0).is_array()) walk = &walk->at(0);
  ASSERT_EQ(walk->size(), 1u);
  EXPECT_TRUE(walk->at(0).is_number_integer());
  EXPECT_FALSE(walk->at(0).is_number_unsigned());
}

}  // namespace
}  // namespace quorvane::runtime
