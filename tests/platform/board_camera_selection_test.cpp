#include "platform/board_camera_selection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/synthetic_board_camera.h"
#include "support/test_paths.h"

namespace quorvane::platform {
namespace {

// A machine's camera modules as the test says. Its backend opens a synthetic
// camera, so a test can tell it from the stand-ins.
class FakeModules : public CameraModules {
 public:
  explicit FakeModules(CameraListing listing) : listing_(std::move(listing)) {}
  CameraListing list() override {
    ++lists;
    return listing_;
  }
  std::unique_ptr<BoardCameraBackend> backend() override {
    auto backend = synthetic_board_camera();
    made = backend.get();
    return backend;
  }
  int lists = 0;
  BoardCameraBackend* made = nullptr;

 private:
  CameraListing listing_;
};

TEST(SelectBoardCamera, TakesTheCameraModuleWhenLibcameraListsOne) {
  const CameraListing one{{"imx219"}, ""};
  const CameraListing none{{}, ""};
  const CameraListing locked{{}, "/dev/media0: permission denied"};
  struct Case {
    const char* picam;
    CameraListing listing;
    bool module;  // the libcamera backend, not a stand-in
    std::string line;
  } cases[] = {
      {"", one, true, "Board camera: the camera module imx219 through libcamera."},
      {"auto", one, true, "Board camera: the camera module imx219 through libcamera."},
      {"board", one, true,
       "Board camera: the camera module imx219 through libcamera (chosen by the host)."},
      {"auto", none, false, "Board camera: none (libcamera lists no camera)."},
      {"", locked, false,
       "Board camera: none (libcamera lists no camera; /dev/media0: permission denied)."},
      // Forced: opening the module fails later with its reason, as a missing camera does.
      {"board", none, true,
       "Error: Board camera: libcamera lists no camera, though the host chose it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("picam '") + c.picam + "', " +
                 std::to_string(c.listing.cameras.size()) + " camera(s)");
    FakeModules modules(c.listing);
    const BoardCameraSelection selection = select_board_camera(c.picam, modules);
    ASSERT_NE(selection.backend, nullptr);
    EXPECT_EQ(selection.backend.get() == modules.made, c.module);
    EXPECT_EQ(selection.line, c.line);
    if (!c.module) {
      EXPECT_THROW(selection.backend->open(), CameraError);
    }
  }
}

TEST(SelectBoardCamera, StandInsTheHostNamesAreTakenWithoutAskingLibcamera) {
  testing::TempDir dir;
  const std::string file = (dir / "scene.avi").string();
  std::ofstream(file) << "";
  const struct {
    std::string picam, line;
  } cases[] = {
      {"none", "Board camera: none (chosen by the host)."},
      {"synthetic", "Board camera: a synthetic pattern (chosen by the host)."},
      {file, "Board camera: the file " + file + " (chosen by the host)."},
  };
  for (const auto& c : cases) {
    FakeModules modules({{"imx219"}, ""});
    const BoardCameraSelection selection = select_board_camera(c.picam, modules);
    EXPECT_EQ(selection.line, c.line);
    EXPECT_EQ(modules.lists, 0) << c.picam;
    EXPECT_NE(selection.backend.get(), modules.made);
  }
  FakeModules modules({{}, ""});
  EXPECT_THROW(select_board_camera("/nonexistent/scene.avi", modules), std::invalid_argument);
}

// This machine has no camera module: libcamera itself lists none, the
// selection takes the absent camera, and the module's backend refuses to open.
TEST(LibcameraModules, WithoutACameraTheStandInIsSelectedWithItsLine) {
  const auto modules = libcamera_modules();
  const CameraListing listing = modules->list();
  if (!listing.cameras.empty()) GTEST_SKIP() << "this machine has a camera module";
  const BoardCameraSelection selection = select_board_camera("auto", *modules);
  EXPECT_EQ(selection.line.rfind("Board camera: none (libcamera lists no camera", 0), 0u)
      << selection.line;
  EXPECT_THROW(selection.backend->open(), CameraError);
  try {
    modules->backend()->open();
    ADD_FAILURE() << "opened a camera module";
  } catch (const CameraError& e) {
    EXPECT_STREQ(e.what(), "libcamera lists no camera module");
  }
  // A second listing while the first manager lives shares it (libcamera
  // aborts on a second manager).
  EXPECT_TRUE(libcamera_modules()->list().cameras.empty());
}

}  // namespace
}  // namespace quorvane::platform
