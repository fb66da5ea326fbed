#pragma once

// The named constants every worker shares, readable by the host. Their values
// are fixed for the life of the library.

#include <array>
#include <string_view>

#include "quorvane/export.h"

namespace quorvane {

// Image types: the tag every image and packet carries through the pipeline.
inline constexpr int eImageType_MONO = 1;
inline constexpr int eImageType_STEREO = 2;
inline constexpr int eImageType_VER = 3;
inline constexpr int eImageType_VER_W_IMG_REQ = 4;
inline constexpr int eImageType_REMOTE_ID = 5;
inline constexpr int eImageType_LOCAL_ID = 6;

// The three kinds of image the types name.
constexpr bool is_camera_image(int imgType) {
  return imgType == eImageType_MONO || imgType == eImageType_STEREO;
}
constexpr bool is_verification_image(int imgType) {
  return imgType == eImageType_VER || imgType == eImageType_VER_W_IMG_REQ;
}
constexpr bool is_id_creation_image(int imgType) {
  return imgType == eImageType_REMOTE_ID || imgType == eImageType_LOCAL_ID;
}

// Build switches.
inline constexpr std::string_view debug_image_file_pathname = "debug.jpg";
inline constexpr bool IS_USE_DEBUG_IMAGE_FOR_PICAM = false;
inline constexpr bool IS_DEBUG = false;
inline constexpr bool IS_BYPASS_EF_NET = false;
inline constexpr bool USE_SMART_F = true;

// Limits.
inline constexpr int MAX_INTEGER = 2147483647;
inline constexpr int SOCKET_READ_TIMEOUT_IN_SECONDS = 5;

// Remote-instruction protocol: request types, receive outcomes, return codes.
inline constexpr int COM_RECEIVED_ZERO_BYTE = 3030;
inline constexpr int COM_REQUEST_PING = 3031;
inline constexpr int COM_REQUEST_VIDEO_STREAM = 3033;
inline constexpr int COM_REQUEST_SETTINGS_UPLOAD = 3035;
inline constexpr int COM_REQUEST_SETTINGS_DOWNLOAD = 3037;
inline constexpr int COM_REQUEST_TEST = 3039;
inline constexpr int COM_REQUEST_PROGRAM_UPLOAD = 3041;
inline constexpr int COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD = 3042;
inline constexpr int COM_REQUEST_LOGS = 3043;
inline constexpr int COM_REQUEST_NEW_FACES_DOWNLOAD = 3044;
inline constexpr int COM_RETURN_NO_DATA = 3060;
inline constexpr int COM_RETURN_NO_NEW_DATA = 3061;
inline constexpr int COM_RETURN_NO_ERR = 3063;
inline constexpr int COM_RETURN_ERR_READ_SOCKET = 3065;
inline constexpr int COM_RETURN_ERR_WRITE_SOCKET = 3067;
inline constexpr int COM_RETURN_ERR_INCORRECT_PASSKEY = 3069;
inline constexpr int COM_RETURN_ERR_INCORRECT_DATA_FORMAT = 3071;
inline constexpr int COM_RETURN_ERR_INCORRECT_KEY_VALUE = 3073;
inline constexpr int COM_RETURN_ERR_SAVING_FAILED = 3075;
inline constexpr int COM_REQUEST_GLOBALID = 3085;

// System modes: the values of the shared mode cell.
inline constexpr int SYS_MODE_OPERATION_INT = 1;
inline constexpr int SYS_MODE_SHUTTING_DOWN_INT = 2;
inline constexpr int SYS_MODE_ERROR_OCCURRED_INT = 3;

// Idle waits of the worker loops, in seconds.
inline constexpr double LOGGING_SLEEP_TIME = 0.001;
inline constexpr double GENERAL_SLEEP_TIME = 0.0001;
inline constexpr double PRO_SLEEP_TIME = 0.001;
inline constexpr double F_SLEEP_TIME = 0.001;
inline constexpr double PICAM_SLEEP_TIME = 0.1;
inline constexpr int PICAM_SLEEP_TIME_AFTER_SETUP_S = 1;

// Pi-camera resolutions, (width, height) in pixels.
struct Resolution {
  int width;
  int height;
  friend constexpr bool operator==(const Resolution&, const Resolution&) = default;
};
inline constexpr std::array<Resolution, 6> PICAM_RES_LIST = {
    {{224, 240}, {320, 320}, {384, 288}, {416, 256}, {448, 240}, {640, 480}}};
inline constexpr Resolution REQUIRED_PICAM_RES = PICAM_RES_LIST[5];

// Face labels.
inline constexpr std::string_view SPECIAL_KEY_FOR_NOFACE = "NOFACE";
inline constexpr std::string_view SPECIAL_KEY_FOR_ANY = "ANY";
inline constexpr std::string_view SPECIAL_KEY_FOR_REGISTERED = "REGISTERED";
inline constexpr std::string_view SPECIAL_KEY_FOR_UNREGISTERED = "UNREGISTERED";
inline constexpr std::string_view SPECIAL_KEY_FOR_FAILED_DIMENSION = "FAILEDDIM";

// Stored texts of the camera set-up setting and of the stereo camera types.
inline constexpr std::string_view CAM_SETUP_MONO_PICAM = "MONO_PICAM";
inline constexpr std::string_view CAM_SETUP_MONO_USB = "MONO_USB";
inline constexpr std::string_view CAM_SETUP_STEREO_USB_PICAM = "STEREO_USB+PICAM";
inline constexpr std::string_view CAM_SETUP_NOCAM = "NOCAM";
inline constexpr std::string_view CAM_TYPE_USB = "USB";
inline constexpr std::string_view CAM_TYPE_PICAM = "PICAM";

// The embedding unscrambling matrix: every raw embedding row r becomes r * M.
using DecodeKey = std::array<std::array<double, 128>, 128>;
QV_API extern const DecodeKey EMBBEDING_DECODE_KEY;

}  // namespace quorvane
