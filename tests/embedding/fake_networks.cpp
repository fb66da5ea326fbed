/*
 * Gives the embedding tests their shared inputs: the embedding part of the full model dictionaries
 * for a folder, and default values for the worker's four settings.
 */
#include "embedding/fake_networks.h"

#include "pipeline/model_dictionaries.h"
#include "pipeline/setting_keys.h"

namespace quorvane::testing {

runtime::Value ef_model_dictionary(const std::string& folder) {
  return pipeline::make_model_dictionaries(folder).DEC_g_EF_settings_dict;
}

void put_default_settings(runtime::SettingsStore& settings) {
  settings.set(pipeline::key::detect_conf_percent, 95.0);
  settings.set(pipeline::key::fast_mode, true);
  settings.set(pipeline::key::full_face_only, false);
  settings.set(pipeline::key::eyes_only, false);
}

}  // namespace quorvane::testing
