// The host's entry to the batch enrolment: everything the service's start-up
// would hand it (model dictionaries, statistics, device key material, the
// information queue and the mode cell) is made here, so the host gives only
// its folders and choices.

#include <opencv2/core.hpp>

#include "analysis/graph_session.h"
#include "crypto/key_material.h"
#include "crypto/secrets.h"
#include "enrolment/batch_enrolment.h"
#include "enrolment/centred_face_embedder.h"
#include "pipeline/cascade_settings.h"
#include "pipeline/model_dictionaries.h"
#include "pipeline/run_constants.h"
#include "platform/module_folder.h"
#include "quorvane/batch_enrolment.h"
#include "runtime/worker.h"

namespace quorvane {

namespace {

// Converts one enrolment record into the host-facing form: the sample picture becomes a flat byte
// array read from datastart to dataend, its width and height are kept beside it so the host can
// rebuild the picture, and the four embeddings are copied across unchanged.
EnrolledFaceId enrolled(const std::string& id, const enrolment::EnrolmentRecord& record) {
  EnrolledFaceId face;
  face.id = id;
  // A non-continuous Mat, such as a region of a larger picture, has gaps between its rows, so the
  // range from datastart to dataend would take in bytes outside the picture. clone gives packed
  // rows, so the range holds exactly rows times cols times channels bytes; a three-channel 160 x
  // 160 sample, for example, gives 76800 bytes.
  const cv::Mat sample = record.best_image_BGR_uint8.isContinuous()
                             ? record.best_image_BGR_uint8
                             : record.best_image_BGR_uint8.clone();
  face.sample_width = sample.cols;
  face.sample_height = sample.rows;
  face.best_image_BGR_uint8.assign(sample.datastart, sample.dataend);
  face.best_image_heavy_enet_embedding = record.best_image_heavy_enet_embedding;
  face.best_image_heavy_fnet_embedding = record.best_image_heavy_fnet_embedding;
  face.best_image_lite_enet_embedding = record.best_image_lite_enet_embedding;
  face.best_image_lite_fnet_embedding = record.best_image_lite_fnet_embedding;
  return face;
}

}  // namespace

// Builds every service-side input of the batch enrolment from the host's request and setup, runs
// the enrolment, and converts its outcome. No exception leaves the function: any failure becomes
// text in result.error. The info lines gathered up to that point are returned whether the run
// succeeds or fails.
BatchEnrolment get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(
    const BatchEnrolmentRequest& request, const HostSetup& setup) {
  BatchEnrolment result;
  // Declared before the try so that lines put by the enrolment before a failure can still be
  // drained into result.info_lines after the catch.
  runtime::Queue<std::string> q_info_msg;
  try {
    // An empty module_folder in the setup falls back to the folder of the loaded module.
    const std::string module_folder =
        setup.module_folder.empty() ? platform::loaded_module_folder() : setup.module_folder;
    const pipeline::ModelDictionaries models = pipeline::make_model_dictionaries(module_folder);
    const crypto::cAES_CBC_PKCS7 AES_CBC_PKCS7;
    // The CPU serial number is the single source for both the device IV and the device key; the
    // key also mixes in the salt taken from the host's secrets.
    const std::string cpu_serial_number_str = crypto::get_cpu_serial_number_for_RPI();
    const crypto::Bytes device_IV_bytes =
        crypto::device_IV_bytes_from_serial(cpu_serial_number_str);
    const auto password_bytes = crypto::device_key_bytes_from_serial(
        AES_CBC_PKCS7, crypto::keyGen_salt_bytes(setup.secrets), cpu_serial_number_str);
    // A key that cannot be derived stops the batch here, and the message reaches the host through
    // result.error.
    if (!password_bytes) throw std::runtime_error("the device key could not be derived");
    // The mode cell starts in operation mode and is handed to the enrolment through the args.
    runtime::ModeCell mode_value{SYS_MODE_OPERATION_INT};
    // The four statistics dictionaries are decoded once here and then shared by every ID in the
    // batch.
    const analysis::StatisticsDict
        inter_mean = models.DEC_g_model_inter_mean_dict.get<analysis::StatisticsDict>(),
        inter_stdev = models.DEC_g_model_inter_stdev_dict.get<analysis::StatisticsDict>(),
        intra_mean = models.DEC_g_model_intra_mean_dict.get<analysis::StatisticsDict>(),
        intra_stdev = models.DEC_g_model_intra_stdev_dict.get<analysis::StatisticsDict>();
    // The service's own cascade, mouth and sample settings.
    const pipeline::CascadeSettings cascade = pipeline::cascade_settings();
    // Only include_BW_images comes from the request; the other values come from the service's
    // cascade settings and pipeline constants. The crop constants, tensor names and smallest face
    // size are added later by most_centred_face_embedder.
    ReferenceEmbeddingSettings settings;
    settings.include_BW_images = request.include_BW_images;
    settings.scale_factor_for_pnet = cascade.scale_factor_for_pNet;
    settings.stage_1_threshold = cascade.stage_1_threshold;
    settings.stage_2_threshold = cascade.stage_2_threshold;
    settings.stage_3_threshold = cascade.stage_3_threshold;
    settings.mnet_in_img_width = cascade.g_mnet_in_img_width;
    settings.mnet_in_img_height = cascade.g_mnet_in_img_height;
    settings.side_to_mouth_width_ratio_for_mouth_detection =
        cascade.g_side_to_mouth_width_ratio_for_mouth_detection;
    settings.minimum_mouth_dim_for_mouth_detection =
        cascade.g_minimum_mouth_dim_for_mouth_detection;
    settings.threshold_for_mouth_detection = cascade.threshold_for_mouth_detection;
    settings.g_rotate_eyes_only_images = pipeline::g_rotate_eyes_only_images;
    settings.sample_image_img_dim = pipeline::g_sample_image_img_dim;
    settings.sample_image_top_margin_ratio = pipeline::g_sample_image_top_margin_ratio;
    settings.sample_image_btm_margin_ratio = pipeline::g_sample_image_btm_margin_ratio;
    settings.sample_image_leftRight_margin_ratio = pipeline::g_sample_image_leftRight_margin_ratio;
    settings.interpolation = pipeline::g_image_resize_interpolation_for_efnet;
    const enrolment::BatchEnrolmentArgs args{
        .brain_version_str = request.brain_version_str,
        .faceids_images_root_folder_pathname = request.faceids_images_root_folder_pathname,
        .cached_img_files_hashs_file_pathname = request.cached_img_files_hashs_file_pathname,
        .need_to_move_rejected_face_images = request.need_to_move_rejected_face_images,
        .q_info_msg = q_info_msg,
        .AES_CBC_PKCS7 = AES_CBC_PKCS7,
        .password_bytes = *password_bytes,
        .device_IV_bytes = device_IV_bytes,
        .mode_value = mode_value,
        .DEC_g_PROMEF_settings_dict = models.DEC_g_PROMEF_settings_dict,
        .same_id_minimum_conf_percentage = request.same_id_minimum_conf_percentage,
        .g_model_inter_mean_dict = inter_mean,
        .g_model_inter_stdev_dict = inter_stdev,
        .g_model_intra_mean_dict = intra_mean,
        .g_model_intra_stdev_dict = intra_stdev,
        .open_graph =
            [](const std::filesystem::path& file) { return analysis::open_graph_session(file); },
        .make_embedder =
            [&](const enrolment::EnrolmentModel& model) {
              // The lambda captures models, settings and q_info_msg by reference, so any embedder
              // it builds is usable only while this function is still running. settings is copied
              // into the embedder, so each embedder fills in its own copy.
              return enrolment::most_centred_face_embedder(model, models.DEC_g_PROMEF_settings_dict,
                                                           settings, q_info_msg,
                                                           EMBBEDING_DECODE_KEY);
            },
    };
    // An empty optional leaves result.new_ids empty without setting an error.
    const auto new_ids =
        enrolment::get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(args);
    if (new_ids)
      for (const auto& [id, record] : *new_ids) result.new_ids.push_back(enrolled(id, record));
  } catch (...) {
    // catch (...) also catches exceptions that do not derive from std::exception;
    // current_exception_text turns whatever was thrown into the error text.
    result.error = runtime::current_exception_text();
  }
  while (auto line = q_info_msg.try_take()) result.info_lines.push_back(std::move(*line));
  return result;
}

}  // namespace quorvane
