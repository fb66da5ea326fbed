// The host's entries to the reference-image utilities: plain images and
// callbacks in, the internal operations on OpenCV arrays and queues behind.

#include <opencv2/core.hpp>
#include <stdexcept>

#include "enrolment/network_session.h"
#include "enrolment/reference_cascades.h"
#include "enrolment/reference_embedding.h"
#include "enrolment/single_face_embedding.h"
#include "quorvane/reference_embedding.h"

namespace quorvane {

namespace {

// A view of the host's pixels, checked against the stated size.
cv::Mat view_of(const Image& image, const char* what) {
  // The byte count is checked in size_t against height*width*3, which must match exactly. For
  // example, a 2x4 image needs 24 bytes. Any channel count but three is refused before the view is
  // built.
  if (image.height < 1 || image.width < 1 || image.channels != 3 ||
      image.data.size() != static_cast<std::size_t>(image.height) * image.width * 3)
    throw std::invalid_argument(std::string(what) +
                                " is not an image of three 8-bit channels of its stated size");
  // The Mat wraps the host's bytes without copying, so it is usable only while `image` is alive.
  // const_cast is needed because cv::Mat takes a non-const pointer; the callees receive the view
  // as a const cv::Mat&.
  return cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.data.data()));
}

Image image_of(const cv::Mat& mat) {
  // A non-continuous Mat, such as a region of a larger one, has gaps between its rows. It is
  // cloned into one block first so that total()*elemSize() bytes can be copied as a single range.
  const cv::Mat whole = mat.isContinuous() ? mat : mat.clone();
  Image image;
  image.height = whole.rows;
  image.width = whole.cols;
  image.channels = whole.channels();
  image.data.assign(whole.data, whole.data + whole.total() * whole.elemSize());
  return image;
}

// Converts the faces to the host's form. Each box becomes x1, y1, x2, y2 and score, and each
// landmark row becomes ten doubles. num_bbox counts boxes only, so after the fixed-size cascade it
// can be positive while keypoints stays empty.
CascadeFaces faces_of(const enrolment::ReferenceFaces& faces) {
  CascadeFaces out;
  out.num_bbox = static_cast<int>(faces.boxes.size());
  for (const auto& b : faces.boxes)
    out.bboxes_abs_minXminYmaxXmaxY_conf.push_back({b.x1, b.y1, b.x2, b.y2, b.score});
  for (const auto& k : faces.keypoints) {
    std::array<double, 10> row{};
    for (int i = 0; i < 10; ++i) row[i] = k[i];
    out.keypoints.push_back(row);
  }
  return out;
}

}  // namespace

// Impl owns the graph session opened from the path. A failure in open_graph_session propagates out
// of this constructor, so no half-built NetworkSession exists.
NetworkSession::NetworkSession(const std::string& graph_file_pathname)
    : impl_(std::make_unique<Impl>(Impl{analysis::open_graph_session(graph_file_pathname)})) {}

// The destructor is defined here, where Impl's definition is included, because destroying a
// unique_ptr needs the complete type.
NetworkSession::~NetworkSession() = default;

CascadeFaces flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
    NetworkSession& sess, const Image& input_image_BGR_YXC_uint8, int min_face_size,
    double scale_factor_for_pnet, const FlexibleCascadeTensors& tensors, double stage_1_threshold,
    double stage_2_threshold, double stage_3_threshold) {
  return faces_of(enrolment::flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
      *sess.impl().sess, view_of(input_image_BGR_YXC_uint8, "the cascade's image"), min_face_size,
      scale_factor_for_pnet, tensors, stage_1_threshold, stage_2_threshold, stage_3_threshold));
}

CascadeFaces fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
    const Image& corrected_size_input_image_RBG_uint8, NetworkSession& sess,
    const std::vector<double>& scales_for_pnet_list, int input_img_width, int input_img_height,
    const FixedCascadeTensors& tensors, double stage_1_threshold, double stage_2_threshold,
    double stage_3_threshold) {
  return faces_of(enrolment::fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
      view_of(corrected_size_input_image_RBG_uint8, "the cascade's image"), *sess.impl().sess,
      scales_for_pnet_list, input_img_width, input_img_height, tensors, stage_1_threshold,
      stage_2_threshold, stage_3_threshold));
}

ReferenceEmbedding generate_embedding_of_most_centered_face_image_flexibleInputPSize(
    const std::string& file_pathname, NetworkSession& sess,
    const ReferenceEmbeddingSettings& settings,
    const std::function<void(const std::string& info_msg)>& q_info_msg,
    const DecodeKey& efnet_decryption_matrix) {
  // Info lines go to a local queue while the run lasts and reach the callback only after it
  // returns. If the inner call throws, none are delivered.
  runtime::Queue<std::string> lines;
  const auto data = enrolment::generate_embedding_of_most_centered_face_image_flexibleInputPSize(
      file_pathname, *sess.impl().sess, settings, lines, efnet_decryption_matrix);
  // With an empty callback the collected lines are dropped.
  if (q_info_msg)
    for (const auto& line : lines.take_all()) q_info_msg(line);
  ReferenceEmbedding out;
  out.heavy_enet_embedding = data.heavy_enet_embedding;
  out.heavy_fnet_embedding = data.heavy_fnet_embedding;
  out.lite_enet_embedding = data.lite_enet_embedding;
  out.lite_fnet_embedding = data.lite_fnet_embedding;
  // A failed run leaves the sample Mat empty, so the host's sample image stays
  // default-constructed.
  if (!data.sample_image_RBG_YXC_uint8.empty())
    out.sample_image_RBG_YXC_uint8 = image_of(data.sample_image_RBG_YXC_uint8);
  return out;
}

std::optional<std::vector<double>> generate_embedding_of_single_face_image_fixedInputPSize(
    const std::string& file_pathname, NetworkSession& sess,
    const SingleFaceEmbeddingSettings& settings,
    const std::function<void(const std::string& err_msg, bool shutdown)>&
        q_err_msg_shutdown_trigger_tuple,
    const DecodeKey& fnet_decryption_matrix) {
  // Error and shutdown items are gathered in the same way and then passed to the callback as their
  // two fields.
  runtime::Queue<pipeline::ErrMsgShutdownTrigger> items;
  auto embedding = enrolment::generate_embedding_of_single_face_image_fixedInputPSize(
      file_pathname, *sess.impl().sess, settings, items, fnet_decryption_matrix);
  if (q_err_msg_shutdown_trigger_tuple)
    for (const auto& item : items.take_all())
      q_err_msg_shutdown_trigger_tuple(item.err_msg, item.shutdown);
  return embedding;
}

}  // namespace quorvane
