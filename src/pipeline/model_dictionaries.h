#pragma once

// What the workers that run networks learn about them: graph files, tensor
// names, input sizes, crop margins, and per embedding network the statistics
// of the same-person confidence. The short keys are part of the stored format.

#include <string>

#include "pipeline/model_keys.h"
#include "runtime/settings_store.h"

namespace quorvane::pipeline {

struct ModelDictionaries {
  runtime::Value DEC_g_EF_settings_dict;
  runtime::Value DEC_g_PROM_mono_settings_dict;
  runtime::Value DEC_g_PROM_stereo_settings_dict;
  // The combined graph's dictionary; the running service hands it to no worker.
  runtime::Value DEC_g_PROMEF_settings_dict;
  runtime::Value DEC_g_model_inter_mean_dict;
  runtime::Value DEC_g_model_inter_stdev_dict;
  runtime::Value DEC_g_model_intra_mean_dict;
  runtime::Value DEC_g_model_intra_stdev_dict;
};

// Builds the eight dictionaries; the graph files lie in `module_folder_pathname`.
ModelDictionaries make_model_dictionaries(const std::string& module_folder_pathname);

}  // namespace quorvane::pipeline
