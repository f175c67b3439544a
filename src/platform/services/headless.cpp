/*
 * Builds one set of headless services, registers them with the engine and returns the same objects
 * by their concrete types. The app reaches a service through its registered type while the caller
 * steers the very same object, so a change made on one side is seen on the other. Nothing is
 * registered until all the objects are built.
 */
#include "platform/services/headless.h"

#include "platform/services.h"

namespace bookar {

HeadlessServiceSet InstallHeadlessServices(Engine& engine, const HeadlessServiceOptions& options) {
  HeadlessServiceSet s;
  s.audio = std::make_shared<HeadlessAudioManager>();
  s.physics = std::make_shared<ScenePhysics>();
  s.input = std::make_shared<HeadlessInput>(engine);
  s.cameras = std::make_shared<HeadlessDeviceCameras>();
  s.screen = std::make_shared<HeadlessScreen>();
  s.application = std::make_shared<HeadlessApplication>();
  s.application->SetPersistentDataPath(options.persistentDataPath);
  s.application->SetStreamingAssetsPath(options.streamingAssetsPath);
  s.android = std::make_shared<HeadlessAndroidBridge>();
  s.permissions = std::make_shared<HeadlessPermissions>();
  s.files = std::make_shared<HeadlessFileRequests>(engine);
  std::filesystem::path gallery = options.galleryRoot;
  // With persistentDataPath "/data" and no gallery root, photos go under "/data/Gallery".
  if (gallery.empty()) gallery = std::filesystem::path(options.persistentDataPath) / "Gallery";
  s.gallery = std::make_shared<HeadlessGallery>(gallery);
  s.video = std::make_shared<VideoSettings>();
  s.xr = std::make_shared<HeadlessXRDevice>();
  s.random = std::make_shared<SeededRandom>(options.randomSeed);

  Services& sv = engine.services();
  sv.Set<IAudioManager>(s.audio);
  sv.Set<IPhysics>(s.physics);
  sv.Set<IInput>(s.input);
  sv.Set<IDeviceCameras>(s.cameras);
  sv.Set<IScreen>(s.screen);
  sv.Set<IApplication>(s.application);
  sv.Set<IAndroidBridge>(s.android);
  sv.Set<IPermissions>(s.permissions);
  sv.Set<IFileRequests>(s.files);
  sv.Set<IGallery>(s.gallery);
  // Registered and looked up under its own type, not through an interface.
  sv.Set<VideoSettings>(s.video);
  sv.Set<IXRDevice>(s.xr);
  sv.Set<IRandom>(s.random);
  return s;
}

}  // namespace bookar
