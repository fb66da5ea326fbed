/*
 * Binds each library worker's argument struct to the objects of one run, then attaches a body to
 * each worker's entry in the start-order table. wire_workers reads the RunObjects and returns a
 * Wiring whose members are filled from the same shared cells, dictionaries and queues. A queue
 * given to two structs thereby links those two workers. set_worker_bodies must run after
 * wire_workers, because its lambdas keep a reference to that Wiring, which has to outlive every
 * body the table later runs.
 */
#include "startup/wiring.h"

#include "detection/image_intake.h"
#include "identification/identification_worker.h"
#include "pipeline/cascade_settings.h"
#include "pipeline/run_constants.h"

namespace quorvane::startup {

using namespace pipeline;  // the run constants

namespace {

// Reads a model statistics dictionary out of its runtime::Value as an analysis::StatisticsDict. It
// is called separately for the embedding and identification structs, so each call builds its own
// value from the same dictionary.
analysis::StatisticsDict statistics(const runtime::Value& dict) {
  return dict.get<analysis::StatisticsDict>();
}

}  // namespace

// Builds the whole Wiring in one aggregate with designated initializers, so the member order below
// has to follow the declaration order of Wiring and of each argument struct. Run constants come
// from pipeline through the using-directive; everything else comes from run.
Wiring wire_workers(const RunObjects& run) {
  // shared and queues are bound by reference, so every member read through them below is the run's
  // own object.
  SharedState& shared = run.shared;
  // Several queues appear in two structs and so connect workers. The PICAM and USB image queues
  // join the camera structs to detection. The three PROM-to-EF queues join detection to embedding,
  // and the three EF output queues join embedding to identification. The id-generation queue joins
  // identification and detection. The email, json, callback, general-stream and
  // controller-app-stream queues each join identification to one service struct, as does the
  // verification result queue to verification_server. The verification image queue goes to
  // verification_server and to detection as q_RBGimage_REF.
  Queues& queues = run.queues;
  // Computed once from the mono settings dictionary and handed to both frame cutters, so picam
  // (mono_picam) and USB (mono_usb) frames are cut to the same detection size.
  const cv::Size mono_detection =
      detection::detection_size_of(run.models.DEC_g_PROM_mono_settings_dict);
  // Cells are shared the same way. The LED and shutdown control gets the PROM and EF counters that
  // detection and embedding also get (its m_PRO_count_value is shared.m_PROM_count_value). It also
  // gets the non-socket instruction count, which identification also holds, and the video-stream
  // ready cell, which the controller-app streamer also holds. The picam and USB availability cells
  // go to their camera struct, the LED control and detection, while the test-completed cells go
  // only to the camera structs. shared.m_mode_value goes to every struct except settings_handler,
  // which receives shared whole through settings_handler_args.
  return Wiring{
      .settings_handler = remote::settings_handler_args(
          shared, queues, run.my_q_info_msg,
          {.DEC_functional_setting_dict = run.DEC_functional_setting_dict,
           .receiving_port = g_remote_instruction_listening_port,
           .device_IV_bytes = run.my_device_IV_bytes,
           .salt_bytes_for_keyGen = run.my_keyGen_salt_bytes,
           .settings_file_pathname = run.files.g_setting_file_pathname,
           .scripts_file_pathname = run.files.g_scripts_file_pathname,
           .DEC_g_PROM_mono_settings_dict = run.models.DEC_g_PROM_mono_settings_dict,
           .DEC_g_PROM_stereo_settings_dict = run.models.DEC_g_PROM_stereo_settings_dict,
           .g_max_device_id_length = g_max_device_id_length,
           .builtin_secrets = run.secrets}),
      .info_logging = {.g_max_no_of_logs_to_store_in_log_list =
                           static_cast<std::size_t>(g_max_no_of_logs_to_store_in_log_list),
                       .m_logs_list = shared.m_logs_list,
                       .g_need_to_save_log_to_file = g_need_to_save_log_to_file,
                       .q_info_msg = run.my_q_info_msg,
                       .info_file_pathname = run.files.g_info_log_file_pathname,
                       .mode_value = shared.m_mode_value},
      .led_and_shutdown_control = {.mode_value = shared.m_mode_value,
                                   .DEC_m_settings_dict = shared.DEC_m_settings_dict,
                                   .m_videoStream_ready_value = shared.m_videoStream_ready_value,
                                   .m_remoteInstReceive_ready_value =
                                       shared.m_remoteInstReceive_ready_value,
                                   .m_nonSocketInst_count_value =
                                       shared.m_nonSocketInst_count_value,
                                   .m_PRO_count_value = shared.m_PROM_count_value,
                                   .m_EF_count_value = shared.m_EF_count_value,
                                   .m_picam_available_value = shared.m_picam_available_value,
                                   .m_usb_cam_available_value = shared.m_usb_cam_available_value,
                                   .q_info_msg = run.my_q_info_msg,
                                   .gpio = run.gpio},
      .picamera = {.q_RBGimage_PICAM = queues.my_q_RBGimage_PICAM,
                   .mode_value = shared.m_mode_value,
                   .q_info_msg = run.my_q_info_msg,
                   .m_picam_available_value = shared.m_picam_available_value,
                   .m_picam_test_completed_value = shared.m_picam_test_completed_value,
                   .camera = *run.cameras.picam,
                   .waits = run.cameras.picam_waits,
                   .prepare_frame =
                       detection::frame_cutter(shared.DEC_m_settings_dict,
                                               detection::CameraSetup::mono_picam, mono_detection)},
      .usb_camera = {.q_RBGimage_USB = queues.my_q_RBGimage_USB,
                     .mode_value = shared.m_mode_value,
                     .DEC_m_settings_dict = shared.DEC_m_settings_dict,
                     .sleep_duration_after_each_trial_s =
                         g_sleep_duration_after_each_image_read_trial,
                     .q_info_msg = run.my_q_info_msg,
                     .m_usb_cam_available_value = shared.m_usb_cam_available_value,
                     .m_usb_cam_test_completed_value = shared.m_usb_cam_test_completed_value,
                     .open_camera = run.cameras.usbcam,
                     .probe_start_wait = run.cameras.usb_probe_start_wait,
                     .prepare_frame =
                         detection::frame_cutter(shared.DEC_m_settings_dict,
                                                 detection::CameraSetup::mono_usb, mono_detection)},
      .embedding =
          {.DEC_m_settings_dict = shared.DEC_m_settings_dict,
           .same_face_IOU_threshold = g_same_face_IOU_threshold,
           .max_reuse_embedding_count = g_max_reuse_embedding_count,
           .g_min_dim_for_ef_net_b4_switch_to_large_image =
               g_min_dim_for_ef_net_b4_switch_to_large_image,
           .q_input_packet_nt_to_EFnet_for_camera =
               queues.my_q_output_packet_from_PROM_to_EF_for_camera,
           .q_input_packet_nt_to_EFnet_for_verification =
               queues.my_q_output_packet_from_PROM_to_EF_for_verification,
           .q_input_packet_nt_to_EFnet_for_id_creation =
               queues.my_q_output_packet_from_PROM_to_EF_for_id_creation,
           .q_output_packet_from_EF_for_processing =
               queues.my_q_output_packet_from_EF_for_processing,
           .q_output_packet_from_EF_for_id_creation =
               queues.my_q_output_packet_from_EF_for_id_creation,
           .q_output_packet_from_EF_for_verification =
               queues.my_q_output_packet_from_EF_for_verification,
           .g_rotate_eyes_only_images = g_rotate_eyes_only_images,
           .DEC_g_EF_settings_dict = run.models.DEC_g_EF_settings_dict,
           .mode_value = shared.m_mode_value,
           .decryption_matrix = run.my_decryption_matrix_for_efnet,
           .m_EF_count_value = shared.m_EF_count_value,
           .interpolation = g_image_resize_interpolation_for_efnet,
           .DEC_g_model_inter_mean_dict = statistics(run.models.DEC_g_model_inter_mean_dict),
           .DEC_g_model_inter_stdev_dict = statistics(run.models.DEC_g_model_inter_stdev_dict),
           .DEC_g_model_intra_mean_dict = statistics(run.models.DEC_g_model_intra_mean_dict),
           .DEC_g_model_intra_stdev_dict = statistics(run.models.DEC_g_model_intra_stdev_dict),
           .q_info_msg = run.my_q_info_msg},
      .identification =
          {.UDP_server_AddressPort = UDP_address_port,
           .q_info_msg = run.my_q_info_msg,
           .q_output_packet_from_EF_for_processing =
               queues.my_q_output_packet_from_EF_for_processing,
           .q_output_packet_from_EF_for_id_creation =
               queues.my_q_output_packet_from_EF_for_id_creation,
           .q_output_packet_from_EF_for_verification =
               queues.my_q_output_packet_from_EF_for_verification,
           .q_http_stream_image_jpeg_bytes_for_controller_app =
               queues.my_q_http_stream_image_jpeg_bytes_for_controller_app,
           .q_http_stream_image_jpeg_bytes_for_general =
               queues.my_q_http_stream_image_jpeg_bytes_for_general,
           .mode_value = shared.m_mode_value,
           .m_nonSocketInst_count_value = shared.m_nonSocketInst_count_value,
           .DEC_m_settings_dict = shared.DEC_m_settings_dict,
           .device_IV_bytes = run.my_device_IV_bytes,
           .q_script_list_remote_to_user = queues.my_q_script_list_remote_to_user,
           .q_RBGimageData_tuple_for_id_generation =
               queues.my_q_RBGimageData_tuple_for_id_generation,
           .q_email_packet_processor_to_email_handler =
               queues.my_q_email_packet_processor_to_email_handler,
           .q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver =
               queues
                   .my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver,
           .q_verification_result_user_to_verification_server =
               queues.my_q_verification_result_user_to_verification_server,
           .q_packet_user_to_callback_function_handler =
               queues.my_q_packet_user_to_callback_function_handler,
           .g_need_to_send_data_to_callback_function = run.g_need_to_send_data_to_callback_function,
           .drawing_settings = run.drawing_settings,
           .DEC_g_model_inter_mean_dict = statistics(run.models.DEC_g_model_inter_mean_dict),
           .DEC_g_model_inter_stdev_dict = statistics(run.models.DEC_g_model_inter_stdev_dict),
           .DEC_g_model_intra_mean_dict = statistics(run.models.DEC_g_model_intra_mean_dict),
           .DEC_g_model_intra_stdev_dict = statistics(run.models.DEC_g_model_intra_stdev_dict),
           .g_known_idL_embeddingNP_tuple_file_pathname =
               run.files.g_known_idL_embeddingNP_tuple_file_pathname,
           .faceids_images_root_folder_pathname = run.faceids_folder_pathname,
           .cached_img_files_hashs_file_pathname = run.files.g_cached_img_files_hashs_file_pathname,
           .need_to_move_rejected_face_images = g_need_to_move_rejected_face_images,
           .id_sample_image_top_margin_ratio = g_sample_image_top_margin_ratio,
           .id_sample_image_btm_margin_ratio = g_sample_image_btm_margin_ratio,
           .id_sample_image_leftRight_margin_ratio = g_sample_image_leftRight_margin_ratio,
           .id_sample_image_img_dim = g_sample_image_img_dim,
           .g_display_image_compression_percentage = g_display_image_compression_percentage,
           .max_up_percent_for_registration = g_max_up_percent_for_registration,
           .max_down_percent_for_registration = g_max_down_percent_for_registration,
           .max_LR_angle_for_registration = g_max_LR_angle_for_registration,
           .max_tilt_deg_for_registration = g_max_tilt_deg_for_registration,
           .gpio = run.gpio},
      .json_report_sender =
          {.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver =
               queues
                   .my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver,
           .mode_value = shared.m_mode_value,
           .q_info_msg = run.my_q_info_msg},
      .emailing = {.q_email_packet_processor_to_email_handler =
                       queues.my_q_email_packet_processor_to_email_handler,
                   .q_info_msg = run.my_q_info_msg,
                   .mode_value = shared.m_mode_value},
      .callback_handler = {.callback_function = run.callback_function,
                           .q_packet_user_to_callback_function_handler =
                               queues.my_q_packet_user_to_callback_function_handler,
                           .q_info_msg = run.my_q_info_msg,
                           .mode_value = shared.m_mode_value},
      .general_streamer = {.streaming_port_no = g_http_video_streaming_port_for_general,
                           .q_http_stream_image_jpeg_bytes_for_general =
                               queues.my_q_http_stream_image_jpeg_bytes_for_general,
                           .mode_value = shared.m_mode_value,
                           .DEC_m_settings_dict = shared.DEC_m_settings_dict,
                           .q_info_msg = run.my_q_info_msg},
      .verification_server = {.q_imgType_RBGimage_tuple =
                                  queues.my_q_imgType_RBGimage_tuple_for_ver,
                              .q_verification_result_user_to_verification_server =
                                  queues.my_q_verification_result_user_to_verification_server,
                              .g_display_image_compression_percentage =
                                  g_display_image_compression_percentage,
                              .g_time_out_s = g_time_out_s,
                              .g_min_ref_image_dim = g_min_ref_image_dim,
                              .g_max_ref_image_dim = g_max_ref_image_dim,
                              .g_max_received_packet_size = g_max_received_packet_size,
                              .mode_value = shared.m_mode_value,
                              .DEC_m_settings_dict = shared.DEC_m_settings_dict,
                              .q_info_msg = run.my_q_info_msg},
      .controller_app_streamer = {.streaming_port_no = g_http_video_streaming_port_for_app,
                                  .q_http_stream_image_jpeg_bytes =
                                      queues.my_q_http_stream_image_jpeg_bytes_for_controller_app,
                                  .mode_value = shared.m_mode_value,
                                  .m_videoStream_ready_value = shared.m_videoStream_ready_value,
                                  .DEC_m_video_streaming_request_dict =
                                      shared.DEC_m_video_streaming_request_dict,
                                  .q_info_msg = run.my_q_info_msg},
      .detection = {
          .q_RBGimage_PICAM = queues.my_q_RBGimage_PICAM,
          .q_RBGimage_USB = queues.my_q_RBGimage_USB,
          .q_RBGimage_REF = queues.my_q_imgType_RBGimage_tuple_for_ver,
          .q_RBGimageData_tuple_for_id_generation =
              queues.my_q_RBGimageData_tuple_for_id_generation,
          .m_usb_cam_available_value = shared.m_usb_cam_available_value,
          .m_picam_available_value = shared.m_picam_available_value,
          .DEC_m_settings_dict = shared.DEC_m_settings_dict,
          .display = display_sizes(),
          .DEC_g_PROM_mono_settings_dict = run.models.DEC_g_PROM_mono_settings_dict,
          .DEC_g_PROM_stereo_settings_dict = run.models.DEC_g_PROM_stereo_settings_dict,
          .cascade = cascade_settings(),
          .g_display_image_compression_percentage = g_display_image_compression_percentage,
          .q_output_packet_from_PROM_to_EF_for_camera =
              queues.my_q_output_packet_from_PROM_to_EF_for_camera,
          .q_output_packet_from_PROM_to_EF_for_verification =
              queues.my_q_output_packet_from_PROM_to_EF_for_verification,
          .q_output_packet_from_PROM_to_EF_for_id_creation =
              queues.my_q_output_packet_from_PROM_to_EF_for_id_creation,
          .mode_value = shared.m_mode_value,
          .m_PROM_count_value = shared.m_PROM_count_value,
          .interpolation_for_err_image = g_image_resize_interpolation_for_err_image,
          .g_cam_err_image_file_pathname = run.files.g_cam_err_image_file_pathname,
          .g_no_cam_image_file_pathname = run.files.g_no_cam_image_file_pathname,
          .q_info_msg = run.my_q_info_msg}};
}

// Attaches to each named table entry a lambda that calls one worker function with its member of
// the Wiring. The lambdas capture wiring by reference, so the Wiring passed in must stay alive as
// long as any body may run; in run_service it is a local that lives until run_workers returns.
// controller_app_streamer's arguments are built, but no entry here is given a body for them.
void set_worker_bodies(std::vector<WorkerEntry>& table, const Wiring& wiring) {
  // The settings handler's struct was built by settings_handler_args from shared, the queues, the
  // info queue and the remote listening port.
  worker_entry(table, "p_setting_and_remote_instruction_handler").body = [&wiring] {
    remote::p_setting_and_remote_instruction_handler(wiring.settings_handler);
  };
  // info_logging is the one struct holding the info log file path and the log-list bound; every
  // other struct only gets the same info queue.
  worker_entry(table, "p_info_logging").body = [&wiring] {
    device::p_info_logging(wiring.info_logging);
  };
  // Besides identification, this is the only body whose struct holds the run's Gpio.
  worker_entry(table, "p_LED_and_shutdown_control").body = [&wiring] {
    device::p_LED_and_shutdown_control(wiring.led_and_shutdown_control);
  };
  // Its struct holds *run.cameras.picam, taken when wire_workers ran, so run.cameras.picam must be
  // non-null by then.
  worker_entry(table, "p_loading_image_from_picamera").body = [&wiring] {
    camera::p_loading_image_from_picamera(wiring.picamera);
  };
  // Its struct holds run.cameras.usbcam as open_camera, with the probe start wait and the sleep
  // between image read trials.
  worker_entry(table, "p_loading_image_from_usb_camera").body = [&wiring] {
    camera::p_loading_image_from_usb_camera(wiring.usb_camera);
  };
  // The entry named p_embedding_processor runs identification::p_embedding_processor and takes the
  // identification struct, not the embedding one.
  worker_entry(table, "p_embedding_processor").body = [&wiring] {
    identification::p_embedding_processor(wiring.identification);
  };
  // p_EF is the body that takes the embedding struct.
  worker_entry(table, "p_EF").body = [&wiring] { embedding::p_EF(wiring.embedding); };
  // Its tuple queue is the same object the identification struct holds.
  worker_entry(table, "p_handle_send_to_jsonserver").body = [&wiring] {
    services::p_handle_send_to_jsonserver(wiring.json_report_sender);
  };
  // Its email packet queue is the same object the identification struct holds.
  worker_entry(table, "p_handle_emailing").body = [&wiring] {
    services::p_handle_emailing(wiring.emailing);
  };
  // p_PROM takes the detection struct, which holds the camera, reference-image and id-generation
  // queues and the three PROM-to-EF queues.
  worker_entry(table, "p_PROM").body = [&wiring] { detection::p_PROM(wiring.detection); };
  // Gets run.callback_function, which stays empty when the parameters named no callback.
  worker_entry(table, "p_callback_function_handler").body = [&wiring] {
    services::p_callback_function_handler(wiring.callback_handler);
  };
  // Serves on g_http_video_streaming_port_for_general, with the general JPEG queue the
  // identification struct also holds.
  worker_entry(table, "p_http_video_streaming_for_general").body = [&wiring] {
    services::p_http_video_streaming_for_general(wiring.general_streamer);
  };
  // Its image queue is the same object detection holds as q_RBGimage_REF.
  worker_entry(table, "p_verification_server").body = [&wiring] {
    services::p_verification_server(wiring.verification_server);
  };
}

}  // namespace quorvane::startup
