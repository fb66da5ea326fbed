/*
 * Builds the per-image embedder used by best-image selection. It completes a copy of the
 * reference-embedding settings with crop constants read from the model dictionary, and with tensor
 * names and the smallest face size taken from the enrolment model. It then returns a closure that
 * runs reference-embedding generation on one file. The settings are fixed when the embedder is
 * made. The model, info queue and decryption key are held by reference, so all three must outlive
 * the embedder. The session is fetched on each call, so the model need only be open when images
 * are embedded, not when the embedder is built.
 */
#include "enrolment/centred_face_embedder.h"

#include <stdexcept>

#include "enrolment/reference_embedding.h"
#include "pipeline/model_keys.h"

namespace quorvane::enrolment {

namespace {

// Returns a crop constant's entry. Throws std::invalid_argument naming the key when d is not an
// object, lacks the key, or holds a non-number there. whole and ratio read that entry as an int or
// a double.
const runtime::Value& crop_entry(const runtime::Value& d, const char* key) {
  if (!d.is_object() || !d.contains(key) || !d.at(key).is_number())
    throw std::invalid_argument(std::string("the combined graph's model dictionary lacks the crop "
                                            "constant \"") +
                                key + "\"");
  return d.at(key);
}

int whole(const runtime::Value& d, const char* key) {
  return crop_entry(d, key).get<int>();
}
double ratio(const runtime::Value& d, const char* key) {
  return crop_entry(d, key).get<double>();
}

}  // namespace

ImageEmbedder most_centred_face_embedder(const EnrolmentModel& model, const runtime::Value& d,
                                         ReferenceEmbeddingSettings s,
                                         runtime::Queue<std::string>& q_info_msg,
                                         const DecodeKey& efnet_decryption_matrix) {
  // read_crop_entries pulls each crop constant through the two readers. The first missing or
  // non-numeric constant throws, so an embedder is never built from partial crop settings.
  const pipeline::CropEntries crop =
      pipeline::read_crop_entries([&d](const char* key) { return whole(d, key); },
                                  [&d](const char* key) { return ratio(d, key); });
  // The full-face crop constants shape the inputs to the fnet networks; the eye-only constants
  // below shape the inputs to the enet networks.
  s.fnet_in_img_width = crop.fullface_width;
  s.fnet_in_img_height = crop.fullface_height;
  s.top_margin_ratio_for_input_to_fnet = crop.fullface_top_margin;
  s.btm_margin_ratio_for_input_to_fnet = crop.fullface_btm_margin;
  s.leftRight_margin_ratio_for_input_to_fnet = crop.fullface_sides_margin;
  s.enet_in_img_width = crop.eyesonly_width;
  s.enet_in_img_height = crop.eyesonly_height;
  s.top_margin_ratio_for_input_to_enet = crop.eyesonly_top_margin;
  s.btm_margin_ratio_for_input_to_enet = crop.eyesonly_btm_margin;
  s.leftRight_margin_ratio_for_input_to_enet = crop.eyesonly_sides_margin;
  // These two margins apply to eye-only crops taken from rotated images.
  s.const_eyesonly_margin_ratio_for_rotated_img = crop.eyesonly_rotated_margin;
  s.const_eyesonly_btm_portion_ratio_for_rotated_img = crop.eyesonly_rotated_btm_portion;

  const EnrolmentTensors& t = model.tensors();
  // The smallest face size always comes from the model, replacing whatever the caller's settings
  // held.
  s.min_face_size = model.const_pnet_min_face_dim();
  s.cascade = {t.ref_brain_input_normed_RBG_BXYC_images_pNet,
               t.ref_brain_input_normed_24x24_RBG_BXYC_images_rNet,
               t.ref_brain_input_normed_48x48_RBG_BXYC_images_oNet,
               t.ref_brain_bbox_conf_coor_from_pNet,
               t.ref_brain_bbox_conf_coor_from_rNet,
               t.ref_brain_bbox_conf_coor_landmarks_from_oNet};
  s.brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet =
      t.ref_brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet;
  s.brain_input_normed_RBG_BYXC_images_heavy_enet =
      t.ref_brain_input_normed_RBG_BYXC_images_heavy_enet;
  s.brain_input_normed_RBG_BYXC_images_heavy_fnet =
      t.ref_brain_input_normed_RBG_BYXC_images_heavy_fnet;
  s.brain_input_normed_RBG_BYXC_images_lite_enet =
      t.ref_brain_input_normed_RBG_BYXC_images_lite_enet;
  s.brain_input_normed_RBG_BYXC_images_lite_fnet =
      t.ref_brain_input_normed_RBG_BYXC_images_lite_fnet;
  s.brain_bbox_conf_from_mNet = t.ref_brain_bbox_conf_from_mNet;
  s.normalised_embeddings_heavy_enet = t.ref_normalised_embeddings_heavy_enet;
  s.normalised_embeddings_heavy_fnet = t.ref_normalised_embeddings_heavy_fnet;
  s.normalised_embeddings_lite_enet = t.ref_normalised_embeddings_lite_enet;
  s.normalised_embeddings_lite_fnet = t.ref_normalised_embeddings_lite_fnet;

  // s is captured by value, so later changes to the caller's settings do not reach this embedder.
  return [&model, s, &q_info_msg,
          &efnet_decryption_matrix](const std::string& file) -> std::optional<ImageEmbedding> {
    // model.sess() throws std::logic_error at this point if the model is not open when an image is
    // embedded.
    ReferenceFaceData face = generate_embedding_of_most_centered_face_image_flexibleInputPSize(
        file, model.sess(), s, q_info_msg, efnet_decryption_matrix);
    // An image is good only with all four embeddings and its sample.
    if (!face.heavy_enet_embedding || !face.heavy_fnet_embedding || !face.lite_enet_embedding ||
        !face.lite_fnet_embedding || face.sample_image_RBG_YXC_uint8.empty())
      return std::nullopt;
    // face is local to this call, so its embeddings and sample can be moved out rather than
    // copied.
    return ImageEmbedding{
        std::move(*face.heavy_enet_embedding), std::move(*face.heavy_fnet_embedding),
        std::move(*face.lite_enet_embedding), std::move(*face.lite_fnet_embedding),
        std::move(face.sample_image_RBG_YXC_uint8)};
  };
}

}  // namespace quorvane::enrolment
