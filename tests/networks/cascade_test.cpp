// The converted detection graph finds the faces of two real photos where the
// published models, evaluated plainly in double precision, find them.

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "networks/plain_cascade.h"
#include "support/face_data.h"

namespace quorvane::networks {
namespace {

// A photo file name, the detection size to frame it to, and the converted graph file built for
// that size.
struct PhotoCase {
  const char* photo;
  DetectionSize size;
  const char* graph;
};

class CascadeTest : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(CascadeTest, ConvertedGraphFindsTheFaceTheReferenceFinds) {
  const PhotoCase& c = GetParam();
  const auto folder = testing::source_model_folder();
  const auto graph = testing::converted_graph(c.graph);
  const cv::Mat photo = testing::read_face_photo(c.photo);
  // Missing models, a missing graph or an unreadable photo skips the test instead of failing it.
  if (!folder || !graph || photo.empty()) GTEST_SKIP() << testing::run_setup_first;
  const SourceModels models = read_source_models(*folder);
  // The photo is framed to the detection size, so both cascades see the same input picture.
  const cv::Mat image = testing::framed(photo, c.size.width, c.size.height);

  // The reference cascade is evaluated from the source models, and the converted one from the
  // graph file; both then run through the same detect_faces.
  const auto reference = reference_cascade(models, c.size);
  const auto converted = converted_cascade(*graph);
  const analysis::Boxes want = detect_faces(image, c.size, *reference);
  const analysis::Boxes got = detect_faces(image, c.size, *converted);

  // One face, of a plausible size, with a confident score.
  ASSERT_EQ(want.size(), 1u) << "the reference finds one face";
  const analysis::Box& face = want.front();
  // The reference result is checked on its own first, so that a bad reference is not mistaken for
  // a bad conversion.
  EXPECT_GT(face.score, 0.95);
  EXPECT_GT(face.x2 - face.x1, 20);
  // The face must be wider than 20 pixels but narrower than the detection height.
  EXPECT_LT(face.x2 - face.x1, c.size.height);
  ASSERT_EQ(got.size(), 1u) << "the converted graph finds one face";
  const analysis::Box& found = got.front();
  // Each box edge must agree within 3 pixels, and the score within 1e-3.
  EXPECT_NEAR(found.x1, face.x1, 3);
  EXPECT_NEAR(found.y1, face.y1, 3);
  EXPECT_NEAR(found.x2, face.x2, 3);
  EXPECT_NEAR(found.y2, face.y2, 3);
  EXPECT_NEAR(found.score, face.score, 1e-3);
}

// The same-person variants later tests enrol and show keep a findable face.
TEST(PhotoVariantsTest, EveryVariantKeepsOneFindableFace) {
  const auto graph = testing::converted_graph("mpm.dat");
  // Only the first photo is probed before skipping; the loop below reads both photos.
  if (!graph || testing::read_face_photo("astronaut.png").empty())
    GTEST_SKIP() << testing::run_setup_first;
  const auto networks = converted_cascade(*graph);
  for (const char* name : {"astronaut.png", "grace_hopper.jpg"}) {
    const cv::Mat photo = testing::read_face_photo(name);
    // Every same-person variant of each photo must still give exactly one face with a score above
    // 0.9.
    for (std::size_t i = 0; i < testing::same_person_variants().size(); ++i) {
      const cv::Mat variant = testing::photo_variant(photo, testing::same_person_variants()[i]);
      // Variants keep the photo's size, so framing treats them the same as the original.
      ASSERT_EQ(variant.size(), photo.size());
      const cv::Mat image = testing::framed(variant, mono_detection.width, mono_detection.height);
      const analysis::Boxes faces = detect_faces(image, mono_detection, *networks);
      ASSERT_EQ(faces.size(), 1u) << name << " variant " << i;
      EXPECT_GT(faces.front().score, 0.9) << name << " variant " << i;
    }
  }
}

// Each case is named from its photo stem and graph stem, because gtest test names cannot contain
// dots.
INSTANTIATE_TEST_SUITE_P(Photos, CascadeTest,
                         ::testing::Values(PhotoCase{"astronaut.png", mono_detection, "mpm.dat"},
                                           PhotoCase{"grace_hopper.jpg", mono_detection, "mpm.dat"},
                                           PhotoCase{"astronaut.png", stereo_detection, "spm.dat"}),
                         [](const auto& info) {
                           // For the first case, "astronaut.png" becomes "astronaut_mpm.dat", and
                           // the second cut gives "astronaut_mpm".
                           std::string name = info.param.photo;
                           name = name.substr(0, name.find('.')) + "_" + info.param.graph;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

}  // namespace
}  // namespace quorvane::networks
