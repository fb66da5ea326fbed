#pragma once

// Secure object files: one object, serialised with a digest of itself and
// encrypted with AES-256-CBC under the device key and the device IV, with no
// header. Only the board that wrote a file can read it back, and only whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "crypto/tagged_array.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::crypto {

// Start of every serialised object, before its CBOR. A foreign or wrongly
// keyed file whose padding happens to pass is still refused by it.
inline constexpr std::array<std::uint8_t, 4> OBJECT_MAGIC = {'Q', 'V', 'O', 'B'};
// Magic, version, CBOR: the UDP copy, and the files written before they
// carried a digest.
inline constexpr std::uint8_t OBJECT_FORMAT_VERSION = 1;
// Magic, version, the SHA-256 of the CBOR, CBOR: the files. CBC without a
// check turns a flipped bit into one garbled block, which CBOR inside an
// array would take as data; the digest refuses it.
inline constexpr std::uint8_t DIGESTED_OBJECT_FORMAT_VERSION = 2;
inline constexpr std::size_t OBJECT_DIGEST_SIZE = 32;

// Arrays and objects a stored object may nest; deeper files are refused as
// unreadable. What the service stores nests a few levels.
inline constexpr std::size_t MAX_OBJECT_NESTING = 64;

// Magic, OBJECT_FORMAT_VERSION, then the object as CBOR (insertion order of
// objects kept; numeric arrays as tagged arrays, see tagged_array.h).
Bytes pickle_obj_to_bytes(const nlohmann::ordered_json& obj);

// The same with DIGESTED_OBJECT_FORMAT_VERSION and the digest before the CBOR.
Bytes pickle_obj_to_digested_bytes(const nlohmann::ordered_json& obj);

// The inverse of both; integers come back signed where they fit. Throws
// std::invalid_argument for a wrong magic or version, a digest that does not
// match or a nesting deeper than MAX_OBJECT_NESTING, and nlohmann's
// parse_error for CBOR that does not decode.
nlohmann::ordered_json unpickle_bytes_to_obj(const Bytes& obj_bytes);

// The secure object files an owner found at load but did not read: they do
// not decrypt, fail their digest, or hold what the owner cannot use. Each may
// be the user's only copy of what it held, so a write keeps it aside before
// it replaces it, and while it cannot be kept, leaves it in place and fails.
// Each owner keeps one for the files it reads and writes.
class FilesNotRead {
 public:
  void add(const std::filesystem::path& path) { paths_.insert(path); }
  bool contains(const std::filesystem::path& path) const { return paths_.contains(path); }
  // Keeps `path` aside with keep_file_aside when it is one of them, and then
  // forgets it: a save that fails after this makes no second copy. Throws,
  // and keeps it listed, when it cannot be kept.
  void keep_aside(const std::filesystem::path& path);

 private:
  std::set<std::filesystem::path> paths_;
};

// The object of a file that its owner loads, once it found something at the
// path; nothing, with the path added to `not_read` unless it is a folder,
// when it cannot be read, decrypted or deserialised. Never throws but for
// memory.
std::optional<nlohmann::ordered_json> load_secure_object_file(
    const std::filesystem::path& obj_file_pathname, const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
    const Bytes& device_IV_bytes, const Bytes& password_bytes, FilesNotRead& not_read);

// Replaces the file with `obj` encrypted under `password_bytes` and
// `device_IV_bytes`, whole or not at all: the old content stays in place
// until the new one is on disk. A file in `not_read` is first kept aside
// (FilesNotRead::keep_aside). On any failure puts "Error during writing
// <path>: <reason>" on `q_info_msg`, changes the mode from
// SYS_MODE_OPERATION_INT to SYS_MODE_ERROR_OCCURRED_INT (never from a
// shutdown) and returns false. Never throws.
bool handle_secure_write_object_to_file(const nlohmann::ordered_json& obj,
                                        const std::filesystem::path& obj_file_pathname,
                                        const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
                                        const Bytes& device_IV_bytes, const Bytes& password_bytes,
                                        runtime::Queue<std::string>& q_info_msg,
                                        runtime::ModeCell& mode_value, FilesNotRead& not_read);

// Renames `path` to the first free "<name>.unreadable[.N]", never over a file
// kept there earlier, and returns the new path. Throws std::system_error or
// std::runtime_error when it cannot.
std::filesystem::path keep_file_aside(const std::filesystem::path& path);

// Removes the temporary files that saves of `obj_file_pathname` left beside
// it when the process was killed during them; returns how many. Only for the
// time before anything saves that file again, as at start. Never throws.
std::size_t remove_stale_temporaries(const std::filesystem::path& obj_file_pathname);

// One object and the file it goes to.
struct ObjectFile {
  const nlohmann::ordered_json& obj;
  std::filesystem::path path;
};

// Replaces several files as one: every new content is written beside its file
// first, the files in `not_read` are kept aside, then all are renamed into
// place; when a rename fails, the files already replaced get their old
// content back. So either every file holds its new object or none does.
// Reports a failure as handle_secure_write_object_to_file does and returns
// the index of the file that failed; nothing on success.
std::optional<std::size_t> handle_secure_write_objects_to_files(
    const std::vector<ObjectFile>& files, const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
    const Bytes& device_IV_bytes, const Bytes& password_bytes,
    runtime::Queue<std::string>& q_info_msg, runtime::ModeCell& mode_value, FilesNotRead& not_read);

// The object of the file, or nothing when it cannot be read, decrypted or
// deserialised, its digest included. Reports nothing and never throws.
std::optional<nlohmann::ordered_json> handle_secure_read_object_from_file(
    const std::filesystem::path& obj_file_pathname, const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
    const Bytes& device_IV_bytes, const Bytes& password_bytes);

}  // namespace quorvane::crypto
