/*
 * Implements the shared settings dictionary as one ordered JSON object guarded by a mutex, plus
 * the helpers normalized and truthy. Writers (set, update) normalize values before taking the
 * lock, replace entries, then raise the atomic version by one. Readers (get, contains, snapshot,
 * keys) copy out under the same lock. The typed getters go through get and check the JSON kind
 * before converting. get_locked expects the caller to hold mutex_ already.
 */
#include "runtime/settings_store.h"

#include <limits>
#include <stdexcept>

namespace quorvane::runtime {

Value normalized(Value value) {
  // A list of pending values instead of recursion: a deeply nested value
  // would otherwise overflow the stack.
  std::vector<Value*> pending{&value};
  // Children are rewritten in place through their addresses, so the order of visiting does not
  // change the result.
  while (!pending.empty()) {
    Value& v = *pending.back();
    pending.pop_back();
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      // An unsigned value above the signed maximum, such as 2^63, stays unsigned because int64
      // cannot hold it; 5u becomes signed 5.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        v = static_cast<std::int64_t>(u);
    } else if (v.is_structured()) {
      for (auto& item : v) pending.push_back(&item);
    }
  }
  return value;
}

// The caller must already hold mutex_; a copy is returned, so the result outlives the lock.
Value SettingsStore::get_locked(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::out_of_range("no setting '" + std::string(key) + "'");
  return *it;
}

Value SettingsStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return get_locked(key);
}

bool SettingsStore::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

void SettingsStore::set(const std::string& key, Value value) {
  Value v = normalized(std::move(value));
  std::lock_guard lock(mutex_);
  values_[key] = std::move(v);
  // Raised under the lock after the entry is replaced; each set counts one step, even when it
  // writes the same value again.
  version_.fetch_add(1, std::memory_order_release);
}

namespace {
[[noreturn]] void wrong_kind(std::string_view key, const char* wanted, const Value& v) {
  throw std::invalid_argument("setting '" + std::string(key) + "' is " + v.type_name() + ", not " +
                              wanted);
}
}  // namespace

bool SettingsStore::get_bool(std::string_view key) const {
  Value v = get(key);
  if (!v.is_boolean()) wrong_kind(key, "a truth value", v);
  return v.get<bool>();
}

std::int64_t SettingsStore::get_int(std::string_view key) const {
  Value v = get(key);
  // is_number_integer accepts signed and unsigned JSON integers but no floating-point value, so
  // 3.0 is refused.
  if (!v.is_number_integer()) wrong_kind(key, "an integer", v);
  return v.get<std::int64_t>();
}

double SettingsStore::get_double(std::string_view key) const {
  Value v = get(key);
  // is_number also accepts integers, so a stored 7 reads as 7.0.
  if (!v.is_number()) wrong_kind(key, "a number", v);
  return v.get<double>();
}

std::string SettingsStore::get_text(std::string_view key) const {
  Value v = get(key);
  if (!v.is_string()) wrong_kind(key, "a text", v);
  return v.get<std::string>();
}

Value SettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void SettingsStore::update(const Value& batch) {
  if (!batch.is_object()) throw std::invalid_argument("a settings update must be an object");
  // A non-object batch throws before anything changes. The whole batch is then written under one
  // lock and counts as a single version step.
  Value staged = normalized(batch);
  std::lock_guard lock(mutex_);
  for (auto& [key, value] : staged.items()) values_[key] = std::move(value);
  version_.fetch_add(1, std::memory_order_release);
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Keys come out in insertion order, because Value is an ordered_json object.
  for (auto& [key, value] : values_.items()) out.push_back(key);
  return out;
}

bool truthy(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return false;
    case Value::value_t::boolean: return value.get<bool>();
    case Value::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Value::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Value::value_t::number_float: return value.get<double>() != 0.0;
    case Value::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Value::value_t::binary: return !value.get_binary().empty();
    case Value::value_t::array:
    case Value::value_t::object: return !value.empty();
    // Covers any remaining JSON kind, such as a discarded value, as false.
    default: return false;
  }
}

}  // namespace quorvane::runtime
