#pragma once

// The face-ID folder synchronisation at start: an ID folder emptied or
// deleted since its enrolment leaves the store; every image of an ID folder
// with new or changed images goes to the detection worker for enrolment, a
// few images at a time, so the start-up's memory does not grow with the
// folder, and no queue on the way fills and drops one.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "identification/known_id_store.h"
#include "identification/worker_state.h"
#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"

namespace quorvane::identification {

// What the synchronisation reads: the folder, where its images go, and the
// bounds that keep the start-up's memory small.
struct FolderSyncArgs {
  std::optional<std::string> faceids_images_root_folder_pathname;
  runtime::Queue<pipeline::EnrolmentImage>& q_RBGimageData_tuple_for_id_generation;
  runtime::Queue<std::string>& q_info_msg;
  const runtime::ModeCell& mode_value;  // a shutdown cuts the survey and the sending short
  runtime::Clock& clock;                // when a sent face ID's enrolment opens
  std::int64_t max_face_id_image_pixels;
  std::int64_t max_enrolment_images_in_flight;  // the enrolment queues' bound, or lower
  int g_display_image_compression_percentage;   // the JPEG quality of the images sent
};

// Compares the face-ID folder with the image identity lists, removes the
// emptied and deleted IDs, keeps the changed ID folders in the state and
// sends the first of them. Needs a usable face-ID folder. An ID folder whose
// name holds a control character is refused with one line. Nothing is
// removed when the face-ID folder cannot be listed, or holds no ID folder at
// all while the store holds IDs (one line says so). A shutdown ends it at the
// next ID folder or image, with nothing removed once the survey was cut short.
void synchronise_face_id_folder(const FolderSyncArgs& args, const StoreFiles& files,
                                WorkerState& state);

// Sends the images of the changed ID folders, in survey order, while fewer
// than `max_enrolment_images_in_flight` are in flight (sent and not yet back)
// and the ID-generation queue has room, so it never waits. An ID folder is
// counted first, one image a call, so a large one does not hold the worker's
// other work; once counted, its enrolment is opened and its images sent,
// each read again then. `count_due` tells that a call stopped with an image
// it could count at once. The worker calls it in every pass; it does nothing
// once every changed ID folder has been sent.
void send_changed_id_folders(const FolderSyncArgs& args, WorkerState& state);

// An image of face ID `id_str` came back as an ID-creation packet: one fewer
// is in flight.
void enrolment_image_back(FolderSyncState& sync, const std::string& id_str);

// Face ID `id_str` was given up, with none of its images in flight: those not
// yet sent are not sent.
void forget_enrolment_images(FolderSyncState& sync, const std::string& id_str);

// A face-ID folder image as the detection worker takes it: the first three
// channels, R, G, B, as JPEG. Throws NotColourImage for an image of fewer than
// three channels and std::runtime_error for a file that cannot be read, is not
// a JPEG, PNG or BMP image, has more than `max_pixels` pixels or a side longer
// than a JPEG can hold (65,500 pixels) by its header, is a JPEG without its end
// marker (cut short), or does not decode.
struct NotColourImage : std::runtime_error {
  using std::runtime_error::runtime_error;
};
pipeline::Bytes read_face_id_image(const std::string& image_file_pathname, std::int64_t max_pixels,
                                   int jpeg_quality);
// The same image before its encoding: 8-bit R, G, B.
cv::Mat decode_face_id_image(const std::string& image_file_pathname, std::int64_t max_pixels);

}  // namespace quorvane::identification
