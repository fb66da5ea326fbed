/*
 * Exposes the settings registry's naming and validity checks under the remote namespace. It also
 * turns the registry's setting pairs into pair rules, which clashing_pairs tests one by one
 * against values fetched through the caller's lookup.
 */
#include "remote/setting_rules.h"

#include "pipeline/settings_registry.h"

namespace quorvane::remote {

std::string setting_name(std::string_view key) {
  return pipeline::setting_name(key);
}

bool setting_is_valid(std::string_view key, const runtime::Value& value) {
  return pipeline::setting_is_valid(key, value);
}

const std::vector<PairRule>& pair_rules() {
  // The list is built once, on the first call. The static's initialisation is thread-safe, so
  // workers calling at the same time share one vector.
  static const std::vector<PairRule> rules = [] {
    std::vector<PairRule> derived;
    for (const auto& pair : pipeline::SETTING_PAIRS)
      derived.push_back({pair.first, pair.second, pair.clash});
    return derived;
  }();
  return rules;
}

std::vector<PairRule> clashing_pairs(
    const std::function<runtime::Value(std::string_view key)>& values) {
  std::vector<PairRule> clashes;
  for (const auto& rule : pair_rules())
    if (rule.clash(values(rule.first_key), values(rule.second_key))) clashes.push_back(rule);
  return clashes;
}

}  // namespace quorvane::remote
