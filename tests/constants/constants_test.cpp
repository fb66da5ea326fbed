/*
 * Pins each shared constant to a literal value or a type, so that any edit to one shows up as a
 * failing test. Most tests compare through small tables that carry a label, so a failure names the
 * constant that changed. The embedding decode matrix is checked two ways: for a structural
 * property, and against exact stored values. Either check alone would let some changes through.
 */
#include "quorvane/constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string_view>

namespace quorvane {
namespace {

// Pairs a constant's name with its actual and expected values, so that a mismatch prints which
// constant failed.
struct IntConstant {
  const char* name;
  int value;
  int expected;
};

TEST(Constants, IntegerValues) {
  const IntConstant table[] = {
      {"eImageType_MONO", eImageType_MONO, 1},
      {"eImageType_STEREO", eImageType_STEREO, 2},
      {"eImageType_VER", eImageType_VER, 3},
      {"eImageType_VER_W_IMG_REQ", eImageType_VER_W_IMG_REQ, 4},
      {"eImageType_REMOTE_ID", eImageType_REMOTE_ID, 5},
      {"eImageType_LOCAL_ID", eImageType_LOCAL_ID, 6},
      {"MAX_INTEGER", MAX_INTEGER, 2147483647},
      {"SOCKET_READ_TIMEOUT_IN_SECONDS", SOCKET_READ_TIMEOUT_IN_SECONDS, 5},
      {"COM_RECEIVED_ZERO_BYTE", COM_RECEIVED_ZERO_BYTE, 3030},
      {"COM_REQUEST_PING", COM_REQUEST_PING, 3031},
      {"COM_REQUEST_VIDEO_STREAM", COM_REQUEST_VIDEO_STREAM, 3033},
      {"COM_REQUEST_SETTINGS_UPLOAD", COM_REQUEST_SETTINGS_UPLOAD, 3035},
      {"COM_REQUEST_SETTINGS_DOWNLOAD", COM_REQUEST_SETTINGS_DOWNLOAD, 3037},
      {"COM_REQUEST_TEST", COM_REQUEST_TEST, 3039},
      {"COM_REQUEST_PROGRAM_UPLOAD", COM_REQUEST_PROGRAM_UPLOAD, 3041},
      {"COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD", COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD, 3042},
      {"COM_REQUEST_LOGS", COM_REQUEST_LOGS, 3043},
      {"COM_REQUEST_NEW_FACES_DOWNLOAD", COM_REQUEST_NEW_FACES_DOWNLOAD, 3044},
      {"COM_RETURN_NO_DATA", COM_RETURN_NO_DATA, 3060},
      {"COM_RETURN_NO_NEW_DATA", COM_RETURN_NO_NEW_DATA, 3061},
      {"COM_RETURN_NO_ERR", COM_RETURN_NO_ERR, 3063},
      {"COM_RETURN_ERR_READ_SOCKET", COM_RETURN_ERR_READ_SOCKET, 3065},
      {"COM_RETURN_ERR_WRITE_SOCKET", COM_RETURN_ERR_WRITE_SOCKET, 3067},
      {"COM_RETURN_ERR_INCORRECT_PASSKEY", COM_RETURN_ERR_INCORRECT_PASSKEY, 3069},
      {"COM_RETURN_ERR_INCORRECT_DATA_FORMAT", COM_RETURN_ERR_INCORRECT_DATA_FORMAT, 3071},
      {"COM_RETURN_ERR_INCORRECT_KEY_VALUE", COM_RETURN_ERR_INCORRECT_KEY_VALUE, 3073},
      {"COM_RETURN_ERR_SAVING_FAILED", COM_RETURN_ERR_SAVING_FAILED, 3075},
      {"COM_REQUEST_GLOBALID", COM_REQUEST_GLOBALID, 3085},
      {"SYS_MODE_OPERATION_INT", SYS_MODE_OPERATION_INT, 1},
      {"SYS_MODE_SHUTTING_DOWN_INT", SYS_MODE_SHUTTING_DOWN_INT, 2},
      {"SYS_MODE_ERROR_OCCURRED_INT", SYS_MODE_ERROR_OCCURRED_INT, 3},
      {"PICAM_SLEEP_TIME_AFTER_SETUP_S", PICAM_SLEEP_TIME_AFTER_SETUP_S, 1},
  };
  // The name is streamed into the failure message, and every row is still checked after one of
  // them fails.
  for (const auto& c : table) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(Constants, KindsAreKeptApart) {
  // The integer waits and limits stay integers; the idle waits are floating-point.
  static_assert(std::is_same_v<decltype(PICAM_SLEEP_TIME_AFTER_SETUP_S), const int>);
  // A static_assert fails the build rather than the run if a constant changes type.
  static_assert(std::is_same_v<decltype(SOCKET_READ_TIMEOUT_IN_SECONDS), const int>);
  static_assert(std::is_same_v<decltype(GENERAL_SLEEP_TIME), const double>);
  static_assert(std::is_same_v<decltype(IS_DEBUG), const bool>);
  // EXPECT_EQ on doubles is exact, so each constant must be the same double that the literal here
  // parses to.
  EXPECT_EQ(LOGGING_SLEEP_TIME, 0.001);
  EXPECT_EQ(GENERAL_SLEEP_TIME, 0.0001);
  EXPECT_EQ(PRO_SLEEP_TIME, 0.001);
  EXPECT_EQ(F_SLEEP_TIME, 0.001);
  EXPECT_EQ(PICAM_SLEEP_TIME, 0.1);
}

TEST(Constants, SwitchesAsShipped) {
  EXPECT_FALSE(IS_DEBUG);
  EXPECT_FALSE(IS_BYPASS_EF_NET);
  EXPECT_FALSE(IS_USE_DEBUG_IMAGE_FOR_PICAM);
  EXPECT_TRUE(USE_SMART_F);
  EXPECT_EQ(debug_image_file_pathname, "debug.jpg");
}

TEST(Constants, Texts) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {SPECIAL_KEY_FOR_NOFACE, "NOFACE"},
      {SPECIAL_KEY_FOR_ANY, "ANY"},
      {SPECIAL_KEY_FOR_REGISTERED, "REGISTERED"},
      {SPECIAL_KEY_FOR_UNREGISTERED, "UNREGISTERED"},
      {SPECIAL_KEY_FOR_FAILED_DIMENSION, "FAILEDDIM"},
      {CAM_SETUP_MONO_PICAM, "MONO_PICAM"},
      {CAM_SETUP_MONO_USB, "MONO_USB"},
      {CAM_SETUP_STEREO_USB_PICAM, "STEREO_USB+PICAM"},
      {CAM_SETUP_NOCAM, "NOCAM"},
      {CAM_TYPE_USB, "USB"},
      {CAM_TYPE_PICAM, "PICAM"},
  };
  for (const auto& [value, expected] : table) EXPECT_EQ(value, expected);
}

TEST(Constants, PicamResolutions) {
  const Resolution expected[] = {{224, 240}, {320, 320}, {384, 288},
                                 {416, 256}, {448, 240}, {640, 480}};
  // The size is checked first so that the indexed loop cannot read past a shorter list.
  ASSERT_EQ(PICAM_RES_LIST.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(PICAM_RES_LIST[i], expected[i]) << i;
  // REQUIRED_PICAM_RES must equal the last entry, which the expected table gives as {640, 480}.
  EXPECT_EQ(REQUIRED_PICAM_RES, PICAM_RES_LIST.back());
}

TEST(Constants, ProtocolCodesAreDistinct) {
  const int codes[] = {COM_RECEIVED_ZERO_BYTE,
                       COM_REQUEST_PING,
                       COM_REQUEST_VIDEO_STREAM,
                       COM_REQUEST_SETTINGS_UPLOAD,
                       COM_REQUEST_SETTINGS_DOWNLOAD,
                       COM_REQUEST_TEST,
                       COM_REQUEST_PROGRAM_UPLOAD,
                       COM_REQUEST_FACE_PLUS_SETTINGS_UPLOAD,
                       COM_REQUEST_LOGS,
                       COM_REQUEST_NEW_FACES_DOWNLOAD,
                       COM_RETURN_NO_DATA,
                       COM_RETURN_NO_NEW_DATA,
                       COM_RETURN_NO_ERR,
                       COM_RETURN_ERR_READ_SOCKET,
                       COM_RETURN_ERR_WRITE_SOCKET,
                       COM_RETURN_ERR_INCORRECT_PASSKEY,
                       COM_RETURN_ERR_INCORRECT_DATA_FORMAT,
                       COM_RETURN_ERR_INCORRECT_KEY_VALUE,
                       COM_RETURN_ERR_SAVING_FAILED,
                       COM_REQUEST_GLOBALID};
  // Twenty codes go into a set, and a size of 20 means no two share a value. If two codes were
  // both 3060, for example, the set would shrink to 19.
  EXPECT_EQ(std::set<int>(std::begin(codes), std::end(codes)).size(), 20u);
}

TEST(DecodeKey, IsOrthogonal) {
  const auto& m = EMBBEDING_DECODE_KEY;
  // worst holds the largest deviation of any entry of the matrix-times-transpose product from the
  // identity.
  double worst = 0;
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 128; ++k) {
      double dot = 0;
      // dot is the product of rows i and k. It must be 1 when i equals k and 0 otherwise, which
      // makes the rows orthonormal and makes the transpose the inverse.
      for (int j = 0; j < 128; ++j) dot += m[i][j] * m[k][j];
      worst = std::max(worst, std::abs(dot - (i == k ? 1.0 : 0.0)));
    }
  // Each dot product sums 128 terms, and a bound of 1e-12 leaves room only for rounding error.
  EXPECT_LT(worst, 1e-12);
}

TEST(DecodeKey, ValuesNeverChange) {
  // Stored embeddings were made with these exact values; a regenerated or
  // transposed matrix must fail here.
  const auto& m = EMBBEDING_DECODE_KEY;
  EXPECT_EQ(m[0][0], 0x1.10cbbaaacd4d6p-3);
  EXPECT_EQ(m[0][1], 0x1.52c70a13fdd42p-4);
  EXPECT_NE(m[0][1], m[1][0]);
  // The weight (i+1)(2j+1) differs by position: entry (0,1) weighs 3 while (1,0) weighs 2.
  // Transposing the matrix or reordering its rows keeps orthogonality but changes this sum.
  double weighted = 0;
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) weighted += m[i][j] * (i + 1) * (2 * j + 1);
  EXPECT_NEAR(weighted, -0x1.06b170024d4ddp+13, 1e-9);
}

}  // namespace
}  // namespace quorvane
