#pragma once

// A scripted stand-in for the embedding graph: it knows the eight tensor
// names, records every run (network and batch), and answers each crop with
// the embedding the test asks for.

#include <atomic>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

#include "analysis/graph_session.h"
#include "embedding/model_bank.h"
#include "runtime/settings_store.h"

namespace quorvane::testing {

struct NetworkRun {
  std::string input;  // e.g. "kretio:0"
  cv::Mat batch;      // B x rows x columns x 3, normalised
  int size() const { return batch.size[0]; }
};

// What the fake answers for crop `row` of a run of network `input`.
using EmbeddingScript = std::function<std::vector<double>(const std::string& input, int row)>;

struct FakeNetworks {
  std::vector<NetworkRun> runs;
  std::set<std::string> missing_tensors;
  EmbeddingScript script;
  std::atomic<bool> fail_runs = false;

  // Opens a session on these networks, whatever the file.
  embedding::SessionOpener opener();
};

class FakeSession : public analysis::GraphSession {
 public:
  explicit FakeSession(FakeNetworks& networks) : networks_(networks) {}
  std::vector<cv::Mat> run(const analysis::TensorFeeds& feeds,
                           const std::vector<std::string>& fetches) override {
    if (networks_.fail_runs) throw analysis::GraphError("scripted failure of " + fetches.at(0));
    const cv::Mat& batch = feeds.at(0).second;
    networks_.runs.push_back({feeds.at(0).first, batch.clone()});
    const int b = batch.size[0];
    cv::Mat out(b, 128, CV_64F, cv::Scalar(0.0));
    for (int r = 0; r < b; ++r) {
      std::vector<double> e =
          networks_.script ? networks_.script(feeds.at(0).first, r) : std::vector<double>(128, 0.5);
      std::copy(e.begin(), e.end(), out.ptr<double>(r));
    }
    return {out};
  }
  bool has_tensor(std::string_view name) const override {
    static const std::set<std::string, std::less<>> known = {
        "fghr:0", "fgg:0", "kretio:0", "gtrh:0", "grh:0", "miw:0", "ngohr:0", "vyue:0"};
    return known.contains(name) && !networks_.missing_tensors.contains(std::string(name));
  }

 private:
  FakeNetworks& networks_;
};

inline embedding::SessionOpener FakeNetworks::opener() {
  return [this](const std::filesystem::path&) { return std::make_unique<FakeSession>(*this); };
}

// The unscrambling matrix that changes nothing.
inline const DecodeKey& identity_key() {
  static const DecodeKey key = [] {
    DecodeKey k{};
    for (int i = 0; i < 128; ++i) k[i][i] = 1.0;
    return k;
  }();
  return key;
}

// The embedding model dictionary run writes, for a file in `folder`.
runtime::Value ef_model_dictionary(const std::string& folder);

// The four settings the worker reads, at run's defaults.
void put_default_settings(runtime::SettingsStore& settings);

}  // namespace quorvane::testing
