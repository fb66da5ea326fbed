// Writes stand-in frozen graph files with the system's tensor names, for tests
// and for running the service without the real network files.
//
//   make_test_graphs embedding ef.dat [--trailing-identity]

#include <cstdio>
#include <exception>
#include <string_view>

#include "graphs/embedding_networks.h"

int main(int argc, char** argv) {
  using namespace quorvane::graphs;
  const std::string_view usage = "usage: make_test_graphs embedding FILE [--trailing-identity]\n";
  if (argc < 3 || argc > 4 || std::string_view(argv[1]) != "embedding" ||
      (argc == 4 && std::string_view(argv[3]) != "--trailing-identity")) {
    std::fputs(usage.data(), stderr);
    return 2;
  }
  try {
    embedding_graph(argc == 4).write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_test_graphs: %s\n", e.what());
    return 1;
  }
  return 0;
}
