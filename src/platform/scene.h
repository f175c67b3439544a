#pragma once
// Scenes and the scene manager. One scene runs at a time; loading another
// replaces it, except for objects kept across loads.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene_object.h"

namespace bookar {

class Scene {
 public:
  // A scene built with `building` set runs no hooks: it is content that has
  // not started (a scene being loaded, or one built only to be checked).
  // A scene made by an engine's scene manager belongs to that engine; one
  // made by hand belongs to none (its components then use the current engine).
  explicit Scene(std::string name, bool building = false, Engine* engine = nullptr)
      : name_(std::move(name)), building_(building), engine_(engine) {}
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  Engine* engine() const { return engine_; }

  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
  const std::deque<std::unique_ptr<SceneObject>>& roots() const { return roots_; }

  // "Root/Child/Leaf" from a root of this scene.
  SceneObject* FindPath(std::string_view path) const;
  // First object of that name anywhere, active ones only (as a scene-wide find).
  SceneObject* FindByName(std::string_view name, bool includeInactive = false) const;

  template <typename T>
  std::vector<T*> FindComponents(bool includeInactive = false) const {
    std::vector<T*> out;
    for (std::size_t i = 0; i < roots_.size(); ++i)
      for (auto* t : roots_[i]->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
  }
  template <typename T>
  T* FindComponent(bool includeInactive = false) const {
    for (std::size_t i = 0; i < roots_.size(); ++i)
      if (auto* t = roots_[i]->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }

 private:
  friend class SceneObject;
  friend class SceneManager;
  friend class Engine;
  std::unique_ptr<SceneObject> DetachRoot(SceneObject* o);
  void AdoptRoot(std::unique_ptr<SceneObject> o);

  std::string name_;
  // A deque: unloading a scene detaches its roots first to last, one by one.
  std::deque<std::unique_ptr<SceneObject>> roots_;
  bool building_ = false;  // content is being built: no hooks yet
  Engine* engine_ = nullptr;
};

// Progress of an asynchronous scene load. `progress` rises to 0.9 while the
// scene is prepared and stays there while activation is held back; it is 1
// and `isDone` true once the scene is active.
struct AsyncLoad {
  std::string sceneName;
  float progress = 0;
  bool isDone = false;
  bool failed = false;
  bool allowSceneActivation = true;
};

class SceneManager {
 public:
  // Builds a scene's content into an empty scene; returns false with an
  // error text when the content cannot be built (the scene then never starts).
  using Builder = std::function<bool(Scene&, std::string& error)>;

  void Register(const std::string& name, Builder builder);
  bool Has(const std::string& name) const;

  // Replaces the current scene at the start of the next frame.
  void LoadScene(const std::string& name);
  // Prepares over a few frames; activates when allowed (and prepared).
  std::shared_ptr<AsyncLoad> LoadSceneAsync(const std::string& name);
  // Frames an asynchronous load takes to prepare (content is built at activation).
  void SetAsyncPrepareFrames(int frames) { asyncFrames_ = frames < 1 ? 1 : frames; }

  // Loads at once, outside the frame loop (start-up, tests).
  bool LoadNow(const std::string& name);

  Scene& active() { return *active_; }
  Scene& persistent() { return *persistent_; }
  const std::string& ActiveSceneName() const { return active_->name(); }

  // Keeps a root object (and its children) alive across scene loads.
  void KeepAcrossLoads(SceneObject& object);

  // Finds in the active scene, then among kept objects.
  template <typename T>
  T* FindComponent(bool includeInactive = false) const {
    if (auto* t = active_->FindComponent<T>(includeInactive)) return t;
    return persistent_->FindComponent<T>(includeInactive);
  }
  template <typename T>
  std::vector<T*> FindComponents(bool includeInactive = false) const {
    auto out = active_->FindComponents<T>(includeInactive);
    for (auto* t : persistent_->FindComponents<T>(includeInactive)) out.push_back(t);
    return out;
  }
  SceneObject* FindByName(std::string_view name) const;

 private:
  friend class Engine;
  explicit SceneManager(Engine& engine);
  void ActivatePending();  // frame phase
  bool Replace(const std::string& name);

  std::map<std::string, Builder> builders_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  std::string pendingLoad_;
  std::vector<std::shared_ptr<AsyncLoad>> asyncLoads_;
  std::vector<int> asyncFramesLeft_;
  int asyncFrames_ = 3;
  Engine& engine_;
};

}  // namespace bookar
