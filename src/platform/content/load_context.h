#pragma once
// What a scene load needs while it turns JSON into objects: where it is (file
// and JSON path, for errors), the scene being built and the asset catalogue.
#include <string>
#include <string_view>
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

// Names joined by single '/': no empty name anywhere, so "Book/Page1/" or
// "Book//Page1" is no path (the engine's lookup would take the first for
// "Book/Page1"). "." and "./Name/..." are paths from the component's object.
inline bool WellFormedObjectPath(std::string_view p) {
  if (p == ".") return true;
  if (p.substr(0, 2) == "./") p.remove_prefix(2);
  if (p.empty() || p.front() == '/' || p.back() == '/') return false;
  return p.find("//") == std::string_view::npos;
}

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
