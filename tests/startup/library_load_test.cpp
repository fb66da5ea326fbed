/*
 * Checks the built shared library from outside: loading it must start no thread, leave no
 * descriptor open and write no file beside it, and its dynamic symbol table must hold only the
 * host API. One test compares /proc/self/task, /proc/self/fd and the library's folder before and
 * after dlopen, then looks up mangled names that must or must not resolve. The other reads nm's
 * demangled list of defined dynamic symbols and matches each quorvane name against a list of
 * allowed prefixes.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "support/test_paths.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// For /proc/self/task the entry count is the process's thread count; for /proc/self/fd it is the
// number of open descriptors.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// A sorted set, so the before/after comparison does not depend on the order in which the directory
// is listed.
std::set<std::string> folder_listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(LibraryLoad, LoadingStartsNothing) {
  const fs::path library = testing::library_file();
  const auto folder_before = folder_listing(library.parent_path());
  const std::size_t threads_before = entries("/proc/self/task");
  const std::size_t fds_before = entries("/proc/self/fd");

  // RTLD_NOW resolves every symbol while loading, so a missing dependency fails here rather than
  // at a later call.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();

  // Checked before any dlsym call, so only work done by loading itself, such as static
  // initialisers, is counted.
  EXPECT_EQ(entries("/proc/self/task"), threads_before) << "loading started a thread";
  EXPECT_EQ(entries("/proc/self/fd"), fds_before) << "loading left a file or socket open";
  EXPECT_EQ(folder_listing(library.parent_path()), folder_before) << "loading wrote a file";

  // The host reaches run and the sample callback...
  EXPECT_NE(dlsym(handle, "_ZN8quorvane3runERKNS_10ParametersERKNS_9HostSetupE"), nullptr);
  EXPECT_NE(dlsym(handle, "_ZN8quorvane25example_callback_functionERKNS_14CallbackRecordE"),
            nullptr);
  // A data symbol: its mangled name has no parameter list.
  EXPECT_NE(dlsym(handle, "_ZN8quorvane20EMBBEDING_DECODE_KEYE"), nullptr);
  EXPECT_NE(dlsym(handle,
                  "_ZN8quorvane46get_bboxed_image_jpeg_np_with_clientID_and_FPSEiRNS_5ImageERKSt6ve"
                  "ctorISt5arrayIdLm5EESaIS4_EERKS2_INS_9BoxedFaceESaIS9_EERKNSt7__cxx1112basic_st"
                  "ringIcSt11char_traitsIcESaIcEEEbdRKNS_14BoxedJpegStyleE"),
            nullptr);
  EXPECT_NE(dlsym(handle,
                  "_ZN8quorvane74get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_"
                  "not_usedERKNS_21BatchEnrolmentRequestERKNS_9HostSetupE"),
            nullptr);
  // ...and nothing of the inside.
  EXPECT_EQ(dlsym(handle, "_ZN8quorvane7runtime21current_exception_textB5cxx11Ev"), nullptr);
  // dlsym returns null for a name that is not in the dynamic table, so these internal functions
  // must stay hidden.
  EXPECT_EQ(dlsym(handle, "_ZN8quorvane8platform11system_gpioEv"), nullptr);
  dlclose(handle);
}

TEST(LibraryLoad, ExportsOnlyTheHostApi) {
  // -D reads the dynamic table, --defined-only drops imported names, and -C demangles so the
  // allowed prefixes can be plain C++ names.
  const std::string command = "nm -D --defined-only -C '" + testing::library_file().string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  // Prefixes ending in "(" match one function and its overloads; those ending in "::" match every
  // member of a class.
  const std::string allowed[] = {"quorvane::run(",
                                 "quorvane::press_shutdown_button(",
                                 "quorvane::example_callback_function(",
                                 "quorvane::parameters_from_json(",
                                 "quorvane::kind_name(",
                                 "quorvane::ParamValue::",
                                 "quorvane::Parameters::",
                                 "quorvane::EMBBEDING_DECODE_KEY",
                                 "quorvane::get_good_image_indexes_of_a_faceid(",

                                 "quorvane::get_bboxed_image_jpeg_np_with_clientID_and_FPS(",
                                 "quorvane::NetworkSession::",
                                 "quorvane::flexibleInputPsize_PRO_net_for_reference_",
                                 "quorvane::fixedInputPsize_PRO_net_for_reference_",
                                 "quorvane::generate_embedding_of_most_centered_face_",
                                 "quorvane::generate_embedding_of_single_face_",
                                 "quorvane::get_new_faces_embeddings_flexibleInputSizePnet_from_"
                                 "images_folder_not_used("};
  char line[4096];
  int exported = 0;
  bool selection_exported = false;
  bool reference_exported = false;
  while (fgets(line, sizeof line, pipe.get())) {
    std::string symbol(line);
    // "<address> <type> <name>"; versions and absolute markers carry no name.
    const auto space = symbol.find(' ', symbol.find(' ') + 1);
    if (space == std::string::npos) continue;
    symbol = symbol.substr(space + 1);
    // A name outside the quorvane namespace fails unless it is blank or starts with an underscore.
    if (symbol.rfind("QUORVANE", 0) == 0 || symbol.find("quorvane") == std::string::npos) {
      if (symbol.find_first_not_of(" \n") != std::string::npos && symbol.rfind("_", 0) != 0)
        ADD_FAILURE() << "exported: " << symbol;
      continue;
    }
    bool ok = false;
    for (const auto& prefix : allowed) ok = ok || symbol.rfind(prefix, 0) == 0;
    EXPECT_TRUE(ok) << "exported: " << symbol;
    ++exported;
    selection_exported =
        selection_exported || symbol.rfind("quorvane::get_good_image_indexes_of_a_faceid(", 0) == 0;
    reference_exported =
        reference_exported ||
        symbol.rfind("quorvane::generate_embedding_of_most_centered_face_", 0) == 0;
  }
  // More than five matches are required, so empty or misread nm output cannot pass simply because
  // the loop never runs.
  EXPECT_GT(exported, 5);
  EXPECT_TRUE(selection_exported) << "the good-image selection is not reachable by the host";
  EXPECT_TRUE(reference_exported) << "the reference embedding is not reachable by the host";
}

}  // namespace
}  // namespace quorvane
