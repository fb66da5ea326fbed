#include "identification/folder_sync.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <set>
#include <span>
#include <string_view>
#include <system_error>

#include "enrolment/image_hash.h"
#include "enrolment/image_identity_list.h"
#include "identification/known_id_store.h"
#include "imaging/image_header.h"
#include "imaging/jpeg.h"
#include "quorvane/constants.h"

namespace quorvane::identification {

namespace fs = std::filesystem;

namespace {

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
      args.q_info_msg.put("Error during reading image " + shown(path) + ".:" + e.what());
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
                            " cannot be listed: " + e.what());
      }
    }
  } catch (const std::exception& e) {
    survey.complete = false;
    args.q_info_msg.put("Error: face-ID folder " + shown(root.string()) +
                        " cannot be listed: " + e.what());
  }
  return survey;
}

void remove_id(const StoreFiles& files, KnownIdStore& store, const std::string& id_str) {
  if (!remove_known_id(store, id_str)) return;
  store.cached_img_file_hash_list_dict.erase(id_str);
  save_known_id_store(files, store);
  files.q_info_msg.put("Id " + shown(id_str) + " removed.");
}

// Reads and encodes every image of the ID folder, then hands them all to
// `outgoing`, each with the number read. Returns that number: 0 when no image
// could be read or the shutdown came first, and then nothing is handed over.
std::int64_t send_id_images(const FolderSyncArgs& args, const ChangedIdFolder& id,
                            std::deque<pipeline::EnrolmentImage>& outgoing) {
  struct OutPacket {
    pipeline::Bytes jpeg;
    std::string hash;
    std::string path;
  };
  std::vector<OutPacket> this_id_out_packet_list;
  for (const FolderImage& image : id.images) {
    if (shutting_down(args)) return 0;
    const std::string& path = image.image_file_pathname;
    try {
      this_id_out_packet_list.push_back(
          {read_face_id_image(path, args.max_face_id_image_pixels,
                              args.g_display_image_compression_percentage),
           image.image_file_hash, path});
    } catch (const NotColourImage&) {
      args.q_info_msg.put("Error during reading image " + shown(path) + " as it is not 24bits:");
    } catch (const std::exception& e) {
      args.q_info_msg.put("Error during reading image " + shown(path) + ".:" + e.what());
    }
  }
  const auto this_id_no_of_images = static_cast<std::int64_t>(this_id_out_packet_list.size());
  if (this_id_no_of_images == 0) return 0;
  for (auto& out : this_id_out_packet_list)
    outgoing.push_back({id.id_str, this_id_no_of_images, std::move(out.jpeg), std::move(out.hash),
                        std::move(out.path)});
  args.q_info_msg.put(std::to_string(this_id_no_of_images) + " new images for id " +
                      shown(id.id_str) + " found.");
  return this_id_no_of_images;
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

bool has_control_characters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string shown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

pipeline::Bytes read_face_id_image(const std::string& image_file_pathname, std::int64_t max_pixels,
                                   int jpeg_quality) {
  // An uncompressed image of the largest allowed size, and room for its headers.
  const auto max_file_size = static_cast<std::uintmax_t>(max_pixels) * 4 + (1u << 20);
  const std::vector<std::uint8_t> bytes = read_file(image_file_pathname, max_file_size);
  const auto size =
      starts_as_jpeg_png_or_bmp(bytes) ? imaging::image_size_from_header(bytes) : std::nullopt;
  if (!size) throw std::runtime_error("not a JPEG, PNG or BMP image");
  if (size->width * size->height > max_pixels)
    throw std::runtime_error(std::to_string(size->width) + " x " + std::to_string(size->height) +
                             " pixels, more than the " + std::to_string(max_pixels) + " allowed");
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
  return imaging::encode_image_to_jpeg_np(rgb, jpeg_quality);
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
  const auto feed = [&] {
    while (!sync.outgoing.empty() &&
           static_cast<std::int64_t>(args.q_RBGimageData_tuple_for_id_generation.size()) <
               args.max_enrolment_images_in_flight) {
      args.q_RBGimageData_tuple_for_id_generation.put(std::move(sync.outgoing.front()));
      sync.outgoing.pop_front();
    }
  };
  feed();
  if (sync.waiting.empty()) return;
  auto& gathering = state.temp_receiving_faceId_to_embeddingData_list_dict;
  // An ID whose gathering has ended was enrolled or given up: its images are through.
  std::erase_if(sync.sent, [&](const auto& entry) { return !gathering.contains(entry.first); });
  std::int64_t in_flight = 0;
  for (const auto& [id_str, images] : sync.sent) in_flight += images;
  // Images of a given-up ID may still wait for a detection worker that has
  // ended: the queue is counted too, or each give-up would add a batch to it.
  auto queued = static_cast<std::int64_t>(args.q_RBGimageData_tuple_for_id_generation.size() +
                                          sync.outgoing.size());
  while (!sync.waiting.empty() && !shutting_down(args)) {
    const auto images = static_cast<std::int64_t>(sync.waiting.front().images.size());
    const std::int64_t busy = std::max(in_flight, queued);
    if (busy > 0 && busy + images > args.max_enrolment_images_in_flight) return;
    // Off the list before the work, so a failure cannot repeat it in every pass.
    const ChangedIdFolder id = std::move(sync.waiting.front());
    sync.waiting.pop_front();
    const std::int64_t sent = send_id_images(args, id, sync.outgoing);
    if (sent == 0) continue;
    sync.sent[id.id_str] = sent;
    // Open from now, so an ID none of whose images come back is given up like
    // one whose images stop coming, and the next ID folders are not held up for ever.
    gathering[id.id_str].last_arrival = args.clock.now();
    in_flight += sent;
    queued += sent;
    feed();
  }
}

}  // namespace quorvane::identification
