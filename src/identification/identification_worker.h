#pragma once

// The identification worker: loads the face-ID store, synchronises the
// face-ID folder, then serves in each pass one item: an ID-creation packet
// (enrolment) first, else a script list, else the newest embedding packet of
// a camera frame or verification image. Each pass first sends the next
// changed ID folders, once their predecessors are through.

#include "identification/worker_state.h"
#include "runtime/notifier.h"

namespace quorvane::identification {

// The start-up: the state with the store loaded and, with a usable face-ID
// folder, the identity lists loaded and the folder synchronised (the first
// changed ID folders' images are on the ID-generation queue when it returns;
// the passes send the others as enrolment goes on).
WorkerState start_identification_worker(const IdentificationWorkerArgs& args);

// One pass of the main loop. With `intake` (notified by the worker's input
// queues) an idle pass first waits for an item, at most the mode check
// interval. Returns false, having taken nothing, when the mode is shutting
// down. An error in the item's handling is reported on the information queue;
// the pass still ends normally.
bool run_identification_pass(const IdentificationWorkerArgs& args, WorkerState& state,
                             runtime::Notifier* intake = nullptr);

// Runs the start-up and then passes until the mode is shutting down.
void p_embedding_processor(const IdentificationWorkerArgs& args);

}  // namespace quorvane::identification
