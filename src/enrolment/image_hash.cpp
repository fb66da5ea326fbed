/*
 * Builds an image identity text from an ID text, a file's base name and the file's status-change
 * time, read with stat.
 */
#include "enrolment/image_hash.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace quorvane::enrolment {

std::string time_text(double seconds) {
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // to_chars in fixed format gives the shortest text that reads back exactly. A whole number such
  // as 12 comes out as "12", and the suffix turns it into "12.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string generate_image_hash_from_image_file_pathname(const std::string& id_str,
                                                         const std::string& image_file_pathname) {
  const auto slash = image_file_pathname.rfind('/');
  const std::string this_filename =
      slash == std::string::npos ? image_file_pathname : image_file_pathname.substr(slash + 1);
  struct stat status {};
  if (::stat(image_file_pathname.c_str(), &status) != 0)
    throw std::filesystem::filesystem_error("cannot read the status of the image file",
                                            image_file_pathname,
                                            std::error_code(errno, std::generic_category()));
  // Seconds and nanoseconds join into one double. For the ID "7", the file "/a/x.jpg" and a ctime
  // of 12.25, the result is "7x.jpg12.25".
  const double change_time = static_cast<double>(status.st_ctim.tv_sec) +
                             static_cast<double>(status.st_ctim.tv_nsec) * 1e-9;
  return id_str + this_filename + time_text(change_time);
}

}  // namespace quorvane::enrolment
