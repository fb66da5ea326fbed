#pragma once

// The per-image embedder of the batch enrolment: the most-centred face of an
// image file, found by the pyramid cascade and embedded by the four networks
// in the combined graph's open session.

#include <string>

#include "enrolment/best_image_selection.h"
#include "enrolment/enrolment_model.h"
#include "quorvane/constants.h"
#include "quorvane/reference_embedding.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::enrolment {

// `settings` gives the thresholds, mouth check, sample crop and interpolation;
// the tensor names and the smallest face come from `model`, the twelve crop
// constants from `DEC_g_PROMEF_settings_dict` (read once here: throws
// std::invalid_argument naming one that is missing). The model's session
// must stay open while the embedder is used. An image without a usable face,
// or without an eye-region embedding, gives nothing.
ImageEmbedder most_centred_face_embedder(const EnrolmentModel& model,
                                         const runtime::Value& DEC_g_PROMEF_settings_dict,
                                         ReferenceEmbeddingSettings settings,
                                         runtime::Queue<std::string>& q_info_msg,
                                         const DecodeKey& efnet_decryption_matrix);

}  // namespace quorvane::enrolment
