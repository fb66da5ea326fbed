/*
 * Batch-enrols the ID sub-folders of a face-ID root whose image lists have changed. read_cache
 * loads the encrypted cache of per-ID image identity lists, the root is listed into IdFolder
 * entries, and needs_update compares each folder's list with its cached one. Only changed IDs go
 * through the embedder, inside one open model session, and their lists are then re-read into the
 * cache. Once opened, the session is closed on every exit path, and the cache is written back
 * once, only if an entry changed. An error in one folder is reported to the info queue, and the
 * loop goes on.
 */
#include "enrolment/batch_enrolment.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "crypto/secure_file.h"
#include "enrolment/image_identity_list.h"
#include "runtime/shown_text.h"

namespace quorvane::enrolment {

namespace {

namespace fs = std::filesystem;

using HashList = std::vector<std::string>;

// The cache as stored: an object of ID texts, each with a list of texts.
bool is_cache(const nlohmann::ordered_json& obj) {
  // An empty object counts as a cache; any ID whose value is not an array of strings rejects the
  // whole file.
  if (!obj.is_object()) return false;
  for (const auto& [id, list] : obj.items()) {
    if (!list.is_array()) return false;
    for (const auto& text : list)
      if (!text.is_string()) return false;
  }
  return true;
}

nlohmann::ordered_json read_cache(const BatchEnrolmentArgs& args, crypto::FilesNotRead& not_read) {
  const fs::path file = args.cached_img_files_hashs_file_pathname;
  auto cache = nlohmann::ordered_json::object();
  std::error_code error;
  // A missing file, or one whose kind cannot be checked, gives an empty cache without a message;
  // the error_code keeps the check from throwing.
  if (!fs::is_regular_file(file, error)) return cache;
  const crypto::LoadedFile loaded = crypto::load_secure_object_file(
      file, args.AES_CBC_PKCS7, args.device_IV_bytes, args.password_bytes, not_read,
      [&cache](const nlohmann::ordered_json& obj) {
        // A decoded file of another shape is refused here, and cache stays the empty object.
        if (!is_cache(obj)) throw std::invalid_argument("not an image identity cache");
        cache = obj;
      });
  // Otherwise the first ID would fail on it and end every batch.
  if (!loaded.used())
    args.q_info_msg.put("Image identity cache " + runtime::shown(file.string()) +
                        " could not be read; every ID with images is enrolled again; the file is "
                        "kept aside before it is written.");
  return cache;
}

bool needs_update(const std::optional<HashList>& this_cached_id_hash_list,
                  const std::optional<HashList>& this_new_id_hash_list) {
  // No image files means nothing to enrol, so the ID is skipped silently.
  if (!this_new_id_hash_list) return false;
  if (!this_cached_id_hash_list) return true;
  if (this_cached_id_hash_list->size() != this_new_id_hash_list->size()) return true;
  // When the sizes are equal, the lists match only if the count of distinct new texts found in the
  // cache equals the number of cached entries. [a,b] against [b,a] gives 2 of 2 and no update;
  // cached [a,a] against new [a,b] gives 1 of 2, as does cached [a,b] against new [a,a], and both
  // update.
  const std::set<std::string> cached(this_cached_id_hash_list->begin(),
                                     this_cached_id_hash_list->end());
  std::size_t same_hash_list = 0;
  for (const std::string& text :
       std::set<std::string>(this_new_id_hash_list->begin(), this_new_id_hash_list->end()))
    same_hash_list += cached.count(text);
  return same_hash_list != this_cached_id_hash_list->size();
}

struct IdFolder {
  std::string id;
  std::optional<FolderImages> images;  // nothing when the folder could not be read
};

}  // namespace

std::optional<NewIds> get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(
    const BatchEnrolmentArgs& args) {
  // The model is built from its settings before the cache or any folder is read.
  EnrolmentModel model(args.DEC_g_PROMEF_settings_dict);
  crypto::FilesNotRead not_read;
  nlohmann::ordered_json cached_img_hashs_dict = read_cache(args, not_read);
  bool cached_img_hashs_dict_has_changed = false;
  auto& q_info_msg = args.q_info_msg;
  const std::string& root = args.faceids_images_root_folder_pathname;

  std::vector<IdFolder> ids;
  try {
    // Entries that are not directories, or whose kind cannot be read, are skipped; a folder whose
    // images cannot be listed is kept with no images and passed over later.
    for (const auto& entry : fs::directory_iterator(root)) {
      std::error_code error;
      if (!fs::is_directory(entry.path(), error)) continue;
      const std::string id = entry.path().filename().string();
      IdFolder folder{id, std::nullopt};
      try {
        folder.images = list_folder_images(args.brain_version_str, id, entry.path().string());
      } catch (const fs::filesystem_error& e) {
        q_info_msg.put("Error: the images of ID " + runtime::shown(id) +
                       " cannot be read: " + runtime::shown_error(e.what()));
      }
      ids.push_back(std::move(folder));
    }
  } catch (const fs::filesystem_error& e) {
    q_info_msg.put("Error: the face-ID folder " + runtime::shown(root) +
                   " cannot be listed: " + runtime::shown_error(e.what()));
    // Returns before the model session is opened, so nothing needs closing.
    return std::nullopt;
  }
  // Also reached when the root holds only files.
  if (ids.empty()) {
    q_info_msg.put("No image found in folder " + runtime::shown(root) + ".");
    return std::nullopt;
  }

  NewIds new_ids;
  // From here on, every exit goes through model.close(). The catch-all closes and rethrows, so the
  // cache is not written when the embedder throws.
  model.open(args.open_graph);
  try {
    const ImageEmbedder embed = args.make_embedder(model);
    for (const IdFolder& folder : ids) {
      if (!folder.images) continue;
      const std::string& this_id = folder.id;
      std::optional<HashList> this_cached_id_hash_list;
      if (cached_img_hashs_dict.contains(this_id))
        this_cached_id_hash_list = cached_img_hashs_dict[this_id].get<HashList>();
      if (!needs_update(this_cached_id_hash_list, folder.images->image_hashs_list)) continue;

      std::optional<EnrolmentRecord> record =
          get_best_image_embeddings_and_sample_img_of_an_ID_flexibleInputPnet_not_used(
              folder.images->image_file_pathnames, embed, args.need_to_move_rejected_face_images,
              q_info_msg, args.same_id_minimum_conf_percentage, args.g_model_inter_mean_dict,
              args.g_model_inter_stdev_dict, args.g_model_intra_mean_dict,
              args.g_model_intra_stdev_dict);
      if (!record) {
        // Its cached list stays, so the next call tries it again; the other IDs go on.
        q_info_msg.put("No good images for ID: " + runtime::shown(this_id));
        continue;
      }
      new_ids.emplace_back(this_id, std::move(*record));
      // Listed after the moves, so the images set aside do not count as changes next time.
      const fs::path this_id_folder_file_pathname = fs::path(root) / this_id;
      try {
        const auto latest_image_hashs_list = generate_images_hash_list_from_images_folder(
            args.brain_version_str, this_id, this_id_folder_file_pathname.string());
        // A folder that now lists no images is cached as an empty list.
        cached_img_hashs_dict[this_id] = latest_image_hashs_list.value_or(HashList{});
        cached_img_hashs_dict_has_changed = true;
      } catch (const fs::filesystem_error& e) {
        q_info_msg.put("Error: the images of ID " + runtime::shown(this_id) +
                       " cannot be read: " + runtime::shown_error(e.what()));
      }
    }
  } catch (...) {
    model.close();
    throw;
  }
  model.close();

  // Written once, and only when some enrolled ID's list was refreshed; not_read carries what the
  // read at the start could not use.
  if (cached_img_hashs_dict_has_changed)
    crypto::handle_secure_write_object_to_file(
        cached_img_hashs_dict, args.cached_img_files_hashs_file_pathname, args.AES_CBC_PKCS7,
        args.device_IV_bytes, args.password_bytes, q_info_msg, args.mode_value, not_read);

  // Reached when every ID was up to date or failed; the cache was then not rewritten, since a
  // change is only marked after an enrolment.
  if (new_ids.empty()) {
    q_info_msg.put("No new ids generated.");
    return std::nullopt;
  }
  q_info_msg.put("Number of new ids generated: " + std::to_string(new_ids.size()));
  return new_ids;
}

}  // namespace quorvane::enrolment
