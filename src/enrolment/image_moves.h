#pragma once

// Moving an enrolment image aside: into a named sub-folder of the folder that
// holds it ("rejected" for the identification worker's enrolment,
// "failed_to_detect_proper_face_images" and "different_person" for the batch
// enrolment), so that the folder's next listing no longer sees it.

#include <string>

namespace quorvane::enrolment {

struct ImageMove {
  bool moved = false;
  // Where the image lies after the move (or would have lain).
  std::string target_file_pathname;
  // Why the image was not moved; empty when it was.
  std::string error;
};

// Splits the path at its last '/'; a path without one moves into the
// sub-folder of the current working folder. The sub-folder, with any missing
// folders above it, is created when nothing exists at its path; something
// there that is not a folder is refused. A plain rename then moves the file
// (never a copy), replacing a file of the same name in the sub-folder; a
// folder of that name there makes the rename fail. Never throws for a file-system fault:
// the caller decides whether to report it and go on.
ImageMove move_image_into_subfolder(const std::string& image_file_pathname,
                                    const std::string& subfolder_name);

}  // namespace quorvane::enrolment
