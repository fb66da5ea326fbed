#pragma once

// The per-frame steps of one embedding packet of a camera frame or
// verification image: settings and embedding set, dimension tests,
// identification, drawing, verification answer, frame outputs and trigger
// scripts.

#include "identification/worker_state.h"
#include "pipeline/records.h"

namespace quorvane::identification {

void process_embedding_packet(const IdentificationWorkerArgs& args, WorkerState& state,
                              const pipeline::EmbeddingPacket& packet);

}  // namespace quorvane::identification
