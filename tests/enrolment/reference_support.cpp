#include "enrolment/reference_support.h"

#include <cmath>
#include <opencv2/core.hpp>

#include "graphs/detection_networks.h"
#include "support/test_paths.h"

namespace quorvane::testing {

const std::filesystem::path& combined_graph_file() {
  // The folder is a static declared before the path, so it exists when the lambda writes into it
  // and outlives the file.
  static TempDir dir;
  static const std::filesystem::path file = [] {
    const auto path = dir / "pmef.dat";
    graphs::combined_graph().write(path);
    return path;
  }();
  return file;
}

analysis::GraphSession& combined_session() {
  static const std::unique_ptr<analysis::GraphSession> session =
      analysis::open_graph_session(combined_graph_file());
  return *session;
}

FlexibleCascadeTensors combined_cascade_tensors() {
  return {"nrt:0",
          "nuuj:0",
          "btbh:0",
          {"mumyw:0", "bnszkl:0"},
          {"tjme:0", "okhs:0"},
          {"tin:0", "jkje:0", "htub:0"}};
}

ReferenceEmbeddingSettings combined_settings() {
  ReferenceEmbeddingSettings s;
  s.scale_factor_for_pnet = 0.709;
  s.min_face_size = 40;
  s.cascade = combined_cascade_tensors();
  s.brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet = "muul:0";
  s.brain_bbox_conf_from_mNet = "olker:0";
  s.brain_input_normed_RBG_BYXC_images_heavy_enet = "grh:0";
  s.brain_input_normed_RBG_BYXC_images_heavy_fnet = "fghr:0";
  s.brain_input_normed_RBG_BYXC_images_lite_enet = "ngohr:0";
  s.brain_input_normed_RBG_BYXC_images_lite_fnet = "kretio:0";
  s.normalised_embeddings_heavy_enet = "miw:0";
  s.normalised_embeddings_heavy_fnet = "fgg:0";
  s.normalised_embeddings_lite_enet = "vyue:0";
  s.normalised_embeddings_lite_fnet = "gtrh:0";
  return s;
}

// The cell's box runs from trunc((2i+1)/scale) to trunc((2i+12)/scale) and is inset by a sixth. At
// scale 0.3 with i 10 and j 4, x runs 70 to 106, the side is 24, and the result is Rect(76, 36,
// 24, 24). The y side reuses the x span, so the result stays square.
cv::Rect face_square(double scale, int i, int j) {
  const double x1 = std::trunc((2 * i + 1) / scale), x2 = std::trunc((2 * i + 12) / scale);
  const double y1 = std::trunc((2 * j + 1) / scale);
  const double side = (x2 - x1) * 2 / 3;
  return cv::Rect(static_cast<int>(x1 + (x2 - x1) / 6), static_cast<int>(y1 + (x2 - x1) / 6),
                  static_cast<int>(side), static_cast<int>(side));
}

cv::Mat squares(cv::Size size, const std::vector<cv::Rect>& rects, cv::Scalar colour) {
  cv::Mat image(size, CV_8UC3, cv::Scalar::all(0));
  for (const auto& r : rects) image(r).setTo(colour);
  return image;
}

}  // namespace quorvane::testing
