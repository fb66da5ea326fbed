// Writes stand-in frozen graph files with the system's tensor names, for tests
// and for running the service without the real network files.
//
//   make_test_graphs embedding ef.dat [--trailing-identity]
//   make_test_graphs detection-mono mpm.dat
//   make_test_graphs detection-stereo spm.dat
//   make_test_graphs combined pmef.dat

#include <cstdio>
#include <exception>
#include <string_view>

#include "graphs/detection_networks.h"
#include "graphs/embedding_networks.h"

int main(int argc, char** argv) {
  using namespace quorvane::graphs;
  const char* usage =
      "usage: make_test_graphs embedding FILE [--trailing-identity]\n"
      "       make_test_graphs detection-mono FILE\n"
      "       make_test_graphs detection-stereo FILE\n"
      "       make_test_graphs combined FILE\n";
  const std::string_view kind = argc >= 2 ? argv[1] : "";
  const bool embedding =
      kind == "embedding" &&
      (argc == 3 || (argc == 4 && std::string_view(argv[3]) == "--trailing-identity"));
  const bool detection = (kind == "detection-mono" || kind == "detection-stereo") && argc == 3;
  const bool combined = kind == "combined" && argc == 3;
  if (!embedding && !detection && !combined) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    if (embedding)
      embedding_graph(argc == 4).write(argv[2]);
    else if (combined)
      combined_graph().write(argv[2]);
    else
      detection_graph(kind == "detection-mono" ? mono_detection_layout()
                                               : stereo_detection_layout())
          .write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_test_graphs: %s\n", e.what());
    return 1;
  }
  return 0;
}
