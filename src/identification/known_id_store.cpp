/*
 * Converts the face-ID store to the records its two files hold and back, and loads, edits and
 * saves those files. Saving builds the six-item store record and the identity-list object and
 * passes both to one secure write. Loading decrypts each file and hands its record to a parsing
 * callback. The member-pointer table makes serialising, checking, row removal and moving treat the
 * four embedding matrices alike. load_known_id_store must run before load_image_identity_lists,
 * which keeps only the lists of IDs the store then holds.
 */
#include "identification/known_id_store.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "crypto/secure_file.h"
#include "crypto/tagged_array.h"
#include "runtime/shown_text.h"

namespace quorvane::identification {

namespace {

// Width of every embedding row: read_matrix refuses any other, and a matrix without rows is still
// recorded as 128 columns wide.
constexpr int embedding_width = 128;

using Matrix = std::optional<cv::Mat>;

// The four matrix members in record order; items 1 to 4 of the record and the names used when
// reading follow this order, so reordering it swaps matrices in saved files.
Matrix KnownIdStore::*const matrices[] = {
    &KnownIdStore::my_known_heavy_enet_embeddingNP, &KnownIdStore::my_known_heavy_fnet_embeddingNP,
    &KnownIdStore::my_known_lite_enet_embeddingNP, &KnownIdStore::my_known_lite_fnet_embeddingNP};

// Null for a matrix never set. Otherwise the matrix becomes float64 values in row-major order,
// tagged with its shape; for example, 3 IDs give 384 values with shape 3 x 128.
runtime::Value matrix_record(const Matrix& matrix) {
  if (!matrix) return nullptr;
  std::vector<double> values;
  if (matrix->rows > 0) {
    cv::Mat rows;
    matrix->convertTo(rows, CV_64F);
    values.reserve(rows.total());
    // The copy goes row by row through row pointers, so value r*cols + c is row r, column c.
    for (int r = 0; r < rows.rows; ++r)
      values.insert(values.end(), rows.ptr<double>(r), rows.ptr<double>(r) + rows.cols);
  }
  // A matrix without rows (every ID removed) still has rows of 128 values.
  const int columns = matrix->rows > 0 ? matrix->cols : embedding_width;
  return crypto::tagged_array_from_values(
      values, {static_cast<std::size_t>(matrix->rows), static_cast<std::size_t>(columns)});
}

// A null item is accepted only while the ID list is empty. A present item must have the shape
// expected_rows x 128; for example, 2 IDs need the shape {2, 128}.
Matrix read_matrix(const runtime::Value& item, std::size_t expected_rows, const char* name) {
  if (item.is_null()) {
    if (expected_rows != 0)
      throw std::invalid_argument(std::string(name) + " is absent while the store holds IDs");
    return std::nullopt;
  }
  const crypto::ArrayValues array = crypto::values_from_tagged_array(item);
  if (array.shape.size() != 2 || array.shape[0] != expected_rows ||
      array.shape[1] != static_cast<std::size_t>(embedding_width))
    throw std::invalid_argument(std::string(name) + " is not one 128-value row per ID");
  // A zero-row item still gives a 0 x 128 matrix rather than nothing, so a store emptied by
  // removals keeps its matrices present.
  cv::Mat rows(static_cast<int>(expected_rows), embedding_width, CV_64F);
  if (expected_rows > 0) std::copy(array.values.begin(), array.values.end(), rows.ptr<double>(0));
  return rows;
}

}  // namespace

// Item 0 is the ID list, items 1 to 4 are the matrices in table order, and item 5 holds the
// samples as one tagged array per ID.
runtime::Value known_id_store_record(const KnownIdStore& store) {
  runtime::Value record = runtime::Value::array();
  record.push_back(store.my_known_id_list);
  for (auto matrix : matrices) record.push_back(matrix_record(store.*matrix));
  runtime::Value samples = runtime::Value::array();
  for (const cv::Mat& sample : store.my_known_sample_BGRimage_np_list)
    samples.push_back(crypto::tagged_array_from_mat(sample));
  record.push_back(std::move(samples));
  return record;
}

// Everything is parsed into a local store first, so any check that throws leaves the caller's
// store untouched.
void read_known_id_store_record(const runtime::Value& record, KnownIdStore& store) {
  if (!record.is_array() || record.size() != 6)
    throw std::invalid_argument("the record does not hold six items");
  KnownIdStore read;
  if (!record[0].is_array()) throw std::invalid_argument("the ID list is not a list");
  // A repeated ID is refused because rows and samples are matched to IDs by position, and
  // remove_known_id drops only the first match.
  std::set<std::string> seen;
  for (const auto& id : record[0]) {
    if (!id.is_string()) throw std::invalid_argument("an ID is not a text");
    if (!seen.insert(id.get<std::string>()).second)
      throw std::invalid_argument("an ID is listed twice");
    read.my_known_id_list.push_back(id.get<std::string>());
  }
  const std::size_t k = read.my_known_id_list.size();
  const char* names[] = {"the heavy eye-region matrix", "the heavy full-face matrix",
                         "the lite eye-region matrix", "the lite full-face matrix"};
  // Every matrix is checked against k, the number of IDs.
  for (int i = 0; i < 4; ++i) read.*matrices[i] = read_matrix(record[1 + i], k, names[i]);
  const auto present = std::count_if(std::begin(matrices), std::end(matrices),
                                     [&read](auto matrix) { return (read.*matrix).has_value(); });
  // The matrices must be all present or all absent; with k > 0, read_matrix has already refused
  // any null.
  if (present != 0 && present != 4)
    throw std::invalid_argument("some matrices are absent and others not");
  // The samples must also number k, one per ID in ID order.
  if (!record[5].is_array() || record[5].size() != k)
    throw std::invalid_argument("the samples are not one per ID");
  for (const auto& item : record[5]) {
    cv::Mat sample = crypto::mat_from_tagged_array(item);
    // Only non-empty 8-bit three-channel images are accepted.
    if (sample.empty() || sample.type() != CV_8UC3)
      throw std::invalid_argument("a sample is not an 8-bit three-channel image");
    read.my_known_sample_BGRimage_np_list.push_back(std::move(sample));
  }
  // The six members only: the identity lists and what the load found stay.
  store.my_known_id_list = std::move(read.my_known_id_list);
  for (auto matrix : matrices) store.*matrix = std::move(read.*matrix);
  store.my_known_sample_BGRimage_np_list = std::move(read.my_known_sample_BGRimage_np_list);
}

runtime::Value identity_lists_record(const KnownIdStore& store) {
  runtime::Value record = runtime::Value::object();
  for (const auto& [id, texts] : store.cached_img_file_hash_list_dict) record[id] = texts;
  return record;
}

// An ID with an empty list still gets an entry, because lists[id] creates it before the inner
// loop.
IdentityLists read_identity_lists_record(const runtime::Value& record) {
  if (!record.is_object()) throw std::invalid_argument("the identity lists are not a dictionary");
  IdentityLists lists;
  for (const auto& [id, texts] : record.items()) {
    if (!texts.is_array()) throw std::invalid_argument("an identity list is not a list");
    auto& list = lists[id];
    for (const auto& text : texts) {
      if (!text.is_string()) throw std::invalid_argument("an identity text is not a text");
      list.push_back(text.get<std::string>());
    }
  }
  return lists;
}

std::optional<std::string> load_known_id_store(const StoreFiles& files, KnownIdStore& store) {
  const std::filesystem::path path = files.g_known_idL_embeddingNP_tuple_file_pathname;
  // A save cut short by a kill leaves its temporary file beside the file;
  // nothing saves before this point.
  crypto::remove_stale_temporaries(path);
  // The identity-list file is cleared of temporaries too, because the same save writes it.
  crypto::remove_stale_temporaries(files.cached_img_files_hashs_file_pathname);
  std::error_code error;
  // symlink_status makes a dangling link count as present, so it goes on to fail the load. An
  // error during the check counts as absent.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
  std::cout << "Load saved face ids from file." << std::endl;
  const crypto::LoadedFile loaded = crypto::load_secure_object_file(
      path, crypto::cAES_CBC_PKCS7(), files.device_IV_bytes, files.cpu_passkey_bytes,
      store.files_not_read,
      [&store](const runtime::Value& record) { read_known_id_store_record(record, store); });
  // Every outcome other than these two leaves the store as it was loaded and returns nothing.
  switch (loaded.outcome) {
    case crypto::LoadedFile::Outcome::not_readable: return "cannot be read";
    // It decrypts and reads back whole, but it is still not what was stored.
    case crypto::LoadedFile::Outcome::refused:
      return "holds no face-ID store (" + runtime::shown_error(loaded.why) + ")";
    default: return std::nullopt;
  }
}

void load_image_identity_lists(const StoreFiles& files, KnownIdStore& store, bool folder_usable) {
  const std::filesystem::path path = files.cached_img_files_hashs_file_pathname;
  std::error_code error;
  // Anything but a regular file, or a failed check, leaves the lists empty and reports nothing.
  if (!std::filesystem::is_regular_file(path, error)) return;
  IdentityLists lists;
  const crypto::LoadedFile loaded = crypto::load_secure_object_file(
      path, crypto::cAES_CBC_PKCS7(), files.device_IV_bytes, files.cpu_passkey_bytes,
      store.files_not_read,
      [&lists](const runtime::Value& record) { lists = read_identity_lists_record(record); });
  // Both a failed decryption and a refused record land here. Only the wording of the reason
  // differs between them.
  if (!loaded.used()) {
    const std::string why = loaded.outcome == crypto::LoadedFile::Outcome::refused
                                ? runtime::shown_error(loaded.why)
                                : "it does not decrypt or is damaged";
    // Without the lists every ID folder with images is enrolled again; without
    // a usable folder there is none to enrol.
    files.q_info_msg.put("Error: image identity lists " + runtime::shown(path.string()) +
                         " cannot be read (" + why + "); " +
                         (folder_usable ? "every face ID will be enrolled again; " : "") +
                         "the file is kept aside before the first save.");
    return;
  }
  // Read only to know whether it can be: without a usable folder the lists
  // start empty.
  if (!folder_usable) return;
  // A list says its ID folder's pictures are in the store. One for an ID the
  // store does not hold (data.dat unreadable, of another layout, or replaced)
  // would leave that folder unenrolled at every start.
  const std::set<std::string> stored(store.my_known_id_list.begin(), store.my_known_id_list.end());
  // For example, if the store holds {a, b} and the file lists {a, c}, the entry for c is dropped,
  // so c's folder counts as changed.
  std::erase_if(lists, [&stored](const auto& entry) { return !stored.contains(entry.first); });
  store.cached_img_file_hash_list_dict = std::move(lists);
}

// Precondition: m has at least one row and 0 <= r < m.rows. For example, with 3 rows and r = 1,
// row 0 goes to output row 0 and row 2 to output row 1.
cv::Mat without_row(const cv::Mat& m, int r) {
  cv::Mat out(m.rows - 1, m.cols, m.type());
  if (r > 0) m.rowRange(0, r).copyTo(out.rowRange(0, r));
  if (r + 1 < m.rows) m.rowRange(r + 1, m.rows).copyTo(out.rowRange(r, m.rows - 1));
  return out;
}

bool remove_known_id(KnownIdStore& store, const std::string& id_str) {
  const auto it = std::find(store.my_known_id_list.begin(), store.my_known_id_list.end(), id_str);
  if (it == store.my_known_id_list.end()) return false;
  // The same index serves the matrices and the samples, because all of them are kept in ID-list
  // order.
  const int index = static_cast<int>(it - store.my_known_id_list.begin());
  store.my_known_id_list.erase(it);
  for (auto matrix : matrices)
    if (store.*matrix) store.*matrix = without_row(*(store.*matrix), index);
  store.my_known_sample_BGRimage_np_list.erase(store.my_known_sample_BGRimage_np_list.begin() +
                                               index);
  return true;
}

// The secure write's result is negated so that this function returns true only when both files
// were written.
bool save_known_id_store(const StoreFiles& files, KnownIdStore& store) {
  const runtime::Value new_data = known_id_store_record(store);
  const runtime::Value lists = identity_lists_record(store);
  // Written as one: data.dat without its identity lists (or the reverse)
  // would at the next start hide a changed or emptied ID folder for good.
  return !crypto::handle_secure_write_objects_to_files(
      {{new_data, files.g_known_idL_embeddingNP_tuple_file_pathname},
       {lists, files.cached_img_files_hashs_file_pathname}},
      crypto::cAES_CBC_PKCS7(), files.device_IV_bytes, files.cpu_passkey_bytes, files.q_info_msg,
      files.mode_value, store.files_not_read);
}

}  // namespace quorvane::identification
