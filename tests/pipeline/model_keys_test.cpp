// The records a model dictionary is read into: each named member takes the
// entry its key names, and the entries are asked for in the order the
// dictionary holds them.

#include "pipeline/model_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/model_dictionaries.h"

namespace quorvane::pipeline {
namespace {

// The dictionaries are built once on the first call and shared by both tests through a
// function-local static; "/modules" only serves as the path prefix.
const ModelDictionaries& built_models() {
  static const ModelDictionaries models = make_model_dictionaries("/modules");
  return models;
}

TEST(ModelRecords, EachMemberTakesTheEntryItsKeyNames) {
  const runtime::Value& mono = built_models().DEC_g_PROM_mono_settings_dict;
  const runtime::Value& ef = built_models().DEC_g_EF_settings_dict;
  // text_of returns a reader bound by reference to one dictionary, which stays valid because the
  // dictionaries live in the static above.
  const auto text_of = [](const runtime::Value& d) {
    return [&d](const char* key) { return d.at(key).get<std::string>(); };
  };

  // read_cascade_node_names only needs a key-to-text callback, so any source of texts can feed it,
  // as the recording lambdas in the next test do.
  const CascadeNodeNames c = read_cascade_node_names(text_of(mono));
  const std::vector<std::string> cascade = {c.pnet_input, c.rnet_input,       c.onet_input,
                                            c.mnet_input, c.pnet_conf_prefix, c.pnet_coor_prefix,
                                            c.rnet_conf,  c.rnet_coor,        c.onet_conf,
                                            c.onet_coor,  c.onet_landmarks,   c.mnet_conf};
  EXPECT_EQ(cascade, (std::vector<std::string>{"jy", "hbtn", "gbr", "knt", "brtb", "tvby", "bsbtet",
                                               "bbi", "hgba", "vhup", "hgjqa", "pksh"}));

  const EmbeddingNodeNames e = read_embedding_node_names(text_of(ef));
  const std::vector<std::string> embedding = {
      e.heavy_fnet_input,  e.lite_fnet_input,  e.heavy_enet_input,  e.lite_enet_input,
      e.heavy_fnet_output, e.lite_fnet_output, e.heavy_enet_output, e.lite_enet_output};
  EXPECT_EQ(embedding, (std::vector<std::string>{"fghr", "kretio", "grh", "ngohr", "fgg", "gtrh",
                                                 "miw", "vyue"}));

  // Crop sizes come through the integer reader and margins through the double reader; sizes are
  // widened to double below so that one table can hold both kinds.
  const CropEntries k =
      read_crop_entries([&ef](const char* key) { return ef.at(key).get<int>(); },
                        [&ef](const char* key) { return ef.at(key).get<double>(); });
  struct Entry {
    const char* what;
    double read, expected;
  };
  const Entry entries[] = {
      {"full-face width", static_cast<double>(k.fullface_width), 64},
      {"full-face height", static_cast<double>(k.fullface_height), 64},
      {"full-face top margin", k.fullface_top_margin, -0.2},
      {"full-face bottom margin", k.fullface_btm_margin, 0.0},
      {"full-face side margin", k.fullface_sides_margin, 0.0},
      {"eye-region width", static_cast<double>(k.eyesonly_width), 64},
      {"eye-region height", static_cast<double>(k.eyesonly_height), 32},
      {"eye-region top margin", k.eyesonly_top_margin, -0.172},
      {"eye-region bottom margin", k.eyesonly_btm_margin, -0.428},
      {"eye-region side margin", k.eyesonly_sides_margin, 0.0},
      {"turned eye-region margin", k.eyesonly_rotated_margin, 0.2},
      {"turned eye-region bottom portion", k.eyesonly_rotated_btm_portion, 0.25},
  };
  // All rows share this one EXPECT, so streaming entry.what names the row that failed.
  for (const Entry& entry : entries) EXPECT_EQ(entry.read, entry.expected) << entry.what;
}

// A reader's first failing entry is the dictionary's first missing one.
TEST(ModelRecords, EntriesAreAskedForInTheDictionarysOrder) {
  const runtime::Value& combined = built_models().DEC_g_PROMEF_settings_dict;
  std::vector<std::string> stored;
  // stored receives the combined dictionary's keys in iteration order, which serves as the
  // reference order for the readers' requests.
  for (const auto& item : combined.items()) stored.push_back(item.key());

  std::vector<std::string> asked;
  // Each stub records the key it was asked for and returns a zero value, so the readers run
  // without any dictionary and asked ends up listing every requested key in call order.
  const auto text = [&asked](const char* key) {
    asked.push_back(key);
    return std::string();
  };
  const auto whole = [&asked](const char* key) {
    asked.push_back(key);
    return 0;
  };
  const auto ratio = [&asked](const char* key) {
    asked.push_back(key);
    return 0.0;
  };
  // The readers are called in cascade, crop, embedding order, and that order is expected to match
  // the dictionary's order after its first two entries.
  read_cascade_node_names(text);
  read_crop_entries(whole, ratio);
  read_embedding_node_names(text);
  // Counts are asserted first so that a missing or extra request stops the test; with 34 stored
  // keys, the three readers must ask for exactly 32.
  ASSERT_EQ(stored.size(), asked.size() + 2);
  // The combined graph's dictionary: smallest face, graph file, then the rest.
  EXPECT_EQ(std::vector<std::string>(stored.begin() + 2, stored.end()), asked);
}

}  // namespace
}  // namespace quorvane::pipeline
