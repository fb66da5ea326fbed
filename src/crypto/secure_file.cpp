#include "crypto/secure_file.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>  // rename
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/settings_store.h"
#include "runtime/shown_text.h"
#include "runtime/unique_fd.h"

namespace quorvane::crypto {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes `fd` now and throws when close itself fails: a file's last write may
// fail only there.
void close_checked(runtime::UniqueFd& fd, const fs::path& path) {
  if (fd.close() != 0) throw_errno("closing " + path.string());
}

// A file being created: removed when it goes unless kept.
class PendingFile {
 public:
  PendingFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  PendingFile(PendingFile&& other) noexcept
      : fd_(std::move(other.fd_)),
        path_(std::move(other.path_)),
        kept_(std::exchange(other.kept_, true)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  runtime::UniqueFd& fd() { return fd_; }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  runtime::UniqueFd fd_;
  fs::path path_;
  bool kept_ = false;
};

void write_all(int fd, const Bytes& data, const fs::path& path) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("writing " + path.string());
    }
    written += static_cast<std::size_t>(n);
  }
}

// Writes, flushes to disk and closes; the file is removed unless this succeeds.
void write_durably(PendingFile& file, const Bytes& data) {
  const int fd = file.fd().get();
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) throw_errno("protecting " + file.path().string());
  write_all(fd, data, file.path());
  if (::fsync(fd) != 0) throw_errno("flushing " + file.path().string());
  close_checked(file.fd(), file.path());
}

Bytes read_file_bytes(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_errno("opening " + path.string());
  runtime::UniqueFd file(fd);
  Bytes data;
  std::uint8_t chunk[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("reading " + path.string());
    }
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  close_checked(file, path);
  return data;
}

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_errno("opening folder " + folder.string());
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // EINVAL: a file system that cannot sync folders; the rename stands anyway.
  if (result != 0 && error != EINVAL)
    throw std::system_error(error, std::generic_category(), "flushing folder " + folder.string());
}

// The name of a temporary file beside `path` without its six random characters.
std::string temporary_prefix(const fs::path& path) {
  return "." + path.filename().string() + ".tmp-";
}

// A new content written and flushed beside its file, not yet in its place.
PendingFile staged_file(const fs::path& path, const Bytes& content) {
  const fs::path folder = folder_of(path);
  std::string pattern = (folder / (temporary_prefix(path) + "XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw_errno("creating a temporary file in " + folder.string());
  PendingFile temporary(fd, pattern);
  write_durably(temporary, content);
  return temporary;
}

void put_in_place(PendingFile& temporary, const fs::path& path) {
  if (::rename(temporary.path().c_str(), path.c_str()) != 0)
    throw_errno("renaming " + temporary.path().string());
  temporary.keep();
  sync_folder(folder_of(path));
}

// Replaces the file whole: a temporary file beside it, flushed, renamed over
// it, and the folder flushed. A crash leaves the old or the new content,
// never a mixture.
void replace_file(const fs::path& path, const Bytes& content) {
  PendingFile temporary = staged_file(path, content);
  put_in_place(temporary, path);
}

using Digest = std::array<std::uint8_t, OBJECT_DIGEST_SIZE>;

Digest digest_of(const std::uint8_t* begin, const std::uint8_t* end) {
  Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(begin, static_cast<std::size_t>(end - begin), digest.data(), &size, EVP_sha256(),
                 nullptr) != 1 ||
      size != digest.size())
    throw std::runtime_error("the SHA-256 digest failed");
  return digest;
}

// Builds the object as from_cbor does, but refuses a nesting deeper than
// MAX_OBJECT_NESTING before the reader descends into it: the reader recurses
// once per level, and a file of nested one-element arrays overflowed the stack.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json> {
 public:
  using json_sax_dom_parser::json_sax_dom_parser;
  bool start_object(std::size_t n) { return enter() && json_sax_dom_parser::start_object(n); }
  bool start_array(std::size_t n) { return enter() && json_sax_dom_parser::start_array(n); }
  bool end_object() { return leave() && json_sax_dom_parser::end_object(); }
  bool end_array() { return leave() && json_sax_dom_parser::end_array(); }
  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    too_deep_ = ++depth_ > MAX_OBJECT_NESTING;
    return !too_deep_;
  }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Bytes pickle_obj_to_bytes(const nlohmann::ordered_json& obj) {
  Bytes obj_bytes(OBJECT_MAGIC.begin(), OBJECT_MAGIC.end());
  obj_bytes.push_back(OBJECT_FORMAT_VERSION);
  nlohmann::ordered_json::to_cbor(obj, obj_bytes);
  return obj_bytes;
}

Bytes pickle_obj_to_digested_bytes(const nlohmann::ordered_json& obj) {
  Bytes obj_bytes(OBJECT_MAGIC.begin(), OBJECT_MAGIC.end());
  obj_bytes.push_back(DIGESTED_OBJECT_FORMAT_VERSION);
  const std::size_t digest_at = obj_bytes.size();
  obj_bytes.resize(digest_at + OBJECT_DIGEST_SIZE);
  nlohmann::ordered_json::to_cbor(obj, obj_bytes);
  const Digest digest = digest_of(obj_bytes.data() + digest_at + OBJECT_DIGEST_SIZE,
                                  obj_bytes.data() + obj_bytes.size());
  std::copy(digest.begin(), digest.end(), obj_bytes.begin() + digest_at);
  return obj_bytes;
}

nlohmann::ordered_json unpickle_bytes_to_obj(const Bytes& obj_bytes) {
  std::size_t header = OBJECT_MAGIC.size() + 1;
  if (obj_bytes.size() < header ||
      !std::equal(OBJECT_MAGIC.begin(), OBJECT_MAGIC.end(), obj_bytes.begin()))
    throw std::invalid_argument("not a serialised object");
  const std::uint8_t version = obj_bytes[OBJECT_MAGIC.size()];
  if (version == DIGESTED_OBJECT_FORMAT_VERSION) {
    if (obj_bytes.size() < header + OBJECT_DIGEST_SIZE)
      throw std::invalid_argument("serialised object cut short");
    const auto stored = obj_bytes.begin() + static_cast<std::ptrdiff_t>(header);
    header += OBJECT_DIGEST_SIZE;
    const Digest digest = digest_of(obj_bytes.data() + header, obj_bytes.data() + obj_bytes.size());
    if (!std::equal(digest.begin(), digest.end(), stored))
      throw std::invalid_argument("serialised object does not match its digest");
  } else if (version != OBJECT_FORMAT_VERSION) {
    throw std::invalid_argument("unknown serialised object version " + std::to_string(version));
  }
  nlohmann::ordered_json obj;
  DepthLimitedBuilder builder(obj);
  const bool read = nlohmann::ordered_json::sax_parse(
      obj_bytes.begin() + static_cast<std::ptrdiff_t>(header), obj_bytes.end(), &builder,
      nlohmann::json::input_format_t::cbor);
  if (builder.too_deep()) throw std::invalid_argument("serialised object nested too deep");
  if (!read) throw std::invalid_argument("serialised object does not decode");
  return runtime::normalized(std::move(obj));
}

LoadedFile load_secure_object_file(const fs::path& obj_file_pathname,
                                   const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
                                   const Bytes& device_IV_bytes, const Bytes& password_bytes,
                                   FilesNotRead& not_read, const ObjectUse& use) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(obj_file_pathname, error))) return {};
  LoadedFile loaded{LoadedFile::Outcome::used, {}};
  if (const auto obj = handle_secure_read_object_from_file(obj_file_pathname, ref_AES_CBC_PKCS7,
                                                           device_IV_bytes, password_bytes)) {
    try {
      use(*obj);
      return loaded;
    } catch (const std::exception& refusal) {
      loaded = {LoadedFile::Outcome::refused, refusal.what()};
    } catch (...) {
      loaded = {LoadedFile::Outcome::refused, "unknown error"};
    }
  } else {
    loaded.outcome = LoadedFile::Outcome::not_readable;
  }
  // A folder in the file's place holds no content of the file: it is left
  // where it is, and writes fail on it.
  if (!fs::is_directory(obj_file_pathname, error)) not_read.add(obj_file_pathname);
  return loaded;
}

namespace {

void report_write_failure(const fs::path& path, const std::string& failure,
                          runtime::Queue<std::string>& q_info_msg, runtime::ModeCell& mode_value) {
  try {
    q_info_msg.put("Error during writing " + runtime::shown(path.string()) + ": " +
                   runtime::shown_error(failure));
  } catch (...) {
  }
  // Only from normal operation: a shutdown that has begun must still complete.
  runtime::change_mode(mode_value, SYS_MODE_OPERATION_INT, SYS_MODE_ERROR_OCCURRED_INT);
}

}  // namespace

bool handle_secure_write_object_to_file(const nlohmann::ordered_json& obj,
                                        const fs::path& obj_file_pathname,
                                        const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
                                        const Bytes& device_IV_bytes, const Bytes& password_bytes,
                                        runtime::Queue<std::string>& q_info_msg,
                                        runtime::ModeCell& mode_value, FilesNotRead& not_read) {
  return !handle_secure_write_objects_to_files({{obj, obj_file_pathname}}, ref_AES_CBC_PKCS7,
                                               device_IV_bytes, password_bytes, q_info_msg,
                                               mode_value, not_read);
}

namespace {

// What a save that failed had done, to undo it.
struct SaveSteps {
  explicit SaveSteps(std::size_t files) : kept(files), previous(files) {}
  // Where each file was kept aside.
  std::vector<std::optional<fs::path>> kept;
  // The old content of each file but the last that was not kept aside;
  // nothing for one that did not exist.
  std::vector<std::optional<Bytes>> previous;
  // How many files, from the first, hold their new content.
  std::size_t placed = 0;
};

// Gives every file of a failed save its old content and its own name back.
// A file kept aside goes back over what the save put in its place, and
// otherwise never over anything: whatever else stands at its name stays, and
// the file stays where it was kept.
void undo_save(const std::vector<ObjectFile>& files, const SaveSteps& steps,
               runtime::Queue<std::string>& q_info_msg, runtime::ModeCell& mode_value) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& path = files[i].path;
    try {
      if (steps.kept[i]) {
        const fs::path& aside = *steps.kept[i];
        try {
          if (i < steps.placed)
            fs::rename(aside, path);
          else if (!rename_without_replacing(aside, path))
            throw std::runtime_error("another file now stands at its name");
        } catch (const std::exception& error) {
          throw std::runtime_error("it was kept aside as " + aside.string() +
                                   " and cannot be put back (" + error.what() + ")");
        }
      } else if (i < steps.placed && i + 1 < files.size()) {
        if (steps.previous[i])
          replace_file(path, *steps.previous[i]);
        else
          fs::remove(path);
      }
    } catch (const std::exception& error) {
      report_write_failure(path, error.what(), q_info_msg, mode_value);
    }
  }
}

}  // namespace

std::optional<std::size_t> handle_secure_write_objects_to_files(
    const std::vector<ObjectFile>& files, const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
    const Bytes& device_IV_bytes, const Bytes& password_bytes,
    runtime::Queue<std::string>& q_info_msg, runtime::ModeCell& mode_value,
    FilesNotRead& not_read) {
  std::size_t at = 0;
  std::string failure;
  SaveSteps steps(files.size());
  try {
    std::vector<PendingFile> staged;
    for (; at < files.size(); ++at)
      staged.push_back(staged_file(
          files[at].path, ref_AES_CBC_PKCS7.encode(pickle_obj_to_digested_bytes(files[at].obj),
                                                   password_bytes, device_IV_bytes)));
    // Only once every new content is on disk: a full disk moves nothing aside.
    for (at = 0; at < files.size(); ++at) steps.kept[at] = not_read.keep_aside(files[at].path);
    for (at = 0; at < files.size(); ++at) {
      const fs::path& path = files[at].path;
      // Only a later file's failure puts a file back; the last has none after it.
      if (at + 1 < files.size() && !steps.kept[at] && fs::is_regular_file(path))
        steps.previous[at] = read_file_bytes(path);
      if (::rename(staged[at].path().c_str(), path.c_str()) != 0)
        throw_errno("renaming " + staged[at].path().string());
      staged[at].keep();
      steps.placed = at + 1;
      sync_folder(folder_of(path));
    }
    for (const ObjectFile& file : files) not_read.forget(file.path);
    return std::nullopt;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  report_write_failure(files[at].path, failure, q_info_msg, mode_value);
  undo_save(files, steps, q_info_msg, mode_value);
  return at;
}

std::optional<nlohmann::ordered_json> handle_secure_read_object_from_file(
    const fs::path& obj_file_pathname, const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
    const Bytes& device_IV_bytes, const Bytes& password_bytes) {
  const char* stage = "Obj filestream read error:";
  try {
    const Bytes enc_obj_bytes = read_file_bytes(obj_file_pathname);
    stage = "Decoding error:";
    const Bytes plain_obj_bytes =
        ref_AES_CBC_PKCS7.decode(enc_obj_bytes, password_bytes, device_IV_bytes);
    stage = "Unpickling error:";
    return unpickle_bytes_to_obj(plain_obj_bytes);
  } catch (const std::exception& error) {
    runtime::debug_line("crypto", std::string(stage) + " " + runtime::shown_error(error.what()));
  } catch (...) {
    runtime::debug_line("crypto", stage);
  }
  return std::nullopt;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& obj_file_pathname) {
  const std::string prefix = temporary_prefix(obj_file_pathname);
  std::size_t removed = 0;
  try {
    for (const auto& entry : fs::directory_iterator(folder_of(obj_file_pathname))) {
      const std::string name = entry.path().filename().string();
      // Only the names mkostemp gives: the prefix and exactly six characters.
      if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      std::error_code error;
      if (fs::remove(entry.path(), error)) ++removed;
    }
  } catch (const std::exception& error) {
    runtime::debug_line("crypto",
                        "removing stale temporary files: " + runtime::shown_error(error.what()));
  }
  return removed;
}

}  // namespace quorvane::crypto
