#pragma once

// The image identity text of an enrolment image file: the ID text, the file's
// base name and its status-change time (ctime), joined with no separator, so
// that the text changes when the file is rewritten, replaced or renamed.

#include <string>

namespace quorvane::enrolment {

// Queries the file's status once (following symbolic links) and never opens
// it. Throws std::filesystem::filesystem_error when the status cannot be read.
std::string generate_image_hash_from_image_file_pathname(const std::string& id_str,
                                                         const std::string& image_file_pathname);

// Seconds as the shortest decimal text that reads back to the same double,
// without an exponent and with at least one digit after the point.
std::string time_text(double seconds);

}  // namespace quorvane::enrolment
