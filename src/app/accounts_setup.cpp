// The backend and the stored preferences that accounts, progress and device
// metrics use in a run: the embedded account store, with its settings read
// from the book project's backend.json (then the user's config).
//
// Runs are on a fixed frame step and must come out the same every time, so
// each frame waits for the store before it hands completions to the app:
// what was asked in one frame is answered in the next, however long the
// store took (a sign-in hashes its password for a noticeable time).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backends/sqlite/sqlite_backend.h"
#include "platform/backend.h"
#include "platform/content/book_project.h"
#include "platform/engine.h"
#include "platform/preferences.h"
#include "platform/services.h"
#include "platform/services/device.h"

namespace bookar {

namespace {

class RunBackendProvider final : public BackendProvider {
 public:
  RunBackendProvider(MainThreadQueue& queue, SettingsSources sources)
      : queue_(queue), sources_(std::move(sources)) {}

  TaskResult<BackendOptions> ConfiguredOptions() override {
    auto s = LoadSqliteSettings(sources_);
    if (!s.IsSucceeded()) return TaskResult<BackendOptions>::Failure(s.ErrorText());
    return TaskResult<BackendOptions>::Success(s.Value().options);
  }

  BackendClients Create(const std::string& instanceName, const BackendOptions& options) override {
    BackendClients c;
    auto loaded = LoadSqliteSettings(sources_, /*requireOptions=*/false);
    if (!loaded.IsSucceeded()) {
      c.error = loaded.ErrorText();
      return c;
    }
    if (std::string e = CheckBackendOptions(options); !e.empty()) {
      c.error = "Backend instance \"" + instanceName + "\": " + e;
      return c;
    }
    SqliteSettings s = loaded.Value();
    s.options = options;
    SqliteBackend b = OpenSqliteBackend(s, queue_);
    workers_.push_back(b.worker);  // weakly: the clients own the store
    c.db = b.store;
    c.auth = b.auth;
    return c;
  }

  // Every request made so far has posted its completion.
  void WaitForIdle() {
    for (auto& w : workers_)
      if (auto worker = w.lock()) SqliteBackend{nullptr, nullptr, worker}.WaitForIdle();
  }

 private:
  MainThreadQueue& queue_;
  SettingsSources sources_;
  std::vector<std::weak_ptr<SqliteWorker>> workers_;
};

// The provider posts to this engine's queue: it goes with the engine.
struct InstalledBackendProvider {
  std::shared_ptr<BackendProvider> provider;
  ~InstalledBackendProvider() {
    if (provider && GetBackendProvider() == provider) SetBackendProvider(nullptr);
  }
};

}  // namespace

bool InstallAccountsBackend(Engine& engine, const BookProject& project, std::string& error) {
  SettingsSources sources;
  sources.projectDir = project.root();
  auto provider = std::make_shared<RunBackendProvider>(engine.mainThread(), sources);
  SetBackendProvider(provider);
  auto installed = std::make_shared<InstalledBackendProvider>();
  installed->provider = provider;
  engine.services().Set(installed);
  std::weak_ptr<RunBackendProvider> weak = provider;
  engine.AddPhaseHook(FramePhase::MainQueue, [weak] {
    if (auto p = weak.lock()) p->WaitForIdle();
  });

  if (!engine.services().Get<Preferences>()) {
    IApplication* app = engine.services().Get<IApplication>();
    if (!app || app->persistentDataPath().empty()) {
      error = "no persistent data folder for the stored preferences";
      return false;
    }
    engine.services().Set(std::make_shared<Preferences>(std::filesystem::path(app->persistentDataPath()) /
                                                         "preferences.json"));
  }
  return true;
}

}  // namespace bookar
