// Every queue between the workers keeps the bound its declaration states, so
// a producer whose consumer has ended cannot fill memory.

#include "pipeline/queues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::pipeline {
namespace {

// Puts far more plain items than any bound; returns how many stay.
template <class T>
std::size_t after_a_flood(runtime::Queue<T>& queue) {
  for (int i = 0; i < 500; ++i) queue.put(T{});
  return queue.size();
}

TEST(Queues, EachQueueStaysAtItsBoundWhenNothingTakes) {
  Queues q;
  struct Case {
    const char* name;
    std::function<std::size_t()> flood;
    std::size_t bound;
  };
  const std::vector<Case> cases = {
      {"USB camera frames", [&] { return after_a_flood(q.my_q_RBGimage_USB); }, 2},
      {"Pi camera frames", [&] { return after_a_flood(q.my_q_RBGimage_PICAM); }, 2},
      {"reference images", [&] { return after_a_flood(q.my_q_imgType_RBGimage_tuple_for_ver); }, 2},
      {"enrolment images",
       [&] { return after_a_flood(q.my_q_RBGimageData_tuple_for_id_generation); }, 64},
      {"controller-app stream",
       [&] { return after_a_flood(q.my_q_http_stream_image_jpeg_bytes_for_controller_app); }, 2},
      {"general stream",
       [&] { return after_a_flood(q.my_q_http_stream_image_jpeg_bytes_for_general); }, 2},
      {"camera detection packets",
       [&] { return after_a_flood(q.my_q_output_packet_from_PROM_to_EF_for_camera); }, 4},
      {"verification detection packets",
       [&] { return after_a_flood(q.my_q_output_packet_from_PROM_to_EF_for_verification); }, 2},
      {"enrolment detection packets",
       [&] { return after_a_flood(q.my_q_output_packet_from_PROM_to_EF_for_id_creation); }, 64},
      {"frame embedding packets",
       [&] { return after_a_flood(q.my_q_output_packet_from_EF_for_processing); }, 8},
      {"enrolment embedding packets",
       [&] { return after_a_flood(q.my_q_output_packet_from_EF_for_id_creation); }, 64},
      {"script lists", [&] { return after_a_flood(q.my_q_script_list_remote_to_user); }, 4},
      {"uploaded faces",
       [&] {
         return after_a_flood(
             q.my_q_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_remote_to_conroller);
       },
       1},
      {"JSON report jobs",
       [&] {
         return after_a_flood(
             q.my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver);
       },
       2},
      {"verification answers",
       [&] { return after_a_flood(q.my_q_verification_result_user_to_verification_server); }, 2},
      {"e-mail jobs", [&] { return after_a_flood(q.my_q_email_packet_processor_to_email_handler); },
       3},
      {"callback records",
       [&] { return after_a_flood(q.my_q_packet_user_to_callback_function_handler); }, 3},
  };
  ASSERT_EQ(cases.size(), 17u);
  for (const Case& c : cases) {
    EXPECT_EQ(c.flood(), c.bound) << c.name;
  }
}

// The bounds that producers keep themselves (the camera workers, detection,
// the trigger scripts, the streams, the callback) never exceed the queue's
// own: otherwise the queue would drop what the producer meant to keep.
TEST(Queues, ProducerBoundsFitWithinTheQueues) {
  Queues q;
  for (int i = 0; i < 10; ++i) {
    q.my_q_RBGimage_USB.put_dropping_oldest(CameraFrame{}, g_max_no_img_in_output_queue_for_camera);
    q.my_q_output_packet_from_PROM_to_EF_for_camera.put_dropping_oldest(
        DetectionPacket{}, g_max_packets_in_PRO_output_queue);
    q.my_q_email_packet_processor_to_email_handler.put_if_fewer_than(
        EmailJob{}, g_max_email_packet_processor_to_put_in_queue);
    q.my_q_packet_user_to_callback_function_handler.put_if_fewer_than(
        CallbackPacket{}, g_max_no_packet_buffer_for_callback_function);
  }
  EXPECT_EQ(q.my_q_RBGimage_USB.take_dropped_count(), 0u);
  EXPECT_EQ(q.my_q_output_packet_from_PROM_to_EF_for_camera.take_dropped_count(), 0u);
  EXPECT_EQ(q.my_q_email_packet_processor_to_email_handler.take_dropped_count(), 0u);
  EXPECT_EQ(q.my_q_packet_user_to_callback_function_handler.take_dropped_count(), 0u);
}

}  // namespace
}  // namespace quorvane::pipeline
