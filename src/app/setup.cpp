// What every run and validation of a book sets up: component types, services,
// media decoders.
#include <cstdlib>
#include <filesystem>

#include "accounts/registration.h"
#include "app/runner.h"
#include "ar/gaze.h"
#include "ar/registration.h"
#include "capture/registration.h"
#include "backends/media/media_decoder.h"
#include "backends/render/gl_context.h"
#include "backends/render/gl_renderer.h"
#include "backends/tracking/camera_tracking.h"
#include "effects/star_registration.h"
#include "effects/registration.h"
#include "backends/tracking/frame_source.h"
#include "experiences/registration.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/content/builtin_components.h"
#include "platform/content/registry.h"
#include "platform/services.h"
#include "platform/services/device.h"
#include "platform/services/headless.h"
#include "platform/services/media.h"
#include "platform/user_data.h"
#include "shell/registration.h"
#include "vr/registration.h"

namespace bookar {

void RegisterAllComponents() {
  auto& registry = ComponentRegistry::Get();
  registry.Clear();
  RegisterEngineComponents(registry);
  RegisterShellComponents(registry);
  RegisterArComponents(registry);
  RegisterExperienceComponents(registry);
  RegisterVrComponents(registry);
  RegisterAccountsComponents(registry);
  RegisterStarComponents(registry);
  RegisterEffectComponents(registry);
  RegisterCaptureComponents(registry);
}

namespace {
std::shared_ptr<IMediaDecoder> Decoder() {
  static std::shared_ptr<IMediaDecoder> decoder = MakeMediaDecoder();
  return decoder;
}
}  // namespace

// A phone's two cameras. With a recorded camera source (a video file) both
// show it, upright as it was filmed; otherwise grey frames that need the
// quarter (back) and three-quarter (front) turns portrait phones report.
static void AddDefaultDeviceCameras(HeadlessDeviceCameras& cameras, const std::string& source) {
  std::error_code ec;
  bool video = !source.empty() && source.rfind("/dev/", 0) != 0 && std::filesystem::is_regular_file(source, ec);
  for (bool front : {false, true}) {
    HeadlessDeviceCameras::Device d;
    d.name = front ? "Front Camera" : "Back Camera";
    d.isFrontFacing = front;
    d.width = 1280;
    d.height = 720;
    d.rotation = video ? 0 : (front ? 270 : 90);
    if (video) d.videoFile = source;
    cameras.AddDevice(std::move(d));
  }
}

// The document store and preferences of a book (accounts_setup.cpp).
TaskOutcome InstallAccountsBackend(Engine& engine, const BookProject& project);

bool IsLiveCamera(const std::string& source) {
  return !source.empty() && (source.find_first_not_of("0123456789") == std::string::npos ||
                             source.rfind("/dev/video", 0) == 0);
}

MediaProbe DefaultMediaProbe() { return MakeMediaProbe(Decoder()); }

TaskOutcome SetUpServices(Engine& engine, const BookProject* project, const std::string& camera, bool loopCamera) {
  engine.services().Set<IMediaDecoder>(Decoder());
  HeadlessServiceOptions options;
  if (project) {
    options.streamingAssetsPath = project->StreamingAssetsPath();
    std::string app = project->manifest().appName;
    if (!IsPlainFileName(app)) app = "book";  // the project's check refuses such names; never a path
    try {
      options.persistentDataPath = (UserDataFolder() / "books" / app).string();
    } catch (const std::exception& e) {
      return TaskOutcome::Failure(std::string(e.what()) + " (set BOOKAR_DATA_DIR to a folder this user can write)");
    }
  }
  HeadlessServiceSet set = InstallHeadlessServices(engine, options);
  if (project) set.audio->AddEvents(project->assets().audio());
  AddDefaultDeviceCameras(*set.cameras, camera);
  if (camera.empty()) {
    engine.services().Set<IArTracking>(std::make_shared<ScriptedArTracking>());
  } else {
    // The real recognizer on a camera, a video file or a picture sequence.
    // A source that cannot give a frame ends the run here, not in silence.
    std::string sourceError;
    if (!tracking::CheckFrameSource(camera, &sourceError))
      return TaskOutcome::Failure("cannot use the camera source '" + camera + "': " + sourceError);
    // A recorded source is recognised frame by frame in the frame loop, so a
    // run over it comes out the same every time; a live camera is read on
    // the worker and never holds a frame up.
    tracking::CameraTrackingOptions options;
    bool live = IsLiveCamera(camera);
    options.detectOnWorker = live;
    options.loop = loopCamera && !live;
    std::shared_ptr<IArTracking> tracking = tracking::CreateCameraArTracking(camera, options);
    if (!tracking) return TaskOutcome::Failure("cannot use the camera source '" + camera + "'");
    engine.services().Set<IArTracking>(tracking);
  }
  InstallTimelineEventResolver(engine);
  if (project) return InstallAccountsBackend(engine, *project);
  return TaskOutcome::Success();
}

TaskOutcome InstallRenderer(Engine& engine, int width, int height, std::function<Image()>& readScreen,
                            const std::string& bookFolder, std::unique_ptr<render::GlContext> context) {
  auto* screen = dynamic_cast<HeadlessScreen*>(engine.services().Get<IScreen>());
  if (!screen) return TaskOutcome::Failure("no screen service to size");
  screen->SetSize(width, height);
  render::RenderOptions options;
  options.modelFolder = bookFolder;
  // The reticle marks the middle of the view: in a headset, of each eye's.
  options.viewCentredUi = []() -> const SceneObject* {
    GazeReticle* r = GazeReticle::instance();
    return r ? &r->gameObject() : nullptr;
  };
  const char* shaders = std::getenv("BOOKAR_SHADER_DIR");
  std::string folder = shaders && *shaders ? shaders : BOOKAR_EFFECT_SHADERS;
  if (std::filesystem::exists(std::filesystem::path(folder) / "shaders.json")) options.shaderFolders.push_back(folder);
  std::string error;
  auto renderer = context ? render::GlRenderer::Create(std::move(context), options, error)
                          : render::GlRenderer::CreateOffscreen(options, error);
  if (!renderer) return TaskOutcome::Failure(std::move(error));
  renderer->Install(engine);
  std::weak_ptr<render::GlRenderer> weak = renderer;
  readScreen = [weak] {
    auto r = weak.lock();
    return r ? r->ReadScreen() : Image{};
  };
  return TaskOutcome::Success();
}

}  // namespace bookar
