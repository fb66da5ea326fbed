#pragma once

// The shared settings dictionary: an ordered map from key to a typed value
// (nothing, truth value, integer, floating-point, text, bytes, list, object).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::runtime {

using Value = nlohmann::ordered_json;

// Makes unsigned integers signed where they fit, so one integer kind is stored.
Value normalized(Value value);

// The truth value of a setting or member: false, null, 0, 0.0, "", [] and {}
// are false, everything else is true.
bool truthy(const Value& value);

class SettingsStore {
 public:
  SettingsStore() = default;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Throws std::out_of_range naming the key when it is absent.
  Value get(std::string_view key) const;
  bool contains(std::string_view key) const;
  void set(const std::string& key, Value value);

  // Typed reads; throw std::out_of_range for an absent key and
  // std::invalid_argument naming the key for a value of another kind.
  bool get_bool(std::string_view key) const;
  std::int64_t get_int(std::string_view key) const;
  double get_double(std::string_view key) const;  // integers are widened
  std::string get_text(std::string_view key) const;

  // The whole dictionary at one instant, in insertion order.
  Value snapshot() const;
  // Raised by every set and update. A snapshot taken after reading a version
  // holds at least the changes that version counts, so a reader may keep its
  // snapshot for as long as the version stays the same.
  std::uint64_t version() const { return version_.load(std::memory_order_acquire); }
  // Sets every member of `batch` (an object) under one lock.
  void update(const Value& batch);
  std::vector<std::string> keys() const;

 private:
  Value get_locked(std::string_view key) const;

  mutable std::mutex mutex_;
  Value values_ = Value::object();
  std::atomic<std::uint64_t> version_{0};
};

}  // namespace quorvane::runtime
