#include "embedding/fake_networks.h"

#include "pipeline/model_dictionaries.h"

namespace quorvane::testing {

runtime::Value ef_model_dictionary(const std::string& folder) {
  return pipeline::make_model_dictionaries(folder).DEC_g_EF_settings_dict;
}

void put_default_settings(runtime::SettingsStore& settings) {
  settings.set("bjely", 95.0);
  settings.set("mekcn", true);
  settings.set("fbstq", false);
  settings.set("kceax", false);
}

}  // namespace quorvane::testing
