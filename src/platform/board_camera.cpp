/*
 * Turns the host's camera name into a board-camera backend: no camera, a synthetic pattern, or a
 * file that the file backend plays. The absent backend throws CameraError on every open.
 */
#include "platform/board_camera.h"

#include <filesystem>
#include <string>

#include "platform/file_board_camera.h"
#include "platform/synthetic_board_camera.h"

namespace quorvane::platform {

namespace {

class AbsentBoardCamera : public BoardCameraBackend {
 public:
  std::unique_ptr<BoardCamera> open() override {
    throw CameraError("no camera module is attached to this board");
  }
};

}  // namespace

std::unique_ptr<BoardCameraBackend> absent_board_camera() {
  return std::make_unique<AbsentBoardCamera>();
}

std::unique_ptr<BoardCameraBackend> board_camera_backend_for(std::string_view picam) {
  // Empty and "none" both give the absent backend, so a host that names nothing gets no camera
  // instead of an error at start.
  if (picam.empty() || picam == "none") return absent_board_camera();
  if (picam == "synthetic") return synthetic_board_camera();
  const std::string path(picam);
  std::error_code error;
  // The error_code overload makes is_regular_file return false instead of throwing, so an
  // unreadable path, a directory and a missing file are all reported as not found.
  if (!std::filesystem::is_regular_file(path, error))
    throw std::invalid_argument("board camera file not found: " + path);
  return file_board_camera(path);
}

}  // namespace quorvane::platform
