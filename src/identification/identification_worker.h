#pragma once

// The identification worker: loads the face-ID store, synchronises the
// face-ID folder, then serves in each pass one item: an ID-creation packet
// (enrolment) first, else a script list, else the newest embedding packet of
// a camera frame or verification image. Each pass first counts an image of
// the next changed ID folder or sends its images, once its predecessors are
// through.

#include <cstddef>
#include <optional>
#include <string>

#include "identification/enrolment.h"
#include "identification/folder_sync.h"
#include "identification/frame_steps.h"
#include "identification/known_id_store.h"
#include "identification/worker_state.h"
#include "runtime/notifier.h"

namespace quorvane::identification {

// The worker's arguments sorted by the step that reads them, taken once at
// its start; the device key is read from the settings then too.
struct Steps {
  // The loop's own: the queues it serves, the mode and its liveness counter.
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_processing;
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_id_creation;
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_verification;
  runtime::Queue<pipeline::ScriptList>& q_script_list_remote_to_user;
  const runtime::ModeCell& mode_value;
  runtime::CounterCell& m_nonSocketInst_count_value;
  const runtime::SettingsStore& DEC_m_settings_dict;  // "bjely", read every few passes
  runtime::Queue<std::string>& q_info_msg;
  runtime::Clock& clock;  // the frame rate and the fault lines
  // The UDP copy, made at the start: where it goes and the JPEG quality of
  // a frame it encodes itself.
  std::optional<std::string> UDP_server_AddressPort;
  int g_display_image_compression_percentage;

  StoreFiles store_files;
  FolderSyncArgs folder_sync;
  EnrolmentArgs enrolment;
  FrameStepArgs frame;
};

// Throws when the settings hold no device key.
Steps steps_of(const IdentificationWorkerArgs& args);

// The start-up: the state with the store loaded and, with a usable face-ID
// folder, the identity lists loaded and the folder synchronised (the first
// image of the first changed ID folder is counted when it returns; the passes
// count the others, one a pass, and send them as enrolment goes on).
WorkerState start_identification_worker(const Steps& steps);

// One pass of the main loop. With `intake` (notified by the worker's input
// queues) an idle pass first waits for an item, at most the mode check
// interval. Returns false, having taken nothing, when the mode is shutting
// down. An error in the item's handling is reported on the information queue;
// the pass still ends normally. A frame's fault is told at once and then at
// most once a minute with its count; each pass tells the counts of those
// that have stopped.
bool run_identification_pass(const Steps& steps, WorkerState& state,
                             runtime::Notifier* intake = nullptr);

// Runs the start-up and then passes until the mode is shutting down.
void p_embedding_processor(const IdentificationWorkerArgs& args);

}  // namespace quorvane::identification
