#include "identification/frame_steps.h"

namespace quorvane::identification {

// The per-frame steps come with the frame outputs; until then a frame is taken and counted only.
void process_embedding_packet(const IdentificationWorkerArgs&, WorkerState&,
                              const pipeline::EmbeddingPacket&) {}

}  // namespace quorvane::identification
