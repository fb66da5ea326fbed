// The callback handler calls the host's callback on its own thread with the
// newest frame's record, and goes on when the callback throws.

#include "services/callback_handler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;

// Builds a packet with a 4×6 three-channel image whose first channel is shade, and one entry per
// face in every list: face 0 is "alice" at 97.5, passed and unmasked, every later face is
// unregistered, failed and masked, with a box starting at 1+i; for example, packet(2) gives boxes
// {1,2,3,4.5} and {2,2,3,4.5}.
pipeline::CallbackPacket packet(int faces, std::uint8_t shade = 7) {
  pipeline::CallbackPacket p;
  p.this_drawn_image_np = cv::Mat(4, 6, CV_8UC3, cv::Scalar(shade, 2, 3));
  for (int i = 0; i < faces; ++i) {
    p.this_faceID_list.push_back(i == 0 ? "alice" : "UNREGISTERED");
    p.this_faces_confPercent_list.push_back(i == 0 ? 97.5 : 0.0);
    p.this_faces_is_dimensional_check_passed_list.push_back(i == 0);
    p.this_faces_is_masked_list.push_back(i != 0);
    p.this_faces_abs_minXminYmaxXmaxY_list.push_back({1.0 + i, 2, 3, 4.5});
  }
  return p;
}

TEST(CallbackRecord, TheFramesImageAndListsUnderTheRecordsNames) {
  const CallbackRecord record = callback_record(packet(2));
  EXPECT_EQ(record.image.height, 4);
  EXPECT_EQ(record.image.width, 6);
  EXPECT_EQ(record.image.channels, 3);
  // 4 rows × 6 columns × 3 channels gives 72 bytes, so the pixels are copied with no row padding.
  ASSERT_EQ(record.image.data.size(), 4u * 6u * 3u);
  EXPECT_EQ(record.image.data[0], 7);  // blue first
  // The scalar is (shade,2,3), so byte 0 holds 7 and byte 2 holds 3, which shows the channels keep
  // their stored order.
  EXPECT_EQ(record.image.data[2], 3);
  EXPECT_EQ(record.face_id_list, (std::vector<std::string>{"alice", "UNREGISTERED"}));
  EXPECT_EQ(record.face_confidence_percentage_list, (std::vector<double>{97.5, 0.0}));
  EXPECT_EQ(record.face_is_dimensional_check_passed_list, (std::vector<bool>{true, false}));
  EXPECT_EQ(record.face_is_masked_list, (std::vector<bool>{false, true}));
  EXPECT_EQ(record.face_bbox_minXminYmaxXmaxY_list[1], (std::array<double, 4>{2, 2, 3, 4.5}));
}

TEST(CallbackRecord, AViewIntoALargerImageIsCopiedRowByRow) {
  cv::Mat large(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
  large(cv::Rect(2, 2, 3, 2)).setTo(cv::Scalar(50, 60, 70));
  pipeline::CallbackPacket p;
  // The 3×2 region starts at column 2 of a 10-wide image, so its rows are not next to each other
  // in memory; copying one span would take black pixels from between the rows.
  p.this_drawn_image_np = large(cv::Rect(2, 2, 3, 2));
  const CallbackRecord record = callback_record(std::move(p));
  ASSERT_EQ(record.image.data.size(), 2u * 3u * 3u);
  // Stepping by 3 checks the first channel of each of the 6 pixels, and every one must be 50.
  for (std::size_t i = 0; i < record.image.data.size(); i += 3) EXPECT_EQ(record.image.data[i], 50);
}

class CallbackHandler : public ::testing::Test {
 protected:
  // Setting the shared mode to shutting down is what makes the handler's loop return, so the join
  // can end; a test that never started the handler skips the join.
  void TearDown() override {
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (handler.joinable()) handler.join();
  }
  void start(CallbackFunction callback) {
    args.callback_function = std::move(callback);
    // The handler thread uses the fixture's queues and mode cell through args, so the fixture must
    // outlive the thread, and TearDown joins it first.
    handler = std::thread([this] { p_callback_function_handler(args); });
  }
  // Waits (bounded) until `count` records have been received.
  bool wait_for(std::size_t count) {
    // 500 tries with 2 ms sleeps bound the wait at about one second.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex);
        if (records.size() >= count) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  runtime::Queue<pipeline::CallbackPacket> packets;
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  CallbackFunctionHandlerArgs args{.callback_function = {},
                                   .q_packet_user_to_callback_function_handler = packets,
                                   .q_info_msg = info,
                                   .mode_value = mode};
  std::thread handler;
  std::mutex mutex;
  std::vector<CallbackRecord> records;
  std::vector<std::thread::id> callers;
};

TEST_F(CallbackHandler, OneRecordPerFrameOnTheHandlersThread) {
  start([this](const CallbackRecord& record) {
    std::lock_guard lock(mutex);
    records.push_back(record);
    callers.push_back(std::this_thread::get_id());
  });
  for (int frame = 0; frame < 5; ++frame) {
    // frame % 3 gives 0, 1, 2, 0, 1 faces and the shade is the frame number, so each record can be
    // matched to its packet; waiting after every put means the handler never finds two packets
    // waiting, so none is dropped.
    packets.put(packet(frame % 3, static_cast<std::uint8_t>(frame)));
    ASSERT_TRUE(wait_for(frame + 1));
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(records.size(), 5u);
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(records[frame].image.data[0], frame);
    EXPECT_EQ(records[frame].face_id_list.size(), static_cast<std::size_t>(frame % 3));
    // Each call must have run on the handler's thread, not on the test's.
    EXPECT_EQ(callers[frame], handler.get_id());
  }
  // A callback that returns normally leaves no line in the info queue.
  EXPECT_FALSE(info.try_take());
}

TEST_F(CallbackHandler, OnlyTheNewestWaitingPacketIsDelivered) {
  // All three packets are queued before the handler starts, so it finds them waiting together.
  for (std::uint8_t shade : {1, 2, 3}) packets.put(packet(1, shade));
  start([this](const CallbackRecord& record) {
    std::lock_guard lock(mutex);
    records.push_back(record);
  });
  ASSERT_TRUE(wait_for(1));
  // The pause gives any further delivery time to appear; only the shade-3 packet arrives and the
  // two older ones are dropped.
  std::this_thread::sleep_for(30ms);
  std::lock_guard lock(mutex);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].image.data[0], 3);
}

TEST_F(CallbackHandler, AThrowingCallbackIsOneLinePerCallAndTheHandlerGoesOn) {
  start([this](const CallbackRecord& record) {
    std::size_t calls = 0;
    {
      std::lock_guard lock(mutex);
      records.push_back(record);
      calls = records.size();
    }
    // The host's text is its own: the last one holds a control character
    // and ends in a line break, and is shown on one line.
    throw std::runtime_error(calls < 3 ? "host says no" : "host\x1B[2J\nsays no\n");
  });
  for (int frame = 1; frame <= 3; ++frame) {
    packets.put(packet(0));
    ASSERT_TRUE(wait_for(frame));
    // Each throw gives exactly one info line prefixed "Callback function:"; in the third, the
    // escape character and inner line break are written out and the ending line break is dropped.
    EXPECT_EQ(info.take_for(2s), frame < 3 ? "Callback function:host says no"
                                           : "Callback function:host\\x1B[2J\\x0Asays no");
  }
}

TEST_F(CallbackHandler, ShutdownLeavesWaitingPacketsUndelivered) {
  // The mode is shutting down before the handler starts, so it returns without taking the waiting
  // packet, which stays queued.
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  packets.put(packet(1));
  start([this](const CallbackRecord& record) {
    std::lock_guard lock(mutex);
    records.push_back(record);
  });
  handler.join();
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(packets.size(), 1u);
}

TEST_F(CallbackHandler, TheSampleCallbackPrintsEachRecord) {
  ::testing::internal::CaptureStdout();
  start(example_callback_function);
  packets.put(packet(1));
  // Waits up to about one second for the handler to take the packet, then 20 ms more for the
  // callback to finish printing before the shutdown.
  for (int i = 0; i < 500 && !packets.empty(); ++i) std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(20ms);
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  handler.join();
  // One line per field of the single face, the mask flag as False and the box values as floats.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "('Returned image shape :', (4, 6, 3))\n"
            "('No of face detected :', 1)\n"
            "('No of faces passed dimensional check :', 1)\n"
            "('This face id :', 'alice')\n"
            "('This face confidence percentage :', 97.5)\n"
            "(\"This face's mouth is covered :\", False)\n"
            "(\"This face's bbox minXminYmaxXmaxY :\", [1.0, 2.0, 3.0, 4.5])\n");
}

}  // namespace
}  // namespace quorvane::services
