#include "runtime/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// A reader keeps its snapshot while the version stays: every change must
// raise it, and a snapshot taken after a version is read must hold the
// changes that version counts, or a reader would keep a stale setting.
TEST(SettingsStore, EveryChangeRaisesTheVersion) {
  SettingsStore store;
  store.set("a", 1);
  const struct {
    const char* name;
    std::function<void(SettingsStore&)> act;
    bool raises;
  } cases[] = {
      {"set", [](SettingsStore& s) { s.set("a", 2); }, true},
      {"set of the same value", [](SettingsStore& s) { s.set("a", 2); }, true},
      {"update",
       [](SettingsStore& s) {
         s.update({{"a", 3}, {"b", 4}});
       },
       true},
      {"reads", [](SettingsStore& s) { (void)s.snapshot(), (void)s.get("a"), (void)s.keys(); },
       false},
      {"refused update", [](SettingsStore& s) { EXPECT_ANY_THROW(s.update(Value::array())); },
       false},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = store.version();
    c.act(store);
    EXPECT_EQ(store.version() != before, c.raises) << c.name;
  }

  // The writer's i-th set is the base version plus i: a snapshot taken after
  // reading a version must show at least that set.
  const std::uint64_t base = store.version();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; i <= 2000; ++i) store.set("n", i);
    stop = true;
  });
  int stale = 0;
  while (!stop) {
    const std::uint64_t version = store.version();
    const Value snap = store.snapshot();
    const std::int64_t n = snap.contains("n") ? snap["n"].get<std::int64_t>() : 0;
    if (static_cast<std::uint64_t>(n) < version - base) ++stale;
  }
  writer.join();
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(store.snapshot()["n"], 2000);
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
