#pragma once
// What a scene load needs while it turns JSON into objects: where it is (file
// and JSON path, for errors), the scene being built and the asset catalogue.
#include <string>
#include <vector>

namespace bookar {

class Scene;
class SceneObject;
class AssetCatalogue;

struct LoadError {
  std::string file;
  std::string path;  // JSON pointer into the file, "/objects/0/components/1/usesReticle"
  std::string reason;
  std::string ToString() const;
};

class LoadContext {
 public:
  LoadContext(std::string file, Scene* scene, const AssetCatalogue* assets,
              std::vector<LoadError>* errors)
      : file_(std::move(file)), scene_(scene), assets_(assets), errors_(errors) {}

  void Error(const std::string& path, const std::string& reason) {
    errors_->push_back({file_, path, reason});
  }
  std::size_t ErrorCount() const { return errors_->size(); }

  const std::string& file() const { return file_; }
  Scene* scene() const { return scene_; }
  const AssetCatalogue* assets() const { return assets_; }
  // The object whose component is being read: "./Child" paths start here.
  SceneObject* self = nullptr;

  // "Root/Child" from the scene root, "./Child" from `self`, or "." for self.
  SceneObject* ResolveObject(const std::string& path) const;

 private:
  std::string file_;
  Scene* scene_;
  const AssetCatalogue* assets_;
  std::vector<LoadError>* errors_;
};

}  // namespace bookar
