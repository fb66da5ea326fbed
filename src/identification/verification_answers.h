#pragma once

// Verification answers: the embeddings of a reference image's largest face
// are kept for a moment, and the next camera frame's faces are compared with
// them, each through the network that embedded it.

#include <opencv2/core.hpp>
#include <optional>
#include <span>
#include <string>

#include "identification/face_identification.h"
#include "identification/worker_state.h"
#include "pipeline/annotation_records.h"
#include "pipeline/records.h"
#include "runtime/clock.h"
#include "runtime/queue.h"

namespace quorvane::identification {

// A reference packet: keeps its largest face's embeddings in `reference`
// (the first of equal areas; replacing an older reference). A packet without
// faces changes nothing; a largest face without any embedding puts "Failed to
// detect proper face in verification reference image." on `q_info_msg` and
// keeps the older reference.
void keep_verification_reference(const pipeline::EmbeddingPacket& packet, runtime::Clock& clock,
                                 std::optional<ReferenceImage>& reference,
                                 runtime::Queue<std::string>& q_info_msg);

// A reference that the networks could not examine: the answer that refuses its
// request at once ("Error during face detection of reference image."), as no
// camera face can be compared with it. Nothing for any other packet.
std::optional<pipeline::VerificationAnswer> unexamined_reference_answer(
    const pipeline::EmbeddingPacket& packet);

// A camera frame while a reference is kept: uses the reference up (it serves
// one frame) and, when the frame comes less than a second after it, returns
// the answer. Every face that passed the dimension tests and whose network
// embedded the reference too gets its verification confidence in its entry
// and in "faces". "return_image" holds `this_drawn_image_np` when the
// reference asked for it.
std::optional<pipeline::VerificationAnswer> answer_verification(
    const pipeline::EmbeddingPacket& packet, std::span<pipeline::FaceIdentification> entries,
    const cv::Mat& this_drawn_image_np, const StatisticsDicts& statistics, runtime::Clock& clock,
    std::optional<ReferenceImage>& reference);

}  // namespace quorvane::identification
