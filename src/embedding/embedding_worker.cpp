#include "embedding/embedding_worker.h"

#include <chrono>
#include <optional>

#include "embedding/embedding_processor.h"
#include "pipeline/setting_keys.h"
#include "runtime/debug.h"
#include "runtime/fault_reporter.h"
#include "runtime/full_queue_notice.h"
#include "runtime/notifier.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::embedding {

namespace {

constexpr int check_counter_interval = 10;

// One line per kind of error at once, then at most one an interval with its
// count: a fault that repeats with every frame would otherwise flood the log,
// and one told only once would hide that it came back.
class ErrorReport {
 public:
  ErrorReport(runtime::FaultReporter& faults, runtime::Clock& clock)
      : faults_(faults), clock_(clock) {}
  void operator()(const std::string& kind, const std::string& text) {
    faults_.report(kind, "Error: embedding worker, " + kind + ": " + runtime::shown_error(text),
                   clock_.now());
  }

 private:
  runtime::FaultReporter& faults_;
  runtime::Clock& clock_;
};

// An enrolment or verification packet is taken only while its output has
// room: those outputs hold the worker rather than drop what someone asked
// for, and a worker held there would serve no camera packet.
std::optional<pipeline::DetectionPacket> take_packet(const EmbeddingWorkerArgs& args) {
  if (args.q_output_packet_from_EF_for_id_creation.has_room())
    if (auto packet = args.q_input_packet_nt_to_EFnet_for_id_creation.try_take()) return packet;
  if (args.q_output_packet_from_EF_for_verification.has_room())
    if (auto packet = args.q_input_packet_nt_to_EFnet_for_verification.try_take()) return packet;
  // Only the newest camera packet matters; the older ones are dropped unseen.
  return args.q_input_packet_nt_to_EFnet_for_camera.take_newest();
}

}  // namespace

void p_EF(const EmbeddingWorkerArgs& args) {
  runtime::FaultReporter faults(args.q_info_msg);
  ErrorReport report(faults, args.clock);
  std::optional<ModelBank> bank;
  double current_detect_conf_percent = 0.0;
  try {
    EFModelDictionary dictionary = read_ef_model_dictionary(args.DEC_g_EF_settings_dict);
    current_detect_conf_percent =
        args.DEC_m_settings_dict.get_double(pipeline::key::detect_conf_percent);
    bank.emplace(std::move(dictionary), args.open_session, args.decryption_matrix);
  } catch (...) {
    args.q_info_msg.put("Error: embedding worker could not start: " +
                        runtime::shown_error(runtime::current_exception_text()));
    return;
  }
  runtime::debug_line("embedding", "Start processing incoming packets ......");

  EmbeddingProcessor processor(
      *bank, args.DEC_m_settings_dict,
      {.limits = {args.same_face_IOU_threshold, args.max_reuse_embedding_count},
       .g_min_dim_for_ef_net_b4_switch_to_large_image =
           args.g_min_dim_for_ef_net_b4_switch_to_large_image,
       .g_rotate_eyes_only_images = args.g_rotate_eyes_only_images,
       .interpolation = args.interpolation,
       .DEC_g_model_inter_mean_dict = args.DEC_g_model_inter_mean_dict,
       .DEC_g_model_inter_stdev_dict = args.DEC_g_model_inter_stdev_dict,
       .DEC_g_model_intra_mean_dict = args.DEC_g_model_intra_mean_dict,
       .DEC_g_model_intra_stdev_dict = args.DEC_g_model_intra_stdev_dict},
      current_detect_conf_percent);

  runtime::Notifier intake;
  intake.watch(args.q_input_packet_nt_to_EFnet_for_id_creation);
  intake.watch(args.q_input_packet_nt_to_EFnet_for_verification);
  intake.watch(args.q_input_packet_nt_to_EFnet_for_camera);
  intake.watch_takes(args.q_output_packet_from_EF_for_id_creation);
  intake.watch_takes(args.q_output_packet_from_EF_for_verification);
  runtime::FullQueueNotice to_id_creation(faults, args.clock,
                                          "Error: the embedding worker waits to hand on an "
                                          "enrolment packet: the identification worker does "
                                          "not take them.");
  runtime::FullQueueNotice to_verification(faults, args.clock,
                                           "Error: the embedding worker waits to hand on a "
                                           "verification packet: the identification worker "
                                           "does not take them.");
  int check_counter = 0;
  bool took_packet = false;
  while (true) {
    ++check_counter;
    args.m_EF_count_value.raise();
    // Only an idle worker waits: the next packet may already wait.
    if (!took_packet) intake.wait_for(runtime::mode_check_interval);
    if (args.mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT) return;
    if (check_counter == check_counter_interval) {
      check_counter = 0;
      faults.flush(args.clock.now());
      if (const auto failure = runtime::guarded([&] {
            processor.set_current_detect_conf_percent(
                args.DEC_m_settings_dict.get_double(pipeline::key::detect_conf_percent));
          }))
        report("threshold", *failure);
    }

    std::optional<pipeline::DetectionPacket> com_data = take_packet(args);
    took_packet = com_data.has_value();
    if (!com_data) continue;

    pipeline::EmbeddingPacket current_image_data_list;
    const int type = com_data->this_imgType;
    if (const auto failure =
            runtime::guarded([&] { current_image_data_list = processor.process(*com_data); })) {
      const std::string reason = runtime::shown_error(*failure);
      if (is_id_creation_image(type))
        // Told for each picture: the line names the one its face ID lacks.
        args.q_info_msg.put("Error: embedding worker, " + processor.stage() + ": the image " +
                            runtime::shown(com_data->this_image_file_pathname.value_or("")) +
                            " cannot be used: " + reason + "; it goes on unexamined");
      else
        report(processor.stage(), *failure);
      processor.clear_tracking();
      current_image_data_list = packet_without_faces(*com_data);
      // A picture the networks failed on is not one without a face: enrolment
      // keeps it for the next start, and a verification client is answered at once.
      if (is_id_creation_image(type) || is_verification_image(type))
        current_image_data_list.detection.not_examined = reason;
    }
    if (is_id_creation_image(type))
      to_id_creation.put(args.q_output_packet_from_EF_for_id_creation,
                         std::move(current_image_data_list));
    else if (is_verification_image(type))
      to_verification.put(args.q_output_packet_from_EF_for_verification,
                          std::move(current_image_data_list));
    else
      args.q_output_packet_from_EF_for_processing.put(std::move(current_image_data_list));
  }
}

}  // namespace quorvane::embedding
