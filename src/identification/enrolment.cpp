#include "identification/enrolment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "analysis/embedding_distance.h"
#include "analysis/face_angle.h"
#include "enrolment/different_person_filter.h"
#include "enrolment/image_moves.h"
#include "identification/folder_sync.h"
#include "identification/known_id_store.h"
#include "imaging/box_crops.h"
#include "imaging/jpeg.h"
#include "runtime/debug.h"
#include "runtime/shown_text.h"

namespace quorvane::identification {

namespace fs = std::filesystem;
using runtime::shown;

namespace {

constexpr int enrolled_embedding_width = 128;

cv::Mat rows_of(const std::vector<pipeline::Embedding>& rows) {
  for (const auto& row : rows)
    if (row.size() != static_cast<std::size_t>(enrolled_embedding_width))
      throw std::invalid_argument("an enrolment embedding is not 128 values wide");
  return analysis::embedding_rows(rows);
}

// The image's one usable face: the last box with all four embeddings, when
// every per-box list has an entry for each box the embeddings name.
struct UsableFace {
  std::optional<std::size_t> box;
  bool several = false;  // more than one box has all four embeddings
};

UsableFace usable_face(const EmbeddingData& record) {
  const std::size_t no_of_bbox = record.this_img_all_bboxes_heavy_fnet_embeddings.size();
  const bool lists_agree =
      record.this_img_all_bboxes_heavy_enet_embeddings.size() == no_of_bbox &&
      record.this_img_all_bboxes_lite_enet_embeddings.size() == no_of_bbox &&
      record.this_img_all_bboxes_lite_fnet_embeddings.size() == no_of_bbox &&
      record.this_img_all_bboxes_large_abs_minXminYmaxXmaxY_conf.size() >= no_of_bbox &&
      record.this_img_all_bboxes_large_abs_landmarks.size() >= no_of_bbox &&
      record.this_img_all_bboxes_mouth_detection_int_list.size() >= no_of_bbox;
  if (!lists_agree) return {};
  int no_of_non_none_embeddings = 0;
  std::optional<std::size_t> non_none_box;
  for (std::size_t box_idx = 0; box_idx < no_of_bbox; ++box_idx) {
    if (record.this_img_all_bboxes_heavy_enet_embeddings[box_idx] &&
        record.this_img_all_bboxes_heavy_fnet_embeddings[box_idx] &&
        record.this_img_all_bboxes_lite_enet_embeddings[box_idx] &&
        record.this_img_all_bboxes_lite_fnet_embeddings[box_idx]) {
      ++no_of_non_none_embeddings;
      non_none_box = box_idx;
    }
  }
  return {non_none_box, no_of_non_none_embeddings > 1};
}

// The sample the image would give if chosen, cut now so that the image
// itself need not be kept until its face ID's last image is back.
cv::Mat sample_of(const EmbeddingData& record, const pipeline::Bytes& large_RBG_img_bytes,
                  const SampleCrop& crop) {
  const std::optional<std::size_t> face = usable_face(record).box;
  if (!face) return {};
  const cv::Mat large_RBG_image_uint8 = imaging::decode_image_from_jpeg_np(large_RBG_img_bytes);
  if (large_RBG_image_uint8.empty() || large_RBG_image_uint8.type() != CV_8UC3) return {};
  return imaging::get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
      large_RBG_image_uint8, record.this_img_all_bboxes_large_abs_minXminYmaxXmaxY_conf[*face],
      crop.id_sample_image_top_margin_ratio, crop.id_sample_image_btm_margin_ratio,
      crop.id_sample_image_leftRight_margin_ratio, crop.id_sample_image_img_dim,
      crop.id_sample_image_img_dim, cv::INTER_AREA);
}

EmbeddingData record_of(const pipeline::EmbeddingPacket& packet, const SampleCrop& crop) {
  const pipeline::DetectionPacket& d = packet.detection;
  EmbeddingData record{packet.heavy_enet_embeddings_for_ver_and_id_image_type_list,
                       packet.heavy_fnet_embeddings_for_ver_and_id_image_type_list,
                       packet.lite_enet_embeddings_for_ver_and_id_image_type_list,
                       packet.lite_fnet_embeddings_for_ver_and_id_image_type_list,
                       {},
                       d.this_image_hash.value_or(""),
                       d.this_image_file_pathname.value_or(""),
                       d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf,
                       d.this_sample_large_abs_landmarks,
                       d.mouth_detection_int_list,
                       d.not_examined.has_value()};
  try {
    record.this_img_sample = sample_of(record, d.this_large_RBG_img_bytes, crop);
  } catch (const std::exception& e) {
    // Otherwise the image, already counted back, would be lost and its face ID
    // given up: it stays, without a sample, like a picture that does not decode.
    runtime::debug_line("identification", "No sample cut from image " +
                                              shown(record.this_img_file_pathname) + ": " +
                                              runtime::shown_error(e.what()));
  }
  return record;
}

// One retained image of the face ID being enrolled: its one usable face.
struct WorkingImage {
  pipeline::Embedding heavy_enet_embedding;
  pipeline::Embedding heavy_fnet_embedding;
  pipeline::Embedding lite_enet_embedding;
  pipeline::Embedding lite_fnet_embedding;
  cv::Mat sample;  // empty when the image did not decode
  std::string image_file_hash;
  std::string image_file_pathname;
  pipeline::BoxRow bbox_large_abs_minXminYmaxXmaxY_conf;
  pipeline::LandmarkRow bbox_large_abs_landmarks;
  int mouth_detection_int = 0;
};

// The retained images in order of arrival; an image leaves only through
// drop_image, so everything of it goes at once.
using WorkingSet = std::vector<WorkingImage>;

void drop_image(WorkingSet& set, std::size_t i) {
  set.erase(set.begin() + static_cast<std::ptrdiff_t>(i));
}

// The N x 128 matrix of one embedding of every retained image, row i for image i.
cv::Mat working_matrix(const WorkingSet& set, pipeline::Embedding WorkingImage::*embedding) {
  std::vector<pipeline::Embedding> rows;
  rows.reserve(set.size());
  for (const WorkingImage& image : set) rows.push_back(image.*embedding);
  return rows_of(rows);
}

// One entry per image whose packet carries exactly one face with all four
// embeddings; the other images are reported and left out.
WorkingSet build_working_set(runtime::Queue<std::string>& q_info_msg,
                             const std::vector<EmbeddingData>& this_id_embeddingData_list) {
  WorkingSet set;
  for (const EmbeddingData& record : this_id_embeddingData_list) {
    const UsableFace face = usable_face(record);
    if (face.several)
      std::cout << "Bbox data for face id image cannot be more than one." << std::endl;
    const std::optional<std::size_t> non_none_box = face.box;
    if (!non_none_box) {
      q_info_msg.put("No face detected in image " + shown(record.this_img_file_pathname) + ".");
      continue;
    }
    const std::size_t b = *non_none_box;
    set.push_back({*record.this_img_all_bboxes_heavy_enet_embeddings[b],
                   *record.this_img_all_bboxes_heavy_fnet_embeddings[b],
                   *record.this_img_all_bboxes_lite_enet_embeddings[b],
                   *record.this_img_all_bboxes_lite_fnet_embeddings[b], record.this_img_sample,
                   record.this_img_file_hash, record.this_img_file_pathname,
                   record.this_img_all_bboxes_large_abs_minXminYmaxXmaxY_conf[b],
                   record.this_img_all_bboxes_large_abs_landmarks[b],
                   record.this_img_all_bboxes_mouth_detection_int_list[b]});
  }
  // Refused before any image is judged: a row of another width cannot be stored.
  for (const WorkingImage& image : set)
    for (const auto* row : {&image.heavy_enet_embedding, &image.heavy_fnet_embedding,
                            &image.lite_enet_embedding, &image.lite_fnet_embedding})
      if (row->size() != static_cast<std::size_t>(enrolled_embedding_width))
        throw std::invalid_argument("an enrolment embedding is not 128 values wide");
  return set;
}

void drop_covered_mouths(runtime::Queue<std::string>& q_info_msg, WorkingSet& set) {
  for (std::size_t i = set.size(); i-- > 0;) {
    if (set[i].mouth_detection_int != 0) continue;
    const std::string path = set[i].image_file_pathname;
    drop_image(set, i);
    q_info_msg.put("Face partially covered in image " + shown(path) + ".");
  }
}

void apply_pose_limits(runtime::Queue<std::string>& q_info_msg, const PoseLimits& limits,
                       WorkingSet& set, const std::string& this_ref_id_str) {
  for (std::size_t i = set.size(); i-- > 0;) {
    const auto failure = pose_failure(set[i].bbox_large_abs_minXminYmaxXmaxY_conf,
                                      set[i].bbox_large_abs_landmarks, limits);
    if (!failure) continue;
    const std::string path = set[i].image_file_pathname;
    runtime::debug_line("identification", "ID:" + shown(this_ref_id_str) + " Image:" +
                                              shown(fs::path(path).filename().string()) +
                                              " rejected for " + *failure);
    drop_image(set, i);
    q_info_msg.put("Face not facing front or tilted in image " + shown(path) + ".");
  }
}

// The stored face ID's full-face row, when the face ID is in the store.
struct StoredRow {
  int index = -1;
  std::vector<double> heavy_fnet_embedding;
};

std::optional<StoredRow> stored_row_of(const KnownIdStore& store, const std::string& id_str) {
  const auto& ids = store.my_known_id_list;
  const auto it = std::find(ids.begin(), ids.end(), id_str);
  if (it == ids.end()) return std::nullopt;
  const int index = static_cast<int>(it - ids.begin());
  return StoredRow{index, analysis::embedding_row(*store.my_known_heavy_fnet_embeddingNP, index)};
}

// Drops the images the different-person filter does not keep, against each
// other and the stored row, and returns their paths, the last image first.
// `same_id_min_conf_percent` is the identification threshold of the moment.
std::vector<std::string> drop_different_persons(const StatisticsDicts& statistics,
                                                const std::optional<StoredRow>& stored,
                                                double same_id_min_conf_percent, WorkingSet& set) {
  const int current_no_of_working_embedding_sets = static_cast<int>(set.size());
  std::vector<int> initial_ori_image_index_list(current_no_of_working_embedding_sets);
  for (int i = 0; i < current_no_of_working_embedding_sets; ++i)
    initial_ori_image_index_list[i] = i;
  const enrolment::KeptImages kept = enrolment::filter_different_person(
      statistics.DEC_g_model_inter_mean_dict, statistics.DEC_g_model_inter_stdev_dict,
      statistics.DEC_g_model_intra_mean_dict, statistics.DEC_g_model_intra_stdev_dict,
      stored.has_value(), stored ? stored->heavy_fnet_embedding : std::vector<double>{},
      initial_ori_image_index_list, working_matrix(set, &WorkingImage::heavy_enet_embedding),
      working_matrix(set, &WorkingImage::heavy_fnet_embedding),
      working_matrix(set, &WorkingImage::lite_enet_embedding),
      working_matrix(set, &WorkingImage::lite_fnet_embedding), same_id_min_conf_percent);
  const std::vector<int>& filtered_ori_image_index_list = kept.index_list;

  std::vector<std::string> dropped;
  for (int img_ori_idx = current_no_of_working_embedding_sets - 1; img_ori_idx >= 0;
       --img_ori_idx) {
    if (std::find(filtered_ori_image_index_list.begin(), filtered_ori_image_index_list.end(),
                  img_ori_idx) != filtered_ori_image_index_list.end())
      continue;
    const auto i = static_cast<std::size_t>(img_ori_idx);
    dropped.push_back(set[i].image_file_pathname);
    drop_image(set, i);
  }
  return dropped;
}

// What the good images give the store: the chosen image's rows and sample.
struct Selection {
  pipeline::Embedding selected_heavy_enet_embedding;
  pipeline::Embedding selected_heavy_fnet_embedding;
  pipeline::Embedding selected_lite_enet_embedding;
  pipeline::Embedding selected_lite_fnet_embedding;
  cv::Mat sample_image_BGR_YXC_uint8;
};

// Chooses among the good images the one closest to all others.
std::optional<Selection> select_sample(const EnrolmentArgs& args, const WorkingSet& set,
                                       const std::string& this_ref_id_str) {
  const int no_of_good_embeddings = static_cast<int>(set.size());
  args.q_info_msg.put(std::to_string(no_of_good_embeddings) + " good images for id " +
                      shown(this_ref_id_str) + " identified.");
  if (no_of_good_embeddings <= 0) return std::nullopt;

  std::size_t selected_image_index = 0;
  if (no_of_good_embeddings > 1) {
    const cv::Mat distance_matrix =
        analysis::cosine_distances(working_matrix(set, &WorkingImage::heavy_fnet_embedding));
    cv::Mat sum_distance;
    cv::reduce(distance_matrix, sum_distance, 1, cv::REDUCE_SUM, CV_64F);
    for (int i = 1; i < sum_distance.rows; ++i)
      if (sum_distance.at<double>(i) <
          sum_distance.at<double>(static_cast<int>(selected_image_index)))
        selected_image_index = static_cast<std::size_t>(i);
  }

  const WorkingImage& selected = set.at(selected_image_index);
  if (selected.sample.empty()) {
    // The good images stay where they are; the face ID is tried again at the next start.
    args.q_info_msg.put("Error: the image chosen for id " + shown(this_ref_id_str) +
                        " cannot be decoded; nothing is stored for it.");
    return std::nullopt;
  }
  Selection selection;
  selection.sample_image_BGR_YXC_uint8 = selected.sample;
  selection.selected_heavy_enet_embedding = selected.heavy_enet_embedding;
  selection.selected_heavy_fnet_embedding = selected.heavy_fnet_embedding;
  selection.selected_lite_enet_embedding = selected.lite_enet_embedding;
  selection.selected_lite_fnet_embedding = selected.lite_fnet_embedding;
  return selection;
}

cv::Mat one_row(const pipeline::Embedding& row) {
  return cv::Mat(1, static_cast<int>(row.size()), CV_64F, const_cast<double*>(row.data())).clone();
}

// A stored face ID's row is replaced in place; a new one is added at the end.
void store_enrolled_id(const StoreFiles& files, KnownIdStore& store,
                       const std::optional<StoredRow>& stored, const Selection& selection,
                       const WorkingSet& set, const std::string& this_ref_id_str) {
  const pipeline::Embedding* rows[] = {
      &selection.selected_heavy_enet_embedding, &selection.selected_heavy_fnet_embedding,
      &selection.selected_lite_enet_embedding, &selection.selected_lite_fnet_embedding};
  std::optional<cv::Mat>* matrices[] = {
      &store.my_known_heavy_enet_embeddingNP, &store.my_known_heavy_fnet_embeddingNP,
      &store.my_known_lite_enet_embeddingNP, &store.my_known_lite_fnet_embeddingNP};
  if (stored) {
    for (int m = 0; m < 4; ++m) one_row(*rows[m]).copyTo((*matrices[m])->row(stored->index));
    store.my_known_sample_BGRimage_np_list[stored->index] = selection.sample_image_BGR_YXC_uint8;
  } else {
    store.my_known_id_list.push_back(this_ref_id_str);
    store.my_known_sample_BGRimage_np_list.push_back(selection.sample_image_BGR_YXC_uint8);
    for (int m = 0; m < 4; ++m) {
      if (!*matrices[m]) *matrices[m] = cv::Mat(0, enrolled_embedding_width, CV_64F);
      (*matrices[m])->push_back(one_row(*rows[m]));
    }
  }
  std::vector<std::string>& hashes = store.cached_img_file_hash_list_dict[this_ref_id_str];
  hashes.clear();
  for (const WorkingImage& image : set) hashes.push_back(image.image_file_hash);
  // Reported only when both files hold the new data.
  if (save_known_id_store(files, store))
    files.q_info_msg.put("New data for id " + shown(this_ref_id_str) + " saved.");
}

fs::path normal(const fs::path& p) {
  fs::path n = fs::absolute(p).lexically_normal();
  if (!n.has_filename() && n.has_parent_path()) n = n.parent_path();
  return n;
}

// Moves into "rejected" every image of `this_id_embeddingData_list` that
// `kept` does not hold: `kept` is what is left of those images after the
// caller's judging, each image on its own or, when all were examined, the
// vote among them too.
void move_images_not_kept(const EnrolmentArgs& args,
                          const std::vector<EmbeddingData>& this_id_embeddingData_list,
                          const WorkingSet& kept) {
  if (!args.need_to_move_rejected_face_images) return;
  std::optional<fs::path> root;
  if (args.faceids_images_root_folder_pathname &&
      !args.faceids_images_root_folder_pathname->empty())
    root = normal(*args.faceids_images_root_folder_pathname);
  for (const EmbeddingData& this_image_embeddingData : this_id_embeddingData_list) {
    const std::string& path = this_image_embeddingData.this_img_file_pathname;
    if (std::any_of(kept.begin(), kept.end(), [&path](const WorkingImage& image) {
          return image.image_file_pathname == path;
        }))
      continue;
    // Only an image lying directly in an ID folder of the face-ID folder is
    // moved: a packet's path must not move files anywhere else.
    const fs::path image = path.empty() ? fs::path() : normal(path);
    if (!root || path.empty() || image.parent_path().parent_path() != *root ||
        image.parent_path() == *root) {
      args.q_info_msg.put("Error: rejected image " + shown(path) +
                          " not moved: it does not lie in an ID folder of the face-ID folder.");
      continue;
    }
    const enrolment::ImageMove move = enrolment::move_image_into_subfolder(path, "rejected");
    if (move.moved)
      args.q_info_msg.put("Removed rejected image " + shown(path) + ".");
    else
      args.q_info_msg.put("Error: rejected image " + shown(path) +
                          " not moved: " + shown(move.error));
  }
}

// What an ID line says of a face ID with images that could not be examined.
constexpr const char* waits_for_them =
    "; it waits for them: they are tried again at each start until they can be examined or are "
    "taken out of its folder.";

// The images of the face ID that each keep one usable face, a free mouth and
// a pose within the limits; the others are reported, to be moved.
WorkingSet judge_each_image(const EnrolmentArgs& args, const std::vector<EmbeddingData>& records,
                            const std::string& this_ref_id_str) {
  WorkingSet set = build_working_set(args.q_info_msg, records);
  drop_covered_mouths(args.q_info_msg, set);
  apply_pose_limits(args.q_info_msg, args.pose_limits, set, this_ref_id_str);
  return set;
}

// The images that could not be examined stay in the ID folder and out of the
// identity list, so the next start finds the folder changed and sends them
// again. A face ID's entry in the store changes only at a start where all its
// images were examined, and until then no image is judged against the others:
// a vote over part of the set could keep another person, who would then be
// admitted under the ID and, at the next start, have the owner's images moved
// as of a different person. So a new face ID is not stored, and a stored one
// is left whole, which also keeps it from losing its good images or being
// replaced with a worse one. An image of a new face ID judged on its own (no
// usable face, a covered mouth, its pose) is moved as always.
void enrol_face_id(const EnrolmentArgs& args, const StoreFiles& files, WorkerState& state,
                   const std::string& this_ref_id_str, std::vector<EmbeddingData> records) {
  runtime::debug_line("identification",
                      "Start processing face data for id " + shown(this_ref_id_str) + " received.");
  const std::size_t received = records.size();
  const auto unexamined =
      std::erase_if(records, [](const EmbeddingData& record) { return record.not_examined; });
  const std::vector<EmbeddingData>& examined = records;
  const std::optional<StoredRow> stored = stored_row_of(state.store, this_ref_id_str);
  const std::string id = shown(this_ref_id_str);
  if (unexamined > 0 && stored) {
    args.q_info_msg.put("Id " + id + " kept as it is: " + std::to_string(unexamined) +
                        " of its images could not be examined" + waits_for_them);
    return;
  }
  if (unexamined > 0) {
    const std::string how_many =
        examined.empty() ? "none of its " + std::to_string(unexamined) + " images could be examined"
                         : std::to_string(unexamined) + " of its " + std::to_string(received) +
                               " images could not be examined";
    args.q_info_msg.put("Id " + id + " not enrolled: " + how_many + waits_for_them);
    move_images_not_kept(args, examined, judge_each_image(args, examined, this_ref_id_str));
    return;
  }
  WorkingSet set = judge_each_image(args, examined, this_ref_id_str);
  if (!set.empty()) {
    for (const std::string& path :
         drop_different_persons(args.statistics, stored, state.current_detect_conf_percent, set))
      args.q_info_msg.put("Face of different person detected in image " + shown(path) + ".");
    if (auto selection = select_sample(args, set, this_ref_id_str))
      store_enrolled_id(files, state.store, stored, *selection, set, this_ref_id_str);
  }
  move_images_not_kept(args, examined, set);
}

}  // namespace

std::optional<std::string> pose_failure(const pipeline::BoxRow& box,
                                        const pipeline::LandmarkRow& landmarks,
                                        const PoseLimits& limits) {
  const double min_x = box[0], min_y = box[1], max_x = box[2], max_y = box[3];
  const double left_eye_x = landmarks[0], left_eye_y = landmarks[5];
  const double right_eye_x = landmarks[1], right_eye_y = landmarks[6];
  const double nose_x = landmarks[2], nose_y = landmarks[7];
  const double this_bb_center_y = (min_y + max_y) / 2.0;
  const double this_bb_width = max_x - min_x;
  const double this_bb_height = max_y - min_y;
  const double eyes_delta_y = right_eye_y - left_eye_y;
  const double eyes_delta_x = right_eye_x - left_eye_x;
  const double safe_eyes_delta_x = eyes_delta_x > 1.0 ? eyes_delta_x : 1.0;
  const double eyes_tilt_rad = std::atan(eyes_delta_y / safe_eyes_delta_x);
  // A box without height has no nose position: it counts as looking up.
  const double UD_percentage = this_bb_height > 0.0
                                   ? (this_bb_center_y - nose_y) * (100.0 / this_bb_height)
                                   : std::numeric_limits<double>::infinity();
  const double Tilt_deg = eyes_tilt_rad * 180.0 / std::numbers::pi;
  const double bbox_face_angle =
      analysis::get_face_angle(this_bb_width, nose_x - min_x, max_x - nose_x);
  auto text = [](const char* what, double value) {
    std::ostringstream out;
    out << what << value;
    return out.str();
  };
  if (UD_percentage > limits.max_up_percent_for_registration)
    return text("up UD_percentage: ", UD_percentage);
  if (UD_percentage < limits.max_down_percent_for_registration)
    return text("down UD_percentage: ", UD_percentage);
  if (std::abs(bbox_face_angle) > limits.max_LR_angle_for_registration)
    return text("bbox_face_angle: ", bbox_face_angle);
  if (std::abs(Tilt_deg) > limits.max_tilt_deg_for_registration)
    return text("Tilt_deg: ", Tilt_deg);
  return std::nullopt;
}

namespace {

// Every image is back but for those that could not be read again to be sent.
bool all_back(const IdGathering& gathering) {
  return static_cast<std::int64_t>(gathering.embeddingData_list.size()) + gathering.unsent ==
         gathering.expected;
}

// Once the last face ID's enrolment has ended, the memory its images' samples
// and packets took goes back to the system: glibc would otherwise keep the
// freed memory for the process for the rest of its life.
void give_back_memory_if_enrolment_over(const WorkerState& state) {
  const FolderSyncState& sync = state.folder_sync;
  if (!state.temp_receiving_faceId_to_embeddingData_list_dict.empty() || !sync.waiting.empty() ||
      sync.counting || !sync.outgoing.empty())
    return;
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void enrol_gathered(const EnrolmentArgs& args, const StoreFiles& files, WorkerState& state,
                    const std::string& this_ref_id_str) {
  auto& map = state.temp_receiving_faceId_to_embeddingData_list_dict;
  {
    // The records leave the map before the work, so a failure cannot leave them behind.
    std::vector<EmbeddingData> this_id_embeddingData_list =
        std::move(map.at(this_ref_id_str).embeddingData_list);
    map.erase(this_ref_id_str);
    enrol_face_id(args, files, state, this_ref_id_str, std::move(this_id_embeddingData_list));
  }  // the records are freed here, before the memory is given back
  give_back_memory_if_enrolment_over(state);
}

}  // namespace

void take_id_creation_packet(const EnrolmentArgs& args, const StoreFiles& files, WorkerState& state,
                             const pipeline::EmbeddingPacket& packet) {
  const pipeline::DetectionPacket& d = packet.detection;
  if (!d.this_ref_id_str || !d.this_id_no_of_images)
    throw std::invalid_argument("an ID-creation packet without its face ID or image count");
  const std::string& this_ref_id_str = *d.this_ref_id_str;
  const std::int64_t this_id_no_of_images = *d.this_id_no_of_images;
  IdGathering& gathering = state.temp_receiving_faceId_to_embeddingData_list_dict[this_ref_id_str];
  gathering.embeddingData_list.push_back(record_of(packet, args.sample_crop));
  gathering.last_arrival = args.clock.now();
  gathering.expected = this_id_no_of_images;
  const auto this_id_no_of_embeddings_received =
      static_cast<std::int64_t>(gathering.embeddingData_list.size());
  runtime::debug_line("identification", std::to_string(this_id_no_of_embeddings_received) + "/" +
                                            std::to_string(this_id_no_of_images) + " data for id " +
                                            shown(this_ref_id_str) + " received.");
  if (!all_back(gathering)) return;
  enrol_gathered(args, files, state, this_ref_id_str);
}

void finish_complete_enrolments(const EnrolmentArgs& args, const StoreFiles& files,
                                WorkerState& state) {
  std::vector<std::string> complete;
  for (const auto& [id_str, gathering] : state.temp_receiving_faceId_to_embeddingData_list_dict)
    if (gathering.expected > 0 && all_back(gathering)) complete.push_back(id_str);
  for (const auto& id_str : complete) enrol_gathered(args, files, state, id_str);
}

namespace {

// An image that never comes back (a worker that ended with it) holds its face
// ID, which is not given up while it is on its way: this is the only word of it.
void tell_late_images(const EnrolmentArgs& args, FolderSyncState& sync,
                      runtime::Clock::time_point now) {
  for (auto& [id_str, images] : sync.in_flight_per_id) {
    if (images.late_told || now - images.sent.front() <= args.enrolment_image_wait_limit) continue;
    images.late_told = true;
    const auto late = std::count_if(images.sent.begin(), images.sent.end(), [&](auto sent) {
      return now - sent > args.enrolment_image_wait_limit;
    });
    const auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(args.enrolment_image_wait_limit);
    args.q_info_msg.put("Error: enrolment of id " + shown(id_str) + " still waits for " +
                        std::to_string(late) + " of its images, sent more than " +
                        std::to_string(limit.count()) + " s ago.");
  }
}

}  // namespace

void give_up_stalled_enrolments(const EnrolmentArgs& args, WorkerState& state) {
  const auto now = args.clock.now();
  tell_late_images(args, state.folder_sync, now);
  auto& map = state.temp_receiving_faceId_to_embeddingData_list_dict;
  bool given_up = false;
  for (auto it = map.begin(); it != map.end();) {
    // The worker's own count, not one queue's contents: an image still waiting
    // for detection or inside a worker would otherwise see its face ID given up.
    if (now - it->second.last_arrival <= args.enrolment_image_wait_limit ||
        state.folder_sync.in_flight(it->first) > 0) {
      ++it;
      continue;
    }
    args.q_info_msg.put("Error: enrolment of id " + shown(it->first) + " given up: only " +
                        std::to_string(it->second.embeddingData_list.size()) +
                        " of its images came back.");
    forget_enrolment_images(state.folder_sync, it->first);
    it = map.erase(it);
    given_up = true;
  }
  if (given_up) give_back_memory_if_enrolment_over(state);
}

}  // namespace quorvane::identification
