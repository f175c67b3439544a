/*
 * Keeps scenes as trees of owned objects and swaps the running scene for the next one. A
 * registered builder fills a fresh scene first, and the running one is torn down after that build
 * has succeeded, so a failed load leaves it in place. Requests wait for ActivatePending, while
 * LoadNow goes straight to Replace. Objects kept across loads move to a second scene that Replace
 * does not clear.
 */
#include "platform/scene.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/failure.h"
#include "platform/format.h"
#include "platform/log.h"

namespace bookar {

Scene::~Scene() = default;

// The new object's own flag starts true, so its effective state is just the parent's. With a
// parent, the scene also comes from the parent, whichever scene the call was made on.
SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
  auto o = std::unique_ptr<SceneObject>(new SceneObject(std::move(name), this));
  SceneObject& ref = *o;
  if (parent) {
    ref.scene_ = parent->scene_;
    ref.parent_ = parent;
    ref.activeInHierarchy_ = parent->activeInHierarchy_;
    parent->children_.push_back(std::move(o));
  } else {
    roots_.push_back(std::move(o));
  }
  return ref;
}

// Hands ownership to the caller, or returns null when the object is not a root here. Its scene_
// still names this scene until AdoptRoot sets it.
std::unique_ptr<SceneObject> Scene::DetachRoot(SceneObject* o) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& p) { return p.get() == o; });
  if (it == roots_.end()) return nullptr;
  auto out = std::move(*it);
  roots_.erase(it);
  return out;
}

void Scene::AdoptRoot(std::unique_ptr<SceneObject> o) {
  o->parent_ = nullptr;
  o->SetSceneRecursive(this);
  roots_.push_back(std::move(o));
}

SceneObject* Scene::FindPath(std::string_view path) const {
  auto slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  for (auto& r : roots_) {
    if (r->IsDestroyed() || r->name() != head) continue;
    if (slash == std::string_view::npos) return r.get();
    // Roots may share a name, so a root without the rest of the path does not end the search.
    if (auto* found = r->Find(path.substr(slash + 1))) return found;
  }
  return nullptr;
}

SceneObject* Scene::FindByName(std::string_view name, bool includeInactive) const {
  SceneObject* found = nullptr;
  for (auto& r : roots_) {
    r->ForEachInHierarchy(
        [&](SceneObject& o) {
          // The walk cannot be stopped from inside, so the !found test keeps the first match.
          if (!found && o.name() == name) found = &o;
        },
        includeInactive);
    if (found) break;
  }
  return found;
}

// ---- SceneManager ------------------------------------------------------------

SceneManager::SceneManager(Engine& engine)
    : active_(std::make_unique<Scene>("", false, &engine)),
      persistent_(std::make_unique<Scene>("KeptAcrossLoads", false, &engine)),
      engine_(engine) {}

void SceneManager::Register(const std::string& name, Builder builder) {
  builders_[name] = std::move(builder);
}

bool SceneManager::Has(const std::string& name) const { return builders_.count(name) > 0; }

void SceneManager::LoadScene(const std::string& name) { pendingLoad_ = name; }

std::shared_ptr<AsyncLoad> SceneManager::LoadSceneAsync(const std::string& name) {
  auto op = std::make_shared<AsyncLoad>();
  op->sceneName = name;
  if (!Has(name)) {
    Log::Error(Cat("Scene '", name, "' couldn't be loaded because it is not in the book project."));
    op->failed = true;
    op->isDone = true;
    return op;
  }
  asyncLoads_.push_back(op);
  asyncFramesLeft_.push_back(asyncFrames_);
  return op;
}

SceneObject* SceneManager::FindByName(std::string_view name) const {
  if (auto* o = active_->FindByName(name)) return o;
  return persistent_->FindByName(name);
}

void SceneManager::KeepAcrossLoads(SceneObject& object) {
  SceneObject* root = &object;
  while (root->parent()) root = root->parent();
  if (root->scene() == persistent_.get()) return;
  Scene* from = root->scene();
  auto owned = from->DetachRoot(root);
  if (owned) persistent_->AdoptRoot(std::move(owned));
}

void SceneManager::ActivatePending() {
  if (!pendingLoad_.empty()) {
    std::string name = std::move(pendingLoad_);
    // Emptied before Replace, so a LoadScene call made by a hook during the swap stays pending for
    // the next pass.
    pendingLoad_.clear();
    Replace(name);
  }
  for (std::size_t i = 0; i < asyncLoads_.size();) {
    auto op = asyncLoads_[i];
    int& left = asyncFramesLeft_[i];
    if (left > 0) {
      --left;
      // With three frames, progress goes 0.3, 0.6, 0.9; the pass that reaches 0.9 can also
      // activate.
      op->progress = 0.9f * static_cast<float>(asyncFrames_ - left) / static_cast<float>(asyncFrames_);
    }
    if (left == 0 && op->allowSceneActivation) {
      // Removed before Replace because hooks may queue further loads and grow both vectors. `op`
      // is a copy, which keeps the load's state alive.
      asyncLoads_.erase(asyncLoads_.begin() + static_cast<std::ptrdiff_t>(i));
      asyncFramesLeft_.erase(asyncFramesLeft_.begin() + static_cast<std::ptrdiff_t>(i));
      op->failed = !Replace(op->sceneName);
      op->progress = op->failed ? op->progress : 1.0f;
      op->isDone = true;
      continue;
    }
    ++i;
  }
}

bool SceneManager::LoadNow(const std::string& name) { return Replace(name); }

bool SceneManager::Replace(const std::string& name) {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    Log::Error(Cat("Scene '", name, "' couldn't be loaded because it is not in the book project."));
    return false;
  }
  auto fresh = std::make_unique<Scene>(name, true, &engine_);
  std::string error;
  bool ok = false;
  try {
    ok = it->second(*fresh, error);
  } catch (...) {
    error = CurrentExceptionText();
  }
  if (!ok) {
    Log::Error(Cat("Scene '", name, "' was not started: ", error));
    return false;  // the unstarted content is dropped without hooks
  }
  auto& engine = engine_;
  // The old scene goes first, as on a device: its objects are destroyed
  // before the new scene's components are created.
  std::vector<Ref<SceneObject>> old;
  // Handles, because a hook of one root may destroy another, whose handle then reads empty.
  for (auto& r : active_->roots_) old.emplace_back(r.get());
  for (auto& r : old)
    if (r) engine.DestroyNow(r.get());
  // Destroyed objects still point at their scene until the safe point.
  engine.retiredScenes_.push_back(std::move(active_));
  active_ = std::move(fresh);
  // Cleared before the start, so components added by hooks are created at once instead of waiting
  // in Attach.
  active_->building_ = false;
  engine.StartScene(*active_);
  return true;
}

}  // namespace bookar
