/*
 * Maps an image type and the three live settings to the flags of the networks to run, with
 * `fast_mode` picking the lite or heavy size class for verification and camera images.
 */
#include "embedding/embedding_networks.h"

#include "quorvane/constants.h"

namespace quorvane::embedding {

NetworkChoice choose_networks(int imgType, const NetworkSettings& settings,
                              bool one_or_more_mouth_is_missing) {
  NetworkChoice choice;
  auto run = [&choice](Network network) { choice.need_to_run[index_of(network)] = true; };
  const Network enet = settings.fast_mode ? Network::lite_enet : Network::heavy_enet;
  const Network fnet = settings.fast_mode ? Network::lite_fnet : Network::heavy_fnet;
  if (is_id_creation_image(imgType)) {
    // ID-creation images run both sizes of both regions whatever the settings say.
    for (const Network network : all_networks) run(network);
  } else if (is_verification_image(imgType)) {
    if (settings.full_face_only) {
      run(fnet);
    } else if (settings.eyes_only) {
      run(enet);
    } else {
      run(enet);
      run(fnet);
    }
  } else if (is_camera_image(imgType)) {
    // A missing mouth moves a camera image to the eye-region network only when full_face_only is
    // off; the verification branch never looks at mouths.
    if (settings.full_face_only)
      run(fnet);
    else if (settings.eyes_only || one_or_more_mouth_is_missing)
      run(enet);
    else
      run(fnet);
  }
  // Any other image type leaves every flag false, so nothing runs for it.
  return choice;
}

}  // namespace quorvane::embedding
