#pragma once

// The face-ID store in its files: data.dat holds the six-item record (ID
// list, the four embedding matrices, the samples) and faceids_image_cache.dat
// the image identity lists, both secure object files under the device key.

#include <optional>
#include <string>

#include "crypto/bytes.h"
#include "identification/worker_state.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::identification {

// The record of data.dat: [ID texts, heavy eye-region, heavy full-face, lite
// eye-region, lite full-face (float64 K x 128 arrays, or null while the store
// has never held an ID), samples (uint8 arrays)].
runtime::Value known_id_store_record(const KnownIdStore& store);
// The inverse, into the store's first six members. Throws
// std::invalid_argument for a record of another layout (item count, row
// counts that differ from the ID list, rows not 128 wide, repeated IDs).
void read_known_id_store_record(const runtime::Value& record, KnownIdStore& store);

// The identity lists as an object of ID text to a list of texts, and back.
// The read throws std::invalid_argument for anything else.
runtime::Value identity_lists_record(const KnownIdStore& store);
IdentityLists read_identity_lists_record(const runtime::Value& record);

// Where the store's two files lie and what seals them: the device key
// (settings "utzjh", read at the worker's start) and the device IV.
struct StoreFiles {
  std::string g_known_idL_embeddingNP_tuple_file_pathname;  // data.dat
  std::string cached_img_files_hashs_file_pathname;         // faceids_image_cache.dat
  crypto::Bytes device_IV_bytes;
  crypto::Bytes cpu_passkey_bytes;
  runtime::Queue<std::string>& q_info_msg;
  runtime::ModeCell& mode_value;  // a failed write sets the error mode
};

// Reads data.dat when anything exists at its path. When it cannot be read
// (it does not decrypt, fails its digest or holds another layout) the store
// starts empty, the file is listed in `store.files_not_read`, and the return
// says why, in words that follow the path: "cannot be read" or "holds no
// face-ID store (<why>)". Nothing when it was read or is absent.
std::optional<std::string> load_known_id_store(const StoreFiles& files, KnownIdStore& store);

// Reads faceids_image_cache.dat when it is a regular file, whether or not the
// face-ID folder is usable. When it cannot be read or holds no identity
// lists, it is listed in `store.files_not_read` and one line says so. The
// lists are kept only with a usable folder, and only those of IDs that the
// store holds (load it first), so the ID folder of any other counts as
// changed; without one they stay empty.
void load_image_identity_lists(const StoreFiles& files, KnownIdStore& store, bool folder_usable);

// Removes the first entry of `id_str` from the ID list, the four matrices and
// the samples at once; false when the store holds no such ID.
bool remove_known_id(KnownIdStore& store, const std::string& id_str);

// The matrix without row `r`, the other rows in their order.
cv::Mat without_row(const cv::Mat& m, int r);

// Writes data.dat and faceids_image_cache.dat together: both hold the new
// content or neither does, and a file not read at the start is kept aside
// first. A failure is reported by the secure write (and sets the error mode);
// returns whether both were written.
bool save_known_id_store(const StoreFiles& files, KnownIdStore& store);

}  // namespace quorvane::identification
