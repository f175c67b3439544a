// The backend and the stored preferences that accounts, progress and device
// metrics use in a run: the embedded account store, with its settings read
// from the book project's backend.json (then the user's config), or the
// hosted account service when the settings say "backend": "hosted".
//
// Runs are on a fixed frame step and must come out the same every time, so
// each frame waits for the store before it hands completions to the app:
// what was asked in one frame is answered in the next, however long the
// store took (a sign-in hashes its password for a noticeable time).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backends/hosted/hosted_backend.h"
#include "backends/sqlite/sqlite_backend.h"
#include "platform/backend.h"
#include "platform/content/book_project.h"
#include "platform/engine.h"
#include "platform/preferences.h"
#include "platform/services.h"
#include "platform/services/device.h"

namespace bookar {

namespace {

// The provider posts to this engine's queue: it goes with the engine.
struct InstalledBackendProvider {
  std::shared_ptr<BackendProvider> provider;
  ~InstalledBackendProvider() {
    if (provider && GetBackendProvider() == provider) SetBackendProvider(nullptr);
  }
};

}  // namespace

TaskOutcome InstallAccountsBackend(Engine& engine, const BookProject& project) {
  SettingsSources sources;
  sources.projectDir = project.root();
  auto install = [&](auto provider) {
    SetBackendProvider(provider);
    auto installed = std::make_shared<InstalledBackendProvider>();
    installed->provider = provider;
    engine.services().Set(installed);
    std::weak_ptr<typename decltype(provider)::element_type> weak = provider;
    engine.AddPhaseHook(FramePhase::MainQueue, [weak] {
      if (auto p = weak.lock()) p->WaitForIdle();
    });
  };
  // The settings name the backend; settings that cannot be read leave the
  // embedded one, whose connection then reports what is wrong.
  auto settings = LoadSqliteSettings(sources, /*requireOptions=*/false);
  if (settings.IsSucceeded() && settings.Value().backend == "hosted") {
    const SqliteSettings& s = settings.Value();
    HostedSettings h;
    h.serviceUrl = s.serviceUrl;
    // The project id names the file only once it is known to be a plain name.
    bool plain = CheckBackendOptions(s.options).IsSucceeded();
    h.sessionFile = s.dataDir / (plain ? s.options.projectId + ".hosted-session" : std::string("hosted.session"));
    install(std::make_shared<HostedBackendProvider>(engine.mainThread(), h, s.options));
  } else {
    install(std::make_shared<SqliteBackendProvider>(engine.mainThread(), sources));
  }

  if (!engine.services().Get<Preferences>()) {
    IApplication* app = engine.services().Get<IApplication>();
    if (!app || app->persistentDataPath().empty())
      return TaskOutcome::Failure("no persistent data folder for the stored preferences");
    engine.services().Set(std::make_shared<Preferences>(std::filesystem::path(app->persistentDataPath()) /
                                                         "preferences.json"));
  }
  return TaskOutcome::Success();
}

}  // namespace bookar
