#pragma once

// Secure object files: one object, serialised with a digest of itself and
// encrypted with AES-256-CBC under the device key and the device IV, with no
// header. Only the board that wrote a file can read it back, and only whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "crypto/files_not_read.h"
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

// What load_secure_object_file found at a path.
struct LoadedFile {
  enum class Outcome {
    absent,        // nothing at the path
    used,          // read, and its owner took the object
    not_readable,  // it could not be read, decrypted or deserialised
    refused,       // read, but its owner cannot use the object
  };
  Outcome outcome = Outcome::absent;
  std::string why;  // what the owner said when it refused the object
  bool used() const { return outcome == Outcome::used; }
};

// What an owner does with the object of its file: takes it, or throws when it
// cannot use it (a list where a dictionary belongs, another layout). It should
// change nothing before it throws.
using ObjectUse = std::function<void(const nlohmann::ordered_json&)>;

// Reads a file for its owner and gives its object to `use`. The file is added
// to `not_read` when it cannot be read or `use` refuses its object, unless a
// folder stands in its place: that holds no content of the file, is left
// where it is, and writes fail on it. Never throws but for memory.
LoadedFile load_secure_object_file(const std::filesystem::path& obj_file_pathname,
                                   const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
                                   const Bytes& device_IV_bytes, const Bytes& password_bytes,
                                   FilesNotRead& not_read, const ObjectUse& use);

// Replaces the file with `obj` encrypted under `password_bytes` and
// `device_IV_bytes`, whole or not at all: the old content stays in place
// until the new one is on disk. A file in `not_read` is first kept aside
// (FilesNotRead::keep_aside); while it cannot be, it is left in place and the
// write fails. On any failure puts "Error during writing <path>: <reason>" on
// `q_info_msg`, changes the mode from SYS_MODE_OPERATION_INT to
// SYS_MODE_ERROR_OCCURRED_INT (never from a shutdown) and returns false; the
// file is then as it was, under its own name. Never throws.
bool handle_secure_write_object_to_file(const nlohmann::ordered_json& obj,
                                        const std::filesystem::path& obj_file_pathname,
                                        const cAES_CBC_PKCS7& ref_AES_CBC_PKCS7,
                                        const Bytes& device_IV_bytes, const Bytes& password_bytes,
                                        runtime::Queue<std::string>& q_info_msg,
                                        runtime::ModeCell& mode_value, FilesNotRead& not_read);

// Removes the temporary files that saves of `obj_file_pathname` left beside
// it when the process was killed during them; returns how many. Only for the
// time before anything saves that file again, as at start. Never throws.
std::size_t remove_stale_temporaries(const std::filesystem::path& obj_file_pathname);

// One object and the file it goes to.
struct ObjectFile {
  const nlohmann::ordered_json& obj;
  std::filesystem::path path;
};

// Replaces several files as one. Every new content is first written beside
// its file, so a full disk moves nothing; then the files in `not_read` are
// kept aside, then all are renamed into place. When a file cannot be kept
// aside or a rename fails, the files already replaced get their old content
// back and those already kept aside their own name again (they stay in
// `not_read`, so a later save keeps each once). So either every file holds
// its new object or none does, and none has moved. Reports the failure as
// handle_secure_write_object_to_file does, in one line naming the file that
// failed (a file that cannot be put back adds a line of its own), and returns
// that file's index; nothing on success.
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
