/*
 * Turns a book project folder into checked data and running scenes. Opening reads book.json into
 * the manifest, then the asset file it names; a scene is built later, on demand, from its own JSON
 * file. Building takes three passes that must keep their order: create the objects and components,
 * fill in the component fields, then run checks over the finished scene. Problems go into a shared
 * error list and work carries on where it can, so one run reports many of them. Success is judged
 * by whether that list has grown.
 */
#include "platform/content/book_project.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/content/json_file.h"
#include "platform/content/registry.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/user_data.h"

namespace bookar {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Levenshtein distance: the fewest single-character insertions, deletions and substitutions that
// turn `a` into `b`. Two rows of the usual table are enough, as each cell needs only its left,
// upper and upper-left neighbours. "postion" against "position" gives 1, for the one missing
// letter.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  // Row zero: an empty prefix of `a` becomes the first j characters of `b` by j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  // The swap leaves the newest row in `prev`. With an empty `a` the loop never runs and this is
  // still row zero, giving the length of `b`.
  return prev[b.size()];
}

// Returns text to append to an error message, or nothing when no name is within two edits. The
// strict comparison means that among equally close names the first in the list wins.
std::string Hint(const std::string& wrong, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestD = 3;  // only close misspellings
  for (auto& n : names) {
    std::size_t d = EditDistance(wrong, n);
    if (d < bestD) {
      bestD = d;
      best = n;
    }
  }
  return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

// A component already added to its object whose fields are still to be read. `fields` points into
// the parsed document, so the document must outlive the builder and stay unchanged while it works.
struct PendingComponent {
  Component* component;
  const ComponentType* type;
  const json* fields;
  std::string path;
};

class SceneBuilder {
 public:
  SceneBuilder(LoadContext& ctx, Scene& scene) : ctx_(ctx), scene_(scene) {}

  void Objects(const json& list, SceneObject* parent, const std::string& path) {
    if (!list.is_array()) {
      ctx_.Error(path, "expected an array of objects");
      return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) Object(list[i], parent, path + "/" + std::to_string(i));
  }

  // Second pass. It starts only once every object and component exists, so a field may refer to
  // something that comes later in the file. A bad field is reported and the rest are still read.
  void Fields() {
    auto& reg = ComponentRegistry::Get();
    for (auto& p : pending_) {
      // The context carries the owning object while its component's fields are read, and is reset
      // after the loop so that it does not point to the last one.
      ctx_.self = &p.component->gameObject();
      for (auto& [key, value] : p.fields->items()) {
        // Component() has already dealt with these two keys.
        if (key == "type" || key == "enabled") continue;
        const FieldDesc* f = reg.FindField(*p.type, key);
        if (!f) {
          ctx_.Error(p.path + "/" + key, "unknown field '" + key + "' of " + p.type->name +
                                             Hint(key, reg.FieldNames(*p.type)));
          continue;
        }
        f->read(*p.component, value, ctx_, p.path + "/" + key);
      }
    }
    ctx_.self = nullptr;
  }

  // Checks that need the whole scene: single instances, unique keys, type checks.
  void SceneChecks() {
    auto& reg = ComponentRegistry::Get();
    std::map<std::string, int> seen;
    std::map<std::pair<std::string, std::string>, std::string> keys;  // (type, key) -> first path
    for (auto& p : pending_) {
      // The count passes 1 for each instance after the first, so three of a kind give two errors,
      // at the second and the third.
      if (p.type->singleInstance && ++seen[p.type->name] > 1)
        ctx_.Error(p.path, "a second " + p.type->name + " in the scene: it is a single instance per scene");
      // Checks run from the component's own type up through its bases, and each failing one is
      // reported. The limit of 32 steps ends the walk even if base names form a loop.
      int guard = 0;
      for (const ComponentType* t = p.type; t && guard++ < 32; t = t->baseName.empty() ? nullptr : reg.Find(t->baseName))
        if (t->check)
          if (std::string why = t->check(*p.component); !why.empty()) ctx_.Error(p.path, why);
      guard = 0;
      // Only the nearest type in the chain that declares a unique key counts. The key is stored
      // under that type's name, so two different subclasses that inherit the key from one base
      // still clash with each other.
      for (const ComponentType* t = p.type; t && guard++ < 32; t = t->baseName.empty() ? nullptr : reg.Find(t->baseName)) {
        if (!t->uniqueKey) continue;
        std::string key = t->uniqueKey(*p.component);
        // A blank key counts as not set: several components may leave it empty. The walk stops
        // here without trying the bases.
        if (key.find_first_not_of(" \t\r\n") == std::string::npos) break;
        // A failed emplace leaves the stored path alone, so a third duplicate is also reported
        // against the first.
        auto [it, fresh] = keys.emplace(std::make_pair(t->name, key), p.path);
        if (!fresh)
          ctx_.Error(p.path + "/" + t->uniqueKeyField, "two " + t->name + " components have " + t->uniqueKeyField +
                                                           " '" + key + "' (the first at " + it->second + ")");
        break;
      }
    }
  }

 private:
  // Builds one object, then its components, then its children by recursion. Pending components
  // therefore stand in depth-first document order, which decides which duplicate SceneChecks calls
  // the first. Apart from a value that is not an object, errors here do not stop the build: a
  // nameless object is still created, so that problems inside it are found too.
  void Object(const json& j, SceneObject* parent, const std::string& path) {
    if (!j.is_object()) {
      ctx_.Error(path, "expected an object, found " + JsonTypeName(j));
      return;
    }
    static const char* kKeys[] = {"name", "active", "tag", "layer", "position", "rotation", "scale",
                                  "components", "children"};
    for (auto& [k, v] : j.items())
      if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* s) { return k == s; }) == std::end(kKeys))
        ctx_.Error(path + "/" + k, "unknown key '" + k + "' of an object");
    std::string name;
    if (auto it = j.find("name"); it != j.end() && it->is_string() && !it->get<std::string>().empty())
      name = it->get<std::string>();
    else
      ctx_.Error(path + "/name", "every object needs a non-empty \"name\"");
    if (name.find('/') != std::string::npos)
      ctx_.Error(path + "/name", "object names cannot contain '/': '" + name + "'");

    SceneObject& o = scene_.CreateObject(name, parent);
    Read<std::string>(j, "tag", path, [&](const std::string& v) { o.SetTag(v); });
    // A layer of 32 is reported and the object keeps the layer it was created with.
    Read<int>(j, "layer", path, [&](int v) {
      if (v < 0 || v > 31) ctx_.Error(path + "/layer", "layers are 0 to 31");
      else o.SetLayer(v);
    });
    Read<Vector3>(j, "position", path, [&](const Vector3& v) { o.transform().SetLocalPosition(v); });
    Read<Quaternion>(j, "rotation", path, [&](const Quaternion& v) { o.transform().SetLocalRotation(v); });
    Read<Vector3>(j, "scale", path, [&](const Vector3& v) { o.transform().SetLocalScale(v); });
    Read<bool>(j, "active", path, [&](bool v) { o.SetActive(v); });

    if (auto it = j.find("components"); it != j.end()) {
      if (!it->is_array()) {
        ctx_.Error(path + "/components", "expected an array of components");
      } else {
        for (std::size_t i = 0; i < it->size(); ++i) Component(o, (*it)[i], path + "/components/" + std::to_string(i));
      }
    }
    if (auto it = j.find("children"); it != j.end()) Objects(*it, &o, path + "/children");
  }

  void Component(SceneObject& o, const json& j, const std::string& path) {
    auto& reg = ComponentRegistry::Get();
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
      ctx_.Error(path, "a component needs a \"type\" string");
      return;
    }
    std::string typeName = j["type"].get<std::string>();
    const ComponentType* type = reg.Find(typeName);
    if (!type) {
      ctx_.Error(path + "/type", "unknown component type '" + typeName + "'" + Hint(typeName, reg.TypeNames()));
      return;
    }
    // A type without an `add` function is abstract: it can serve as a base but not be placed on an
    // object.
    if (!type->add) {
      ctx_.Error(path + "/type", "'" + typeName + "' is abstract and cannot be added to an object");
      return;
    }
    // The type needs its namespace here because this method, also called Component, hides it
    // inside the class.
    bookar::Component& c = type->add(o);
    if (auto it = j.find("enabled"); it != j.end()) {
      if (it->is_boolean()) c.SetEnabled(it->get<bool>());
      else ctx_.Error(path + "/enabled", "expected a boolean, found " + JsonTypeName(*it));
    }
    pending_.push_back({&c, type, &j, path});
  }

  // Applies an optional key. If it is absent the object keeps its default. The codec reports
  // failure through the context, so an unchanged error count is the sign that `v` is fit to apply;
  // a half-read value is dropped.
  template <typename T, typename F>
  void Read(const json& j, const char* key, const std::string& path, F&& apply) {
    auto it = j.find(key);
    if (it == j.end()) return;
    T v{};
    std::size_t before = ctx_.ErrorCount();
    FieldCodec<T>::Read(*it, v, ctx_, path + "/" + key);
    if (ctx_.ErrorCount() == before) apply(v);
  }

  LoadContext& ctx_;
  Scene& scene_;
  std::vector<PendingComponent> pending_;
};

}  // namespace

// Adds to `errors` without clearing it and returns true only if this call added none. On failure
// the scene may be left partly built. A document without "objects" gives an empty scene and no
// error.
bool BuildSceneFromJson(const json& doc, const std::string& file, Scene& scene, const AssetCatalogue* assets,
                        std::vector<LoadError>& errors) {
  std::size_t before = errors.size();
  LoadContext ctx(file, &scene, assets, &errors);
  if (!doc.is_object()) {
    ctx.Error("", "a scene file is an object with an \"objects\" array");
    return false;
  }
  for (auto& [k, v] : doc.items())
    if (k != "objects" && k != "comment") ctx.Error("/" + k, "unknown key '" + k + "' of a scene");
  SceneBuilder b(ctx, scene);
  if (auto it = doc.find("objects"); it != doc.end()) b.Objects(*it, nullptr, "/objects");
  b.Fields();
  b.SceneChecks();
  return errors.size() == before;
}

// Stops early only if the manifest cannot be read or is not an object; otherwise it goes on
// collecting problems, and what was accepted stays in the manifest even when the result is false.
bool BookProject::Open(const std::string& folder, const MediaProbe& probe, std::vector<LoadError>& errors) {
  std::size_t before = errors.size();
  root_ = folder;
  json doc;
  std::string manifestFile = (fs::path(folder) / "book.json").string();
  if (!ReadJsonFile(manifestFile, doc, errors, "book.json")) return false;
  LoadContext ctx("book.json", nullptr, nullptr, &errors);
  if (!doc.is_object()) {
    ctx.Error("", "the manifest is a JSON object");
    return false;
  }
  // Leaves `out` as it was when the key is missing or is not a string, so the manifest's earlier
  // value stands.
  auto str = [&](const char* key, std::string& out, bool required) {
    auto it = doc.find(key);
    if (it == doc.end()) {
      if (required) ctx.Error("", std::string("missing \"") + key + "\"");
      return;
    }
    if (!it->is_string()) ctx.Error(std::string("/") + key, "expected a string, found " + JsonTypeName(*it));
    else out = it->get<std::string>();
  };
  for (auto& [k, v] : doc.items())
    if (k != "name" && k != "appName" && k != "firstScene" && k != "scenes" && k != "assets" &&
        k != "streamingAssets" && k != "packagedData" && k != "settings" && k != "comment")
      ctx.Error("/" + k, "unknown key '" + k + "' of the manifest");
  // Paths of the manifest stay inside the book, as the catalogue's do.
  auto inside = [&](const char* key, std::string& out) {
    // This `before` is the previous path, not the error count outside. A rejected path such as
    // "../x" is reported and the previous one put back, so later steps never use it.
    std::string before = out;
    str(key, out, false);
    if (out != before && !IsInsideProjectPath(out)) {
      ctx.Error(std::string("/") + key, "paths stay inside the book project: '" + out + "'");
      out = before;
    }
  };
  str("name", manifest_.name, true);
  str("appName", manifest_.appName, false);
  // The app's name is its data folder's name.
  if (doc.contains("appName") && doc["appName"].is_string() && !IsPlainFileName(manifest_.appName)) {
    ctx.Error("/appName", std::string("the app's name is ") + kPlainFileNameRule + ": '" + manifest_.appName + "'");
    manifest_.appName.clear();
  }
  str("firstScene", manifest_.firstScene, true);
  // An empty name is reported here because the lookup among the scenes further down skips empty
  // names.
  if (doc.contains("firstScene") && doc["firstScene"].is_string() && manifest_.firstScene.empty())
    ctx.Error("/firstScene", "the first scene's name is empty");
  inside("assets", manifest_.assetsFile);
  inside("streamingAssets", manifest_.streamingAssets);
  inside("packagedData", manifest_.packagedData);
  if (auto it = doc.find("settings"); it != doc.end()) {
    if (it->is_object()) manifest_.settings = *it;
    else ctx.Error("/settings", "expected an object");
  }
  if (auto it = doc.find("scenes"); it == doc.end() || !it->is_object()) {
    ctx.Error("/scenes", "expected an object of scene name -> scene file");
  } else {
    for (auto& [name, file] : it->items()) {
      if (!file.is_string()) {
        ctx.Error("/scenes/" + name, "expected a file name");
        continue;
      }
      std::string f = file.get<std::string>();
      if (name.empty()) {
        ctx.Error("/scenes/", "a scene's name is empty");
        continue;
      }
      if (!IsInsideProjectPath(f)) {
        ctx.Error("/scenes/" + name, "scene files stay inside the book project: '" + f + "'");
        continue;
      }
      // The error_code overloads keep a file system failure from throwing.
      std::error_code ec;
      if (!fs::exists(fs::path(folder) / f, ec))
        ctx.Error("/scenes/" + name, "missing scene file '" + f + "'");
      else if (!fs::is_regular_file(fs::path(folder) / f, ec))
        ctx.Error("/scenes/" + name, "the scene file '" + f + "' is not a regular file");
      // A scene whose file is missing is still recorded. Otherwise a first scene with a missing
      // file would be reported a second time, as not being one of the book's scenes.
      manifest_.scenes[name] = f;
    }
  }
  if (!manifest_.firstScene.empty() && !manifest_.scenes.count(manifest_.firstScene))
    ctx.Error("/firstScene", "'" + manifest_.firstScene + "' is not one of the book's scenes");

  std::string assetsPath = (fs::path(folder) / manifest_.assetsFile).string();
  std::error_code ec;
  // The asset file is optional: if it does not exist, nothing is loaded and no error is added.
  if (fs::exists(assetsPath, ec)) assets_.Load(assetsPath, folder, probe, errors);
  return errors.size() == before;
}

std::string BookProject::StreamingAssetsPath() const { return (fs::path(root_) / manifest_.streamingAssets).string(); }
std::string BookProject::PackagedDataPath() const { return (fs::path(root_) / manifest_.packagedData).string(); }

// Reads the scene file afresh on each call. `doc` lives until the build returns, as the builder's
// pointers into it require.
bool BookProject::BuildScene(const std::string& name, Scene& scene, std::vector<LoadError>& errors) const {
  auto it = manifest_.scenes.find(name);
  if (it == manifest_.scenes.end()) {
    errors.push_back({"book.json", "/scenes", "no scene named '" + name + "'"});
    return false;
  }
  json doc;
  if (!ReadJsonFile((fs::path(root_) / it->second).string(), doc, errors, it->second)) return false;
  return BuildSceneFromJson(doc, it->second, scene, &assets_, errors);
}

// Builds each scene into a scratch one that is thrown away, just to collect its errors. The result
// of each build is ignored because the growth of the list covers them all.
bool BookProject::ValidateScenes(std::vector<LoadError>& errors) const {
  std::size_t before = errors.size();
  for (auto& [name, file] : manifest_.scenes) {
    // A missing or non-regular scene file is already a manifest error.
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(root_) / file, ec)) continue;
    Scene scratch(name, /*building=*/true);
    BuildScene(name, scratch, errors);
  }
  return errors.size() == before;
}

// The callbacks hold `this`, so the project must stay alive and in place for as long as the
// manager may call them. Full error texts go to the log; the caller gets just a count, such as "3
// problem(s) in its content".
void BookProject::RegisterScenes(SceneManager& scenes) const {
  for (auto& [name, file] : manifest_.scenes) {
    scenes.Register(name, [this, name](Scene& scene, std::string& error) {
      std::vector<LoadError> errors;
      if (BuildScene(name, scene, errors)) return true;
      for (auto& e : errors) Log::Error(e.ToString());
      error = std::to_string(errors.size()) + " problem(s) in its content";
      return false;
    });
  }
}

}  // namespace bookar
