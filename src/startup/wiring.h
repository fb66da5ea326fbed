#pragma once

// The argument structs of the workers built into the library, bound to the
// objects of one run: every worker that shares a queue, cell or dictionary is
// handed the very same object.

#include <string>
#include <vector>

#include "camera/camera_sources.h"
#include "camera/picamera_worker.h"
#include "camera/usb_camera_worker.h"
#include "crypto/bytes.h"
#include "detection/detection_worker.h"
#include "device/info_logging.h"
#include "device/led_and_shutdown_control.h"
#include "embedding/embedding_worker.h"
#include "pipeline/file_locations.h"
#include "pipeline/model_dictionaries.h"
#include "pipeline/queues.h"
#include "pipeline/shared_state.h"
#include "platform/gpio.h"
#include "quorvane/secrets.h"
#include "remote/setting_and_remote_instruction_handler.h"
#include "runtime/queue.h"
#include "services/callback_handler.h"
#include "services/controller_app_video_streamer.h"
#include "services/emailing.h"
#include "services/general_video_streamer.h"
#include "services/json_report_sender.h"
#include "services/verification_server.h"
#include "startup/orchestration.h"

namespace quorvane::startup {

// What run has fixed by the time it creates the workers.
struct RunObjects {
  pipeline::SharedState& shared;
  pipeline::Queues& queues;
  runtime::Queue<std::string>& my_q_info_msg;
  const pipeline::FileLocations& files;
  const pipeline::ModelDictionaries& models;
  const DecodeKey& my_decryption_matrix_for_efnet;
  runtime::Value DEC_functional_setting_dict;
  crypto::Bytes my_device_IV_bytes;
  crypto::Bytes my_keyGen_salt_bytes;
  const Secrets& secrets;
  camera::CameraSources& cameras;
  platform::Gpio& gpio;
  CallbackFunction callback_function = {};  // empty: no callback
};

struct Wiring {
  remote::SettingAndRemoteInstructionHandlerArgs settings_handler;
  device::InfoLoggingArgs info_logging;
  device::LedAndShutdownControlArgs led_and_shutdown_control;
  camera::PicameraWorkerArgs picamera;
  camera::UsbCameraWorkerArgs usb_camera;
  embedding::EmbeddingWorkerArgs embedding;
  services::HandleSendToJsonserverArgs json_report_sender;
  services::HandleEmailingArgs emailing;
  services::CallbackFunctionHandlerArgs callback_handler;
  services::HttpVideoStreamingForGeneralArgs general_streamer;
  services::VerificationServerArgs verification_server;
  // Created with its arguments, never started.
  services::HttpVideoStreamingForControllerAppArgs controller_app_streamer;
  detection::PromArgs detection;
};

Wiring wire_workers(const RunObjects& run);

// Gives every worker the wiring has its body in the start-order table.
void set_worker_bodies(std::vector<WorkerEntry>& table, const Wiring& wiring);

}  // namespace quorvane::startup
