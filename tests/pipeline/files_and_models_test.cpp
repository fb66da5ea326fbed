/*
 * Checks two factories that work from one module folder. make_file_locations gives each data, log
 * and image file a fixed name directly under that folder. delete_old_log_files removes only the
 * two log files: it leaves other files alone and throws if a directory sits where a log should be.
 * make_model_dictionaries builds settings dictionaries for the embedding graph, the mono and
 * stereo cascades and the combined graph, plus four per-network statistics dictionaries. The tests
 * pin the key order, the file paths, the entries the dictionaries share and several stored
 * numbers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/file_locations.h"
#include "pipeline/model_dictionaries.h"
#include "support/test_paths.h"

namespace quorvane::pipeline {
namespace {

namespace fs = std::filesystem;

// Collects the keys in the order items() yields them, so comparing the result with a literal list
// checks order as well as membership; an empty dictionary gives an empty list.
std::vector<std::string> keys_of(const runtime::Value& dictionary) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : dictionary.items()) keys.push_back(key);
  return keys;
}

TEST(FileLocations, EveryFileLiesInTheModuleFolder) {
  // The folder is given without a trailing slash, and every expected path shows exactly one
  // separator between the folder and the file name.
  const FileLocations f = make_file_locations("/opt/cam");
  // The members are listed in the same order as the expected names below, because vector equality
  // compares element by element and a swapped pair would fail.
  const std::vector<std::string> all = {f.g_cached_img_files_hashs_file_pathname,
                                        f.g_setting_file_pathname,
                                        f.g_scripts_file_pathname,
                                        f.g_known_idL_embeddingNP_tuple_file_pathname,
                                        f.g_info_log_file_pathname,
                                        f.g_error_log_file_pathname,
                                        f.g_cam_err_image_file_pathname,
                                        f.g_no_cam_image_file_pathname};
  const std::vector<std::string> expected = {"/opt/cam/faceids_image_cache.dat",
                                             "/opt/cam/settings.dat",
                                             "/opt/cam/scripts.dat",
                                             "/opt/cam/data.dat",
                                             "/opt/cam/info_log.txt",
                                             "/opt/cam/error_log.txt",
                                             "/opt/cam/Camera_error.jpg",
                                             "/opt/cam/No_camera.jpg"};
  EXPECT_EQ(all, expected);
}

TEST(FileLocations, OldLogsAreRemovedOnlyWhenPresent) {
  quorvane::testing::TempDir dir;
  // A fresh TempDir holds no log files yet, so this first call must tolerate both paths being
  // absent without throwing.
  const FileLocations f = make_file_locations(dir.path().string());
  EXPECT_NO_THROW(delete_old_log_files(f));  // neither exists

  std::ofstream(f.g_info_log_file_pathname) << "old line\n";
  std::ofstream(f.g_error_log_file_pathname) << "old error\n";
  // The settings file is written only to show that deletion is limited to the two log paths; it
  // must still exist afterwards.
  std::ofstream(f.g_setting_file_pathname) << "kept";
  delete_old_log_files(f);
  EXPECT_FALSE(fs::exists(f.g_info_log_file_pathname));
  EXPECT_FALSE(fs::exists(f.g_error_log_file_pathname));
  EXPECT_TRUE(fs::exists(f.g_setting_file_pathname));
}

TEST(FileLocations, AFolderInALogFilesPlaceIsAnErrorAndStays) {
  quorvane::testing::TempDir dir;
  const FileLocations f = make_file_locations(dir.path().string());
  // A directory placed at the error log's path makes delete_old_log_files throw
  // std::filesystem::filesystem_error instead of removing it, and the check below confirms the
  // directory survives.
  fs::create_directory(f.g_error_log_file_pathname);
  EXPECT_THROW(delete_old_log_files(f), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(f.g_error_log_file_pathname));
}

TEST(ModelDictionaries, KeysGraphFilesAndSharedNames) {
  const ModelDictionaries m = make_model_dictionaries("/opt/cam");

  const std::vector<std::string> ef_keys = {"gnzjl", "vjhaw", "txcbk", "loqpl", "bjwlj", "bkclu",
                                            "iywqg", "vinro", "kwswc", "qktnk", "qcedq", "ijuhe",
                                            "jpjea", "wrwgh", "jqrsa", "wcszk", "xkyhz", "azqqm",
                                            "aafml", "nctqj", "qdoie"};
  EXPECT_EQ(keys_of(m.DEC_g_EF_settings_dict), ef_keys);
  const std::vector<std::string> detection_keys = {
      "xxfnr", "qetji", "yoszn", "plcfk", "jpjea", "inlfx", "zrspu", "pchmo", "zaofb",
      "mbkfy", "okofd", "uztba", "uaewj", "toftm", "glvkf", "gpecv", "vmzcv"};
  EXPECT_EQ(keys_of(m.DEC_g_PROM_mono_settings_dict), detection_keys);
  EXPECT_EQ(keys_of(m.DEC_g_PROM_stereo_settings_dict), detection_keys);
  // The combined dictionary is checked here by entry count only (34), not by key order.
  EXPECT_EQ(m.DEC_g_PROMEF_settings_dict.size(), 34u);

  // Each dictionary's "jpjea" entry is a path joined onto the module folder, and each dictionary
  // has its own file name.
  EXPECT_EQ(m.DEC_g_EF_settings_dict["jpjea"], "/opt/cam/ef.dat");
  EXPECT_EQ(m.DEC_g_PROM_mono_settings_dict["jpjea"], "/opt/cam/mpm.dat");
  EXPECT_EQ(m.DEC_g_PROM_stereo_settings_dict["jpjea"], "/opt/cam/spm.dat");
  EXPECT_EQ(m.DEC_g_PROMEF_settings_dict["jpjea"], "/opt/cam/pmef.dat");

  // The two cascades differ only in size, smallest face, ratio and graph file.
  for (std::size_t i = 5; i < detection_keys.size(); ++i)
    EXPECT_EQ(m.DEC_g_PROM_mono_settings_dict[detection_keys[i]],
              m.DEC_g_PROM_stereo_settings_dict[detection_keys[i]]);
  // dump() writes the keys in order with no spaces, so finding this fragment at offset 1 (just
  // past the opening brace) proves that the first four entries are exactly these values, in this
  // order; for example, "plcfk" prints as 1.333 for mono and 2.0 for stereo.
  EXPECT_EQ(m.DEC_g_PROM_mono_settings_dict.dump().find(
                R"("xxfnr":288,"qetji":216,"yoszn":48,"plcfk":1.333)"),
            1u);
  EXPECT_EQ(m.DEC_g_PROM_stereo_settings_dict.dump().find(
                R"("xxfnr":352,"qetji":176,"yoszn":58,"plcfk":2.0)"),
            1u);

  // The combined graph copies the embedding names and crops, with its own cascade names.
  for (const char* key : {"wrwgh", "jqrsa", "wcszk", "xkyhz", "azqqm", "aafml", "nctqj", "qdoie",
                          "gnzjl", "txcbk", "vinro", "kwswc", "ijuhe"})
    EXPECT_EQ(m.DEC_g_PROMEF_settings_dict[key], m.DEC_g_EF_settings_dict[key]) << key;
  // The combined graph keeps its own values for "yoszn" (112) and "inlfx" ("nrt"), and unlike
  // either cascade it has no "xxfnr" entry at all.
  EXPECT_EQ(m.DEC_g_PROMEF_settings_dict["yoszn"], 112);
  EXPECT_EQ(m.DEC_g_PROMEF_settings_dict["inlfx"], "nrt");
  EXPECT_FALSE(m.DEC_g_PROMEF_settings_dict.contains("xxfnr"));
}

TEST(ModelDictionaries, StatisticsAreKeptPerNetwork) {
  const ModelDictionaries m = make_model_dictionaries("/opt/cam");
  for (const auto* d : {&m.DEC_g_model_inter_mean_dict, &m.DEC_g_model_inter_stdev_dict,
                        &m.DEC_g_model_intra_mean_dict, &m.DEC_g_model_intra_stdev_dict})
    EXPECT_EQ(keys_of(*d), (std::vector<std::string>{"mbhnu", "dhmdv", "xvzfy", "gnvyf"}));
  // EXPECT_EQ on doubles needs exact equality with the literal, and 0.1515 for "gnvyf" differs
  // from 0.15151 for "dhmdv", so the per-network entries are told apart.
  EXPECT_EQ(m.DEC_g_model_inter_mean_dict["dhmdv"].get<double>(), 0.98559);
  EXPECT_EQ(m.DEC_g_model_inter_stdev_dict["dhmdv"].get<double>(), 0.09691);
  EXPECT_EQ(m.DEC_g_model_intra_mean_dict["dhmdv"].get<double>(), 0.33499);
  EXPECT_EQ(m.DEC_g_model_intra_stdev_dict["dhmdv"].get<double>(), 0.15151);
  EXPECT_EQ(m.DEC_g_model_intra_stdev_dict["gnvyf"].get<double>(), 0.1515);
}

}  // namespace
}  // namespace quorvane::pipeline
