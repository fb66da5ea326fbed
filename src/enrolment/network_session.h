#pragma once

// What a host's NetworkSession holds: one graph session.

#include <memory>

#include "analysis/graph_session.h"
#include "quorvane/reference_embedding.h"

namespace quorvane {

struct NetworkSession::Impl {
  std::unique_ptr<analysis::GraphSession> sess;
};

}  // namespace quorvane
