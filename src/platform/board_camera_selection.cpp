/*
 * Picks the board camera from the host's name and pairs it with the information line that says
 * which one was chosen. Only "", "auto" and "board" consult libcamera's listing through `modules`;
 * every other name returns before the listing is taken.
 */
#include "platform/board_camera_selection.h"

namespace quorvane::platform {

BoardCameraSelection select_board_camera(std::string_view picam, CameraModules& modules) {
  const std::string chosen = " (chosen by the host)";
  if (picam == "none") return {absent_board_camera(), "Board camera: none" + chosen + "."};
  if (picam == "synthetic")
    return {board_camera_backend_for(picam), "Board camera: a synthetic pattern" + chosen + "."};
  const bool forced = picam == "board";
  // Any other non-empty name is taken as a file path, and board_camera_backend_for throws when no
  // such file exists.
  if (!forced && !picam.empty() && picam != "auto")
    return {board_camera_backend_for(picam),
            "Board camera: the file " + std::string(picam) + chosen + "."};

  const CameraListing listing = modules.list();
  // Trouble is added only as "; " plus its text, so empty trouble leaves nothing between the
  // listing words and the closing bracket.
  const std::string why = listing.trouble.empty() ? "" : "; " + listing.trouble;
  if (!listing.cameras.empty())
    return {modules.backend(), "Board camera: the camera module " + listing.cameras.front() +
                                   " through libcamera" + (forced ? chosen : "") + "."};
  // A forced choice with no listed camera still returns the libcamera backend, so the later open
  // fails with its own reason.
  if (forced)
    return {modules.backend(),
            "Error: Board camera: libcamera lists no camera" + why + ", though the host chose it."};
  return {absent_board_camera(), "Board camera: none (libcamera lists no camera" + why + ")."};
}

}  // namespace quorvane::platform
