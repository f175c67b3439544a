#pragma once
// Installs the headless form of every engine service in one go (the runner
// and tests), and hands back the concrete objects through which a script
// drives them. The media decoder is not among them: it lives in
// backends/media and is installed separately (Services::Set<IMediaDecoder>).
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/device_camera.h"
#include "platform/services/file_requests.h"
#include "platform/services/gallery.h"
#include "platform/services/input.h"
#include "platform/services/permissions.h"
#include "platform/services/physics.h"
#include "platform/services/random.h"
#include "platform/services/video.h"
#include "platform/services/xr_device.h"

namespace bookar {

struct HeadlessServiceOptions {
  std::string persistentDataPath;
  std::string streamingAssetsPath;
  std::filesystem::path galleryRoot;  // empty: "<persistentDataPath>/Gallery"
  std::uint64_t randomSeed = SeededRandom::kDefaultSeed;
};

struct HeadlessServiceSet {
  std::shared_ptr<HeadlessAudioManager> audio;
  std::shared_ptr<ScenePhysics> physics;
  std::shared_ptr<HeadlessInput> input;
  std::shared_ptr<HeadlessDeviceCameras> cameras;
  std::shared_ptr<HeadlessScreen> screen;
  std::shared_ptr<HeadlessApplication> application;
  std::shared_ptr<HeadlessAndroidBridge> android;
  std::shared_ptr<HeadlessPermissions> permissions;
  std::shared_ptr<HeadlessFileRequests> files;
  std::shared_ptr<HeadlessGallery> gallery;
  std::shared_ptr<VideoSettings> video;
  std::shared_ptr<HeadlessXRDevice> xr;
  std::shared_ptr<SeededRandom> random;
};

HeadlessServiceSet InstallHeadlessServices(Engine& engine, const HeadlessServiceOptions& options = {});

}  // namespace bookar
