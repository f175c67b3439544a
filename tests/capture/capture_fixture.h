/*
 * Gives each capture test its own temporary folder and a full set of headless services. SetUp
 * empties that folder, points the data path and the gallery into it, then installs the services
 * and a media decoder in the engine; TearDown deletes it again. Tests build cameras with Cam, add
 * them to set.cameras, and look at saved files below root.
 */
#pragma once
// The headless services with a media decoder, device cameras of the test's
// choosing, and a gallery in a fresh folder.
#include <unistd.h>

#include <filesystem>

#include "backends/media/media_decoder.h"
#include "platform/services/headless.h"
#include "platform/services/media.h"
#include "support/engine_test.h"

namespace bookar::testing {

class CaptureTest : public EngineTest {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("bookar-capture-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown can leave this folder behind, and process ids are reused.
    std::filesystem::remove_all(root);
    HeadlessServiceOptions o;
    o.persistentDataPath = (root / "data").string();
    o.galleryRoot = root / "Gallery";
    set = InstallHeadlessServices(engine, o);
    decoder = MakeMediaDecoder();
    engine.services().Set<IMediaDecoder>(decoder);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  HeadlessDeviceCameras::Device Cam(std::string name, bool front, int w = 640, int h = 480, int rotation = 0,
                                    bool vflip = false) {
    HeadlessDeviceCameras::Device d;
    d.name = std::move(name);
    d.isFrontFacing = front;
    d.width = w;
    d.height = h;
    d.rotation = rotation;
    d.verticallyMirrored = vflip;
    return d;
  }

  std::filesystem::path root;
  HeadlessServiceSet set;
  std::shared_ptr<IMediaDecoder> decoder;
};

}  // namespace bookar::testing
