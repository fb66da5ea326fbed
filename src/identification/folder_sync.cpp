#include "identification/folder_sync.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "enrolment/image_hash.h"
#include "enrolment/image_identity_list.h"
#include "identification/known_id_store.h"
#include "imaging/image_header.h"
#include "imaging/jpeg.h"
#include "quorvane/constants.h"
#include "runtime/shown_text.h"

namespace quorvane::identification {

namespace fs = std::filesystem;
using runtime::has_control_characters;
using runtime::shown;

namespace {

// libjpeg's JPEG_MAX_DIMENSION: an image with a longer side decodes but cannot
// be sent, as every image crosses to the detection worker as JPEG.
constexpr std::int64_t jpeg_max_side = 65'500;

// The face-ID folders hold JPEG, PNG and BMP files only: a file of another
// format is refused before its header is read.
bool starts_as_jpeg_png_or_bmp(std::span<const std::uint8_t> bytes) {
  const auto starts = [bytes](std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
  };
  return starts("\xFF\xD8") || starts("\x89PNG\r\n\x1A\n") || starts("BM");
}

bool shutting_down(const FolderSyncArgs& args) {
  return args.mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT;
}

struct Survey {
  std::vector<ChangedIdFolder> ids;    // every ID folder listed, changed or not
  std::set<std::string> listed_names;  // every sub-folder, refused ones too
  bool complete = true;                // the face-ID folder itself was listed whole
  bool interrupted = false;            // the shutdown came first
};

ChangedIdFolder survey_id(const FolderSyncArgs& args, const std::string& id_str,
                          const fs::path& folder) {
  ChangedIdFolder id{id_str, {}};
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!enrolment::has_image_suffix(name)) continue;
    const std::string path = entry.path().string();
    if (has_control_characters(name)) {
      args.q_info_msg.put("Error: image " + shown(path) +
                          " refused: its name holds control characters.");
      continue;
    }
    try {
      id.images.push_back(
          {path, enrolment::generate_image_hash_from_image_file_pathname(id_str, path)});
    } catch (const std::exception& e) {
      args.q_info_msg.put("Error during reading image " + shown(path) +
                          ".:" + runtime::shown_error(e.what()));
    }
  }
  return id;
}

Survey survey_folder(const FolderSyncArgs& args, const fs::path& root) {
  Survey survey;
  try {
    for (const auto& entry : fs::directory_iterator(root)) {
      if (shutting_down(args)) {
        survey.complete = false;
        survey.interrupted = true;
        return survey;
      }
      std::error_code error;
      if (!entry.is_directory(error)) continue;
      const std::string id_str = entry.path().filename().string();
      survey.listed_names.insert(id_str);
      if (has_control_characters(id_str)) {
        args.q_info_msg.put("Error: face-ID folder " + shown(entry.path().string()) +
                            " refused: its name holds control characters.");
        continue;
      }
      try {
        survey.ids.push_back(survey_id(args, id_str, entry.path()));
      } catch (const std::exception& e) {
        // Neither emptied nor changed: it is left as it is until it can be listed.
        args.q_info_msg.put("Error: face-ID folder " + shown(entry.path().string()) +
                            " cannot be listed: " + runtime::shown_error(e.what()));
      }
    }
  } catch (const std::exception& e) {
    survey.complete = false;
    args.q_info_msg.put("Error: face-ID folder " + shown(root.string()) +
                        " cannot be listed: " + runtime::shown_error(e.what()));
  }
  return survey;
}

void remove_id(const StoreFiles& files, KnownIdStore& store, const std::string& id_str) {
  if (!remove_known_id(store, id_str)) return;
  store.cached_img_file_hash_list_dict.erase(id_str);
  save_known_id_store(files, store);
  files.q_info_msg.put("Id " + shown(id_str) + " removed.");
}

// Checks the next image of the ID folder being counted as it will be sent,
// keeping none of it. After the last one, queues the readable images for
// sending, each with their number, and opens the face ID's enrolment; an ID
// folder none of whose images could be read is dropped without a word more.
void count_next_image(const FolderSyncArgs& args, WorkerState& state) {
  FolderSyncState& sync = state.folder_sync;
  const ChangedIdFolder& id = *sync.counting;
  if (sync.next_to_count < id.images.size()) {
    // Past it before the work, so a failure cannot repeat it in every pass.
    const std::size_t i = sync.next_to_count++;
    const std::string& path = id.images[i].image_file_pathname;
    try {
      decode_face_id_image(path, args.max_face_id_image_pixels);
      sync.readable.push_back(i);
    } catch (const NotColourImage&) {
      args.q_info_msg.put("Error during reading image " + shown(path) + " as it is not 24bits:");
    } catch (const std::exception& e) {
      args.q_info_msg.put("Error during reading image " + shown(path) +
                          ".:" + runtime::shown_error(e.what()));
    }
    if (sync.next_to_count < id.images.size()) return;
  }
  ChangedIdFolder counted = std::move(*sync.counting);
  const std::vector<std::size_t> readable = std::exchange(sync.readable, {});
  sync.counting.reset();
  sync.next_to_count = 0;
  const auto this_id_no_of_images = static_cast<std::int64_t>(readable.size());
  if (this_id_no_of_images == 0) return;
  for (const std::size_t i : readable)
    sync.outgoing.push_back({counted.id_str, this_id_no_of_images, std::move(counted.images[i])});
  args.q_info_msg.put(std::to_string(this_id_no_of_images) + " new images for id " +
                      shown(counted.id_str) + " found.");
  // Opened now, so images that cannot be read again to be sent are counted off,
  // and the wait limit runs from before its first image is sent.
  IdGathering& opened = state.temp_receiving_faceId_to_embeddingData_list_dict[counted.id_str];
  opened.last_arrival = args.clock.now();
  opened.expected = this_id_no_of_images;
}

enum class Change { none, changed, emptied };

Change compare(const std::vector<std::string>* cached, const std::vector<FolderImage>& current) {
  if (!cached || cached->empty()) return current.empty() ? Change::none : Change::changed;
  if (current.empty()) return Change::emptied;
  if (cached->size() != current.size()) return Change::changed;
  std::set<std::string> now;
  for (const FolderImage& image : current) now.insert(image.image_file_hash);
  std::set<std::string> same_hash_list;
  for (const auto& text : *cached)
    if (now.contains(text)) same_hash_list.insert(text);
  return same_hash_list.size() < cached->size() ? Change::changed : Change::none;
}

std::vector<std::uint8_t> read_file(const std::string& path, std::uintmax_t max_size) {
  const std::uintmax_t size = fs::file_size(path);
  if (size > max_size) throw std::runtime_error("the file is too large for an image");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("the file cannot be opened");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("the file cannot be read");
  return bytes;
}

}  // namespace

cv::Mat decode_face_id_image(const std::string& image_file_pathname, std::int64_t max_pixels) {
  // An uncompressed image of the largest allowed size, and room for its headers.
  const auto max_file_size = static_cast<std::uintmax_t>(max_pixels) * 4 + (1u << 20);
  const std::vector<std::uint8_t> bytes = read_file(image_file_pathname, max_file_size);
  const auto size =
      starts_as_jpeg_png_or_bmp(bytes) ? imaging::image_size_from_header(bytes) : std::nullopt;
  if (!size) throw std::runtime_error("not a JPEG, PNG or BMP image");
  if (size->width * size->height > max_pixels)
    throw std::runtime_error(std::to_string(size->width) + " x " + std::to_string(size->height) +
                             " pixels, more than the " + std::to_string(max_pixels) + " allowed");
  if (size->width > jpeg_max_side || size->height > jpeg_max_side)
    throw std::runtime_error(std::to_string(size->width) + " x " + std::to_string(size->height) +
                             " pixels, a side longer than the " + std::to_string(jpeg_max_side) +
                             " a JPEG can hold");
  // A JPEG cut short would decode to the part that was read, with only a warning.
  if (imaging::jpeg_cut_short(bytes))
    throw std::runtime_error("the JPEG data is cut short: no end marker");
  cv::Mat input_image_BGR_uint8 = imaging::decode_image_from_jpeg_np(bytes);
  if (input_image_BGR_uint8.empty()) throw std::runtime_error("the image data cannot be decoded");
  if (input_image_BGR_uint8.channels() < 3) throw NotColourImage("not 24 bits");
  cv::Mat colour;
  if (input_image_BGR_uint8.channels() > 3) {
    std::vector<cv::Mat> planes;
    cv::split(input_image_BGR_uint8, planes);
    planes.resize(3);  // an alpha channel goes
    cv::merge(planes, colour);
  } else {
    colour = input_image_BGR_uint8;
  }
  // The encoder takes 8 bits a channel: deeper images are scaled down to them.
  if (colour.depth() == CV_16U)
    colour.convertTo(colour, CV_8U, 1.0 / 257.0);
  else if (colour.depth() != CV_8U)
    colour.convertTo(colour, CV_8U);
  cv::Mat rgb;
  cv::cvtColor(colour, rgb, cv::COLOR_BGR2RGB);  // the service's images are R, G, B
  return rgb;
}

pipeline::Bytes read_face_id_image(const std::string& image_file_pathname, std::int64_t max_pixels,
                                   int jpeg_quality) {
  return imaging::encode_image_to_jpeg_np(decode_face_id_image(image_file_pathname, max_pixels),
                                          jpeg_quality);
}

void synchronise_face_id_folder(const FolderSyncArgs& args, const StoreFiles& files,
                                WorkerState& state) {
  const fs::path root = *args.faceids_images_root_folder_pathname;
  Survey survey = survey_folder(args, root);
  if (survey.interrupted) return;
  for (ChangedIdFolder& id : survey.ids) {
    if (shutting_down(args)) return;
    const auto cached_it = state.store.cached_img_file_hash_list_dict.find(id.id_str);
    const std::vector<std::string>* cached =
        cached_it == state.store.cached_img_file_hash_list_dict.end() ? nullptr
                                                                      : &cached_it->second;
    switch (compare(cached, id.images)) {
      case Change::none: break;
      case Change::emptied: remove_id(files, state.store, id.id_str); break;
      case Change::changed: state.folder_sync.waiting.push_back(std::move(id)); break;
    }
  }
  if (!survey.complete) return;
  if (survey.listed_names.empty() && !state.store.my_known_id_list.empty()) {
    // Without this, an unmounted volume or a copy not yet made would remove every enrolled ID.
    args.q_info_msg.put("Face-ID folder " + shown(root.string()) + " holds no ID folder; the " +
                        std::to_string(state.store.my_known_id_list.size()) +
                        " stored IDs are kept.");
  } else {
    // An ID folder deleted altogether goes like an emptied one.
    std::vector<std::string> deleted;
    for (const auto& [id_str, lists] : state.store.cached_img_file_hash_list_dict)
      if (!survey.listed_names.contains(id_str)) deleted.push_back(id_str);
    for (const auto& id_str : deleted) remove_id(files, state.store, id_str);
  }
  send_changed_id_folders(args, state);
}

void send_changed_id_folders(const FolderSyncArgs& args, WorkerState& state) {
  FolderSyncState& sync = state.folder_sync;
  auto& gathering = state.temp_receiving_faceId_to_embeddingData_list_dict;
  auto& queue = args.q_RBGimageData_tuple_for_id_generation;
  sync.count_due = false;
  bool counted_one = false;
  while (!shutting_down(args)) {
    // This worker must never wait in a put, as it is the one that takes the
    // images off at the end of the pipeline.
    if (sync.in_flight() >= args.max_enrolment_images_in_flight || !queue.has_room()) return;
    if (sync.outgoing.empty()) {
      if (!sync.counting) {
        if (sync.waiting.empty()) return;
        sync.counting = std::move(sync.waiting.front());
        sync.waiting.pop_front();
      }
      // One image a call: counting a large ID folder at once would hold the
      // packets of the IDs in flight, and verifications, for seconds.
      if (counted_one) {
        sync.count_due = true;
        return;
      }
      counted_one = true;
      count_next_image(args, state);
      continue;
    }
    OutgoingImage next = std::move(sync.outgoing.front());
    sync.outgoing.pop_front();
    const std::string& path = next.image.image_file_pathname;
    pipeline::Bytes jpeg;
    try {
      jpeg = read_face_id_image(path, args.max_face_id_image_pixels,
                                args.g_display_image_compression_percentage);
    } catch (const std::exception& e) {
      // Changed since it was counted: its face ID waits for the others only.
      args.q_info_msg.put("Error during reading image " + shown(path) +
                          ".:" + runtime::shown_error(e.what()));
      if (const auto open = gathering.find(next.id_str); open != gathering.end())
        ++open->second.unsent;
      continue;
    }
    sync.in_flight_per_id[next.id_str].sent.push_back(args.clock.now());
    queue.put({next.id_str, next.id_no_of_images, std::move(jpeg),
               std::move(next.image.image_file_hash), path});
  }
}

void enrolment_image_back(FolderSyncState& sync, const std::string& id_str) {
  const auto it = sync.in_flight_per_id.find(id_str);
  if (it == sync.in_flight_per_id.end()) return;  // a stray packet, or one counted back already
  it->second.sent.pop_front();
  if (it->second.sent.empty()) sync.in_flight_per_id.erase(it);
}

void forget_enrolment_images(FolderSyncState& sync, const std::string& id_str) {
  std::erase_if(sync.outgoing, [&](const OutgoingImage& image) { return image.id_str == id_str; });
}

}  // namespace quorvane::identification
