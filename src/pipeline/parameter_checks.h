#pragma once

// The tests of run's parameters. A refused parameter is reported by one
// message and left out; it never makes run fail.

#include <optional>
#include <string>
#include <vector>

#include "quorvane/parameters.h"
#include "runtime/settings_store.h"

namespace quorvane::pipeline {

struct ParameterCheckResult {
  // DEC_functional_setting_dict: each accepted setting under its settings key,
  // in parameter order; both keys of a conflicting pair hold nothing (null).
  runtime::Value DEC_functional_setting_dict = runtime::Value::object();
  // The face-ID folder when it was given and names an existing folder.
  std::optional<std::string> faceids_folder_pathname;
  // One "Error:" line per refused parameter or conflicting pair, in check order.
  std::vector<std::string> messages;
};

// Tests the face-ID folder and the 29 settings parameters; the callback is not
// tested. Touches nothing but the file system's test of the folder.
ParameterCheckResult check_parameters(const Parameters& parameters);

}  // namespace quorvane::pipeline
