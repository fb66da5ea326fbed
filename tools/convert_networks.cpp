// Converts the published TensorFlow Lite face models into the service's
// default network files mpm.dat, spm.dat, ef.dat and pmef.dat. The same models
// give the same bytes.
//
//   convert_networks MODEL_FOLDER OUTPUT_FOLDER

#include <cstdio>
#include <exception>
#include <filesystem>

#include "networks/default_networks.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: convert_networks MODEL_FOLDER OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[2]);
    quorvane::networks::write_default_networks(quorvane::networks::read_source_models(argv[1]),
                                               argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "convert_networks: %s\n", e.what());
    return 1;
  }
  return 0;
}
