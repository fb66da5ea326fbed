/*
 * Checks the exact text example_callback_function prints for a CallbackRecord, captured from
 * stdout with googletest's capture helpers. The record's image gives the shape line, its face
 * lists give one four-line block per face, and face lists of unequal length must throw.
 */
#include <gtest/gtest.h>

#include "quorvane/callback.h"

namespace quorvane {
namespace {

std::string printed(const CallbackRecord& record) {
  ::testing::internal::CaptureStdout();
  example_callback_function(record);
  return ::testing::internal::GetCapturedStdout();
}

TEST(ExampleCallback, FrameWithoutFaces) {
  CallbackRecord record;
  // The first three fields print as the shape; the empty fourth holds no pixel data.
  record.image = {480, 640, 3, {}};
  EXPECT_EQ(printed(record),
            "('Returned image shape :', (480, 640, 3))\n"
            "('No of face detected :', 0)\n"
            "('No of faces passed dimensional check :', 0)\n");
}

TEST(ExampleCallback, TwoFacesOneFailedTheDimensionTests) {
  CallbackRecord record;
  record.image = {480, 640, 3, {}};
  record.face_id_list = {"alice", "UNREGISTERED"};
  record.face_confidence_percentage_list = {97.5, 12.0};
  // The passed count comes from this list: one true out of two prints 1.
  record.face_is_dimensional_check_passed_list = {true, false};
  record.face_is_masked_list = {false, true};
  // Integer coordinates print with a decimal point, as 10.0.
  record.face_bbox_minXminYmaxXmaxY_list = {{10, 20, 110, 140.5}, {200, 40, 260, 120}};
  EXPECT_EQ(printed(record),
            "('Returned image shape :', (480, 640, 3))\n"
            "('No of face detected :', 2)\n"
            "('No of faces passed dimensional check :', 1)\n"
            "('This face id :', 'alice')\n"
            "('This face confidence percentage :', 97.5)\n"
            "(\"This face's mouth is covered :\", False)\n"
            "(\"This face's bbox minXminYmaxXmaxY :\", [10.0, 20.0, 110.0, 140.5])\n"
            "('This face id :', 'UNREGISTERED')\n"
            "('This face confidence percentage :', 12.0)\n"
            "(\"This face's mouth is covered :\", True)\n"
            "(\"This face's bbox minXminYmaxXmaxY :\", [200.0, 40.0, 260.0, 120.0])\n");
}

TEST(ExampleCallback, ListsOfUnequalLengthFailInsteadOfReadingPastOne) {
  CallbackRecord record;
  // One id and every other list empty, so reading the face's other fields must throw
  // std::out_of_range rather than read past the end.
  record.face_id_list = {"alice"};
  EXPECT_THROW(example_callback_function(record), std::out_of_range);
}

}  // namespace
}  // namespace quorvane
