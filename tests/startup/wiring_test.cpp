// The workers that share an object must be handed the very same one: a worker
// that got a copy would wait for ever on a queue nobody fills.

#include "startup/wiring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "support/test_paths.h"

namespace quorvane::startup {
using namespace pipeline;  // the shared state and queues under test
namespace {

// Builds one run's shared state, queues, temporary files and simulated hardware, then wires every
// worker once. The tests compare addresses, not values, so a copy anywhere shows up as a failure.
class Wired : public ::testing::Test {
 protected:
  SharedState shared;
  // Queues takes the mode cell from shared, which works only because shared is declared, and so
  // constructed, first.
  Queues queues{shared.m_mode_value};
  runtime::Queue<std::string> info;
  testing::TempDir dir;
  // File and model locations are rooted in the temporary directory, which is why later checks
  // expect paths such as dir / "ef.dat".
  FileLocations files = make_file_locations(dir.path().string());
  ModelDictionaries models = make_model_dictionaries(dir.path().string());
  Secrets secrets;
  // No Pi camera and no USB camera are requested, and GPIO is simulated, so the fixture needs no
  // hardware.
  camera::CameraSources cameras = camera::camera_sources_for(
      {.module_folder = "", .picam = "none", .usbcam = "none", .gpio = "simulated", .secrets = {}});
  platform::SimulatedGpio gpio;
  // Members are initialised in declaration order, and wire_workers binds references to everything
  // above, so wiring must stay the last member.
  const Wiring wiring = wire_workers({.shared = shared,
                                      .queues = queues,
                                      .my_q_info_msg = info,
                                      .files = files,
                                      .models = models,
                                      .my_decryption_matrix_for_efnet = EMBBEDING_DECODE_KEY,
                                      .DEC_functional_setting_dict = {{"bjely", 90.0}},
                                      .my_device_IV_bytes = crypto::Bytes(16, 7),
                                      .my_keyGen_salt_bytes = crypto::Bytes(40, 1),
                                      .secrets = secrets,
                                      .cameras = cameras,
                                      .gpio = gpio});
};

TEST_F(Wired, CameraFramesGoOnTheRunsQueues) {
  EXPECT_EQ(&wiring.picamera.q_RBGimage_PICAM, &queues.my_q_RBGimage_PICAM);
  EXPECT_EQ(&wiring.usb_camera.q_RBGimage_USB, &queues.my_q_RBGimage_USB);
}

// Each camera cuts its frames' detection images from the run's own settings,
// at the mono model's detection size, while its set-up is in force.
TEST_F(Wired, EachCameraCutsItsFramesForTheDetectionFromTheRunsSettings) {
  // Only the USB camera's set-up is put in force here, so only that camera is expected to cut a
  // detection image.
  shared.DEC_m_settings_dict.update({{"cam_setup", "MONO_USB"}, {"ovojl", 1.0}, {"bwnbl", 1.0}});
  CameraFrame usb_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(9)));
  // The Pi camera gets its own copy of the same frame, so the two cameras' results can be compared
  // from one starting image.
  CameraFrame pi_frame = usb_frame;
  wiring.usb_camera.prepare_frame(usb_frame);
  wiring.picamera.prepare_frame(pi_frame);
  EXPECT_EQ(
      usb_frame.cut.image.size(),
      cv::Size(models.DEC_g_PROM_mono_settings_dict.at(model_key::detection_width).get<int>(),
               models.DEC_g_PROM_mono_settings_dict.at(model_key::detection_height).get<int>()));
  // The Pi camera's set-up is not in force, so it leaves its cut empty.
  EXPECT_TRUE(pi_frame.cut.image.empty());
}

TEST_F(Wired, EveryWorkerSharesTheModeAndTheInformationQueue) {
  const runtime::ModeCell* modes[] = {&wiring.settings_handler.mode_value,
                                      &wiring.info_logging.mode_value,
                                      &wiring.led_and_shutdown_control.mode_value,
                                      &wiring.picamera.mode_value, &wiring.usb_camera.mode_value};
  // Each worker's mode must be the very cell in shared, or a mode change would reach only some
  // workers.
  for (const auto* mode : modes) EXPECT_EQ(mode, &shared.m_mode_value);
  const runtime::Queue<std::string>* queues_of_lines[] = {
      &wiring.settings_handler.q_info_msg, &wiring.info_logging.q_info_msg,
      &wiring.led_and_shutdown_control.q_info_msg, &wiring.picamera.q_info_msg,
      &wiring.usb_camera.q_info_msg};
  for (const auto* queue : queues_of_lines) EXPECT_EQ(queue, &info);
}

TEST_F(Wired, CameraFlagsReachTheirReaders) {
  // The cameras set them; the settings handler and the LED controller read them.
  EXPECT_EQ(&wiring.picamera.m_picam_available_value, &shared.m_picam_available_value);
  EXPECT_EQ(&wiring.settings_handler.m_picam_available_value, &shared.m_picam_available_value);
  EXPECT_EQ(&wiring.led_and_shutdown_control.m_picam_available_value,
            &shared.m_picam_available_value);
  EXPECT_EQ(&wiring.usb_camera.m_usb_cam_available_value, &shared.m_usb_cam_available_value);
  EXPECT_EQ(&wiring.settings_handler.m_usb_cam_available_value, &shared.m_usb_cam_available_value);
  EXPECT_EQ(&wiring.led_and_shutdown_control.m_usb_cam_available_value,
            &shared.m_usb_cam_available_value);
  EXPECT_EQ(&wiring.picamera.m_picam_test_completed_value, &shared.m_picam_test_completed_value);
  EXPECT_EQ(&wiring.settings_handler.m_picam_test_completed_value,
            &shared.m_picam_test_completed_value);
  EXPECT_EQ(&wiring.usb_camera.m_usb_cam_test_completed_value,
            &shared.m_usb_cam_test_completed_value);
  EXPECT_EQ(&wiring.settings_handler.m_usb_cam_test_completed_value,
            &shared.m_usb_cam_test_completed_value);
}

TEST_F(Wired, SettingsAndLogsAreTheLiveOnes) {
  EXPECT_EQ(&wiring.settings_handler.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&wiring.led_and_shutdown_control.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&wiring.usb_camera.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&wiring.settings_handler.m_logs_list, &shared.m_logs_list);
  EXPECT_EQ(&wiring.info_logging.m_logs_list, &shared.m_logs_list);
  EXPECT_EQ(&wiring.settings_handler.q_script_list_remote_to_user,
            &queues.my_q_script_list_remote_to_user);
  // The functional settings given to wire_workers reach the handler unchanged.
  EXPECT_EQ(wiring.settings_handler.DEC_functional_setting_dict.dump(), R"({"bjely":90.0})");
  // The receiving port is not among wire_workers' arguments, so the wiring sets it itself.
  EXPECT_EQ(wiring.settings_handler.receiving_port, 7070);
}

TEST_F(Wired, TheLedControllerWatchesTheSharedCounters) {
  // The LED controller's field spelled m_PRO_count_value is bound to the shared m_PROM_count_value
  // counter.
  EXPECT_EQ(&wiring.led_and_shutdown_control.m_PRO_count_value, &shared.m_PROM_count_value);
  EXPECT_EQ(&wiring.led_and_shutdown_control.m_EF_count_value, &shared.m_EF_count_value);
  EXPECT_EQ(&wiring.led_and_shutdown_control.m_nonSocketInst_count_value,
            &shared.m_nonSocketInst_count_value);
  EXPECT_EQ(&wiring.led_and_shutdown_control.gpio, &gpio);
}

TEST_F(Wired, TriggerScriptsDriveTheLedControllersGpio) {
  // The identification worker drives the same simulated GPIO object as the LED controller, not a
  // second one.
  EXPECT_EQ(&wiring.identification.gpio, &gpio);
}

TEST_F(Wired, TheEmbeddingWorkerSitsBetweenTheDetectionAndIdentificationQueues) {
  const embedding::EmbeddingWorkerArgs& ef = wiring.embedding;
  EXPECT_EQ(&ef.q_input_packet_nt_to_EFnet_for_camera,
            &queues.my_q_output_packet_from_PROM_to_EF_for_camera);
  EXPECT_EQ(&ef.q_input_packet_nt_to_EFnet_for_verification,
            &queues.my_q_output_packet_from_PROM_to_EF_for_verification);
  EXPECT_EQ(&ef.q_input_packet_nt_to_EFnet_for_id_creation,
            &queues.my_q_output_packet_from_PROM_to_EF_for_id_creation);
  EXPECT_EQ(&ef.q_output_packet_from_EF_for_processing,
            &queues.my_q_output_packet_from_EF_for_processing);
  EXPECT_EQ(&ef.q_output_packet_from_EF_for_id_creation,
            &queues.my_q_output_packet_from_EF_for_id_creation);
  EXPECT_EQ(&ef.mode_value, &shared.m_mode_value);
  EXPECT_EQ(&ef.m_EF_count_value, &shared.m_EF_count_value);
  // The embedding worker and the LED controller must hold one counter, so the count the first
  // keeps is the one the second watches.
  EXPECT_EQ(&ef.m_EF_count_value, &wiring.led_and_shutdown_control.m_EF_count_value);
  EXPECT_EQ(&ef.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&ef.q_info_msg, &info);
  EXPECT_EQ(&ef.decryption_matrix, &EMBBEDING_DECODE_KEY);
  EXPECT_EQ(ef.DEC_g_EF_settings_dict.at("jpjea"), (dir / "ef.dat").string());
  // These numeric settings come from wire_workers itself, not from the fixture's arguments.
  EXPECT_EQ(ef.same_face_IOU_threshold, 0.6);
  EXPECT_EQ(ef.max_reuse_embedding_count, 4);
  EXPECT_EQ(ef.g_min_dim_for_ef_net_b4_switch_to_large_image, 112);
  EXPECT_TRUE(ef.g_rotate_eyes_only_images);
  EXPECT_EQ(ef.interpolation, cv::INTER_AREA);
  EXPECT_EQ(ef.DEC_g_model_inter_mean_dict.at("dhmdv"), 0.98559);
  EXPECT_EQ(ef.DEC_g_model_intra_stdev_dict.at("gnvyf"), 0.1515);
}

TEST_F(Wired, TheBarrierWaitsOnTheCellTheHandlerSets) {
  // The barrier pointers are cells inside the handlers' argument structs, which bind to shared, so
  // a worker waiting on one sees the handler's write.
  std::vector<WorkerEntry> table = start_order_table(shared, false);
  EXPECT_EQ(worker_entry(table, "p_setting_and_remote_instruction_handler").barrier,
            &wiring.settings_handler.m_remoteInstReceive_ready_value);
  EXPECT_EQ(worker_entry(table, "p_loading_image_from_picamera").barrier,
            &wiring.picamera.m_picam_test_completed_value);
  EXPECT_EQ(worker_entry(table, "p_loading_image_from_usb_camera").barrier,
            &wiring.usb_camera.m_usb_cam_test_completed_value);

  // The vector comparison below checks order as well as names, so the bodies must follow the
  // table's order.
  set_worker_bodies(table, wiring);
  std::vector<std::string> with_body;
  for (const auto& entry : table)
    if (entry.body) with_body.push_back(entry.name);
  EXPECT_EQ(with_body,
            (std::vector<std::string>{
                "p_setting_and_remote_instruction_handler", "p_info_logging",
                "p_LED_and_shutdown_control", "p_loading_image_from_picamera",
                "p_loading_image_from_usb_camera", "p_callback_function_handler",
                "p_embedding_processor", "p_EF", "p_PROM", "p_http_video_streaming_for_general",
                "p_verification_server", "p_handle_send_to_jsonserver", "p_handle_emailing"}));
  // The identification worker reads the embedding packets, so both start, it first.
  EXPECT_TRUE(worker_entry(table, "p_embedding_processor").start_wanted);
  EXPECT_TRUE(worker_entry(table, "p_EF").start_wanted);
  // Both senders get a body but are not wanted at start.
  EXPECT_FALSE(worker_entry(table, "p_handle_send_to_jsonserver").start_wanted);
  EXPECT_FALSE(worker_entry(table, "p_handle_emailing").start_wanted);
}

TEST_F(Wired, TheTwoSendersAreBoundToTheirQueuesThoughNeverStarted) {
  // The senders are bound to their queues even though they never start, so a later start would
  // find the wiring already in place.
  EXPECT_EQ(
      &wiring.json_report_sender
           .q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver,
      &queues.my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver);
  EXPECT_EQ(&wiring.json_report_sender.mode_value, &shared.m_mode_value);
  EXPECT_EQ(&wiring.emailing.q_email_packet_processor_to_email_handler,
            &queues.my_q_email_packet_processor_to_email_handler);
  EXPECT_EQ(&wiring.emailing.mode_value, &shared.m_mode_value);
}

TEST_F(Wired, TheNetworkServicesReadTheQueuesTheyServe) {
  const services::VerificationServerArgs& v = wiring.verification_server;
  EXPECT_EQ(&v.q_imgType_RBGimage_tuple, &queues.my_q_imgType_RBGimage_tuple_for_ver);
  // The verification server's image queue is the same object as detection's REF queue.
  EXPECT_EQ(&v.q_imgType_RBGimage_tuple, &wiring.detection.q_RBGimage_REF);
  EXPECT_EQ(&v.q_verification_result_user_to_verification_server,
            &queues.my_q_verification_result_user_to_verification_server);
  EXPECT_EQ(&v.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&v.mode_value, &shared.m_mode_value);
  EXPECT_EQ(&v.q_info_msg, &info);
  // The server's limits are wired constants, not values from the settings dict.
  EXPECT_EQ(v.g_max_received_packet_size, 787432u);
  EXPECT_EQ(v.g_time_out_s, 10);
  EXPECT_EQ(v.g_min_ref_image_dim, 320);
  EXPECT_EQ(v.g_max_ref_image_dim, 512);
  EXPECT_EQ(v.g_display_image_compression_percentage, 99);

  const services::HttpVideoStreamingForGeneralArgs& g = wiring.general_streamer;
  EXPECT_EQ(g.streaming_port_no, 9090);
  EXPECT_EQ(&g.q_http_stream_image_jpeg_bytes_for_general,
            &queues.my_q_http_stream_image_jpeg_bytes_for_general);
  EXPECT_EQ(&g.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&g.mode_value, &shared.m_mode_value);

  const services::HttpVideoStreamingForControllerAppArgs& a = wiring.controller_app_streamer;
  EXPECT_EQ(a.streaming_port_no, 5050);
  EXPECT_EQ(&a.q_http_stream_image_jpeg_bytes,
            &queues.my_q_http_stream_image_jpeg_bytes_for_controller_app);
  EXPECT_EQ(&a.m_videoStream_ready_value, &shared.m_videoStream_ready_value);
  // The app streamer and the LED controller hold the same ready cell.
  EXPECT_EQ(&a.m_videoStream_ready_value,
            &wiring.led_and_shutdown_control.m_videoStream_ready_value);
  EXPECT_EQ(&a.DEC_m_video_streaming_request_dict, &shared.DEC_m_video_streaming_request_dict);
  EXPECT_EQ(&a.DEC_m_video_streaming_request_dict,
            &wiring.settings_handler.DEC_m_video_streaming_request_dict);

  const services::CallbackFunctionHandlerArgs& c = wiring.callback_handler;
  EXPECT_EQ(&c.q_packet_user_to_callback_function_handler,
            &queues.my_q_packet_user_to_callback_function_handler);
  EXPECT_EQ(&c.q_info_msg, &info);
  // The fixture passes no callback, so the handler's function is empty.
  EXPECT_FALSE(c.callback_function);  // none given to this run
}

TEST_F(Wired, TheHostsCallbackReachesTheHandler) {
  int calls = 0;
  // A second wiring over the same shared state and queues, differing only in the callback, so the
  // callback's path is tested on its own.
  const Wiring with_callback =
      wire_workers({.shared = shared,
                    .queues = queues,
                    .my_q_info_msg = info,
                    .files = files,
                    .models = models,
                    .my_decryption_matrix_for_efnet = EMBBEDING_DECODE_KEY,
                    .DEC_functional_setting_dict = {},
                    .my_device_IV_bytes = crypto::Bytes(16, 7),
                    .my_keyGen_salt_bytes = crypto::Bytes(40, 1),
                    .secrets = secrets,
                    .cameras = cameras,
                    .gpio = gpio,
                    .callback_function = [&](const CallbackRecord&) { ++calls; }});
  // The lambda captures calls by reference, so one call through the handler's copy of the function
  // must raise it to 1.
  with_callback.callback_handler.callback_function(CallbackRecord{});
  EXPECT_EQ(calls, 1);
}

TEST_F(Wired, DetectionReadsTheCameraQueuesAndFeedsThePacketQueues) {
  const detection::PromArgs& d = wiring.detection;
  EXPECT_EQ(&d.q_RBGimage_PICAM, &queues.my_q_RBGimage_PICAM);
  EXPECT_EQ(&d.q_RBGimage_USB, &queues.my_q_RBGimage_USB);
  EXPECT_EQ(&d.q_RBGimage_REF, &queues.my_q_imgType_RBGimage_tuple_for_ver);
  EXPECT_EQ(&d.q_RBGimageData_tuple_for_id_generation,
            &queues.my_q_RBGimageData_tuple_for_id_generation);
  EXPECT_EQ(&d.q_output_packet_from_PROM_to_EF_for_camera,
            &queues.my_q_output_packet_from_PROM_to_EF_for_camera);
  EXPECT_EQ(&d.q_output_packet_from_PROM_to_EF_for_verification,
            &queues.my_q_output_packet_from_PROM_to_EF_for_verification);
  EXPECT_EQ(&d.q_output_packet_from_PROM_to_EF_for_id_creation,
            &queues.my_q_output_packet_from_PROM_to_EF_for_id_creation);
  EXPECT_EQ(&d.m_PROM_count_value, &shared.m_PROM_count_value);
  EXPECT_EQ(&d.m_usb_cam_available_value, &shared.m_usb_cam_available_value);
  EXPECT_EQ(&d.m_picam_available_value, &shared.m_picam_available_value);
  EXPECT_EQ(&d.DEC_m_settings_dict, &shared.DEC_m_settings_dict);
  EXPECT_EQ(&d.mode_value, &shared.m_mode_value);
  EXPECT_EQ(&d.q_info_msg, &info);
  // The error and no-camera images live in the temporary directory.
  EXPECT_EQ(d.g_cam_err_image_file_pathname, (dir / "Camera_error.jpg").string());
  EXPECT_EQ(d.g_no_cam_image_file_pathname, (dir / "No_camera.jpg").string());
  EXPECT_EQ(d.DEC_g_PROM_stereo_settings_dict["jpjea"], (dir / "spm.dat").string());
}

// One row of the queue table at the head of pipeline/queues.h.
struct TableRow {
  // Cells of a row: the queue's name, the two sides of "producer -> consumer", the overflow rule's
  // words, and the bound parsed as a number.
  std::string queue, producer, consumer, rule;
  std::size_t bound = 0;
};

// Strips spaces only, not tabs: "  drop new " gives "drop new". An all-space cell leaves first at
// npos, so it yields "".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Reads the table from the source tree's queues.h. It starts after the line that begins with the
// table's heading and stops at the first following line with no '|'. Each line loses its leading
// three characters, then splits on '|' into queue, "producer -> consumer", bound and rule. For
// example, "// q | A -> B | 2 | hold" gives queue q, producer A, consumer B, bound 2 and rule
// hold.
std::vector<TableRow> queue_table() {
  std::ifstream header(quorvane::testing::source_dir() / "src/pipeline/queues.h");
  std::vector<TableRow> rows;
  std::string line;
  bool in_table = false;
  while (std::getline(header, line)) {
    // rfind with start 0 can only match at position 0, so this is a starts-with test.
    if (line.rfind("// queue (my_q_...)", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.find('|') == std::string::npos) break;
    std::vector<std::string> cells;
    std::stringstream fields(line.substr(3));
    for (std::string cell; std::getline(fields, cell, '|');) cells.push_back(trimmed(cell));
    // A row with the wrong cell count is reported and skipped, so the count check below it can
    // fail as well.
    EXPECT_EQ(cells.size(), 4u) << line;
    if (cells.size() != 4) continue;
    const auto arrow = cells[1].find(" -> ");
    EXPECT_NE(arrow, std::string::npos) << line;
    // A bound cell that is not a number makes std::stoul throw, which ends the test with an error.
    rows.push_back({cells[0], cells[1].substr(0, arrow), cells[1].substr(arrow + 4), cells[3],
                    static_cast<std::size_t>(std::stoul(cells[2]))});
  }
  return rows;
}

// Maps each overflow rule to the words the table uses. "?" is returned only for a value outside
// the four cases, and it never matches a row.
std::string rule_text(runtime::Overflow overflow) {
  switch (overflow) {
    case runtime::Overflow::keep_newest: return "keep newest";
    case runtime::Overflow::drop_oldest: return "drop oldest";
    case runtime::Overflow::drop_new: return "drop new";
    case runtime::Overflow::hold: return "hold";
  }
  return "?";
}

// The workers of the wiring under the names the queue table gives them, each
// with the bytes of its argument struct.
struct WorkerArgs {
  // Label of the worker, taken from the queue table's producer and consumer names.
  std::string name;
  const void* args;
  // Byte size of the argument struct; a scanned offset counts as this worker's only if it lies in
  // [args, args + size).
  std::size_t size;
};
template <class Args>
WorkerArgs worker_args(std::string name, const Args& args) {
  // Records where the struct sits and how large it is. The scan compares these against offsets
  // inside the wiring, so args must be a member of that wiring.
  return {std::move(name), &args, sizeof args};
}

// Every worker the wiring hands each queue to. A reference member holds the
// address it binds, so a scan of the whole wiring for the queues' addresses
// finds each queue a worker holds, by whatever member; one held outside the
// structs named here belongs to a worker the table cannot name. The scan reads
// the wiring's own bytes only: a queue reached through memory they point to
// (a member on the heap, inside a std::function or a container, or behind a
// pointer to another object) is not found, and it cannot tell which side of a
// queue a holder uses, or whether it uses it at all.
std::map<const void*, std::set<std::string>> queue_holders(const Wiring& wiring,
                                                           const std::set<const void*>& queues) {
  const std::vector<WorkerArgs> workers = {
      worker_args("remote", wiring.settings_handler),
      worker_args("information logger", wiring.info_logging),
      worker_args("LED controller", wiring.led_and_shutdown_control),
      worker_args("Pi camera", wiring.picamera),
      worker_args("USB camera", wiring.usb_camera),
      worker_args("embedding", wiring.embedding),
      worker_args("identification", wiring.identification),
      worker_args("JSON sender", wiring.json_report_sender),
      worker_args("e-mailer", wiring.emailing),
      worker_args("callback", wiring.callback_handler),
      worker_args("streamer", wiring.general_streamer),
      worker_args("ver. server", wiring.verification_server),
      worker_args("app streamer", wiring.controller_app_streamer),
      worker_args("detection", wiring.detection),
  };
  // The wiring is walked as raw bytes. Every word of pointer size at each pointer-aligned offset
  // is read and tested against the queue addresses. On a 64-bit build that means offsets 0, 8, 16
  // and so on, up to sizeof(Wiring) - 8.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&wiring);
  std::map<const void*, std::set<std::string>> holders;
  for (std::size_t at = 0; at + sizeof(void*) <= sizeof wiring; at += alignof(void*)) {
    const void* address = nullptr;
    // memcpy reads the word whatever type lives there, without breaking alignment or aliasing
    // rules.
    std::memcpy(&address, bytes + at, sizeof address);
    if (!queues.contains(address)) continue;
    // The default label stays when the offset falls inside none of the listed structs, and the
    // test reports it as an extra holder.
    std::string holder = "a worker the wiring's structs do not name";
    for (const WorkerArgs& worker : workers) {
      const auto* first = static_cast<const unsigned char*>(worker.args);
      // The range is half-open, so a word at first + size belongs to the next struct, not this
      // one.
      if (bytes + at >= first && bytes + at < first + worker.size) holder = worker.name;
    }
    // A set per queue, so a worker holding one queue through two members is counted once.
    holders[address].insert(holder);
  }
  return holders;
}

// The table is what the code does: each row's bound and rule are its queue's
// own, and the wiring hands that very queue to the workers it names as
// producer and consumer and to no other, so each queue has one writer and one
// reader at most.
TEST_F(Wired, TheQueueTableStatesEachQueueTheWiringHandsOut) {
  std::set<const void*> addresses;
  // Collects the address of every queue the run declares, so the scan can tell queue references
  // from other words.
  queues.each([&](const std::string&, const auto& queue) { addresses.insert(&queue); });
  auto holders = queue_holders(wiring, addresses);
  std::map<std::string, TableRow> rows;
  // Rows are keyed by queue name; if a name appears in two rows, the later one wins.
  for (TableRow& row : queue_table()) rows[row.queue] = row;
  std::set<std::string> declared;
  queues.each([&](const std::string& name, const auto& queue) {
    declared.insert(name);
    const auto row = rows.find(name);
    // ASSERT inside the lambda returns from the lambda only, so the remaining queues are still
    // checked.
    ASSERT_NE(row, rows.end()) << name << " has no row in the table";
    // Bound and rule are compared against the queue object's own settings, so the table cannot
    // drift from the code.
    EXPECT_EQ(row->second.bound, queue.bound().items) << name;
    EXPECT_EQ(row->second.rule, rule_text(queue.bound().overflow)) << name;
    // operator[] yields an empty set for a queue no worker holds, so each worker the row names
    // then fails.
    const std::set<std::string>& holding = holders[&queue];
    std::set<std::string> named;
    for (const std::string& worker : {row->second.producer, row->second.consumer}) {
      // "nobody" marks a side of the queue that no worker fills, so it is not required among the
      // holders.
      if (worker == "nobody") continue;
      named.insert(worker);
      EXPECT_TRUE(holding.contains(worker)) << name << " is not handed to " << worker;
    }
    // The reverse check: any holder the row does not name fails, which keeps each queue to its one
    // producer and one consumer.
    for (const std::string& worker : holding)
      EXPECT_TRUE(named.contains(worker))
          << name << " is handed to " << worker << " too, besides its producer and consumer";
  });
  // Every declared name found a row above, so a larger row count means the table lists a queue the
  // code lacks.
  EXPECT_EQ(declared.size(), rows.size()) << "the table has a row for a queue nobody declares";
}

}  // namespace
}  // namespace quorvane::startup
