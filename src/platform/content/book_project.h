#pragma once
// A book project folder: book.json (the manifest), scene files, the asset
// catalogue and the data folders the runtime reads from. See docs/content.md.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/asset_catalogue.h"
#include "platform/content/load_context.h"

namespace bookar {

class Scene;
class SceneManager;

struct BookManifest {
  std::string name;
  std::string appName;
  std::string firstScene;
  std::map<std::string, std::string> scenes;  // scene name -> file, relative to the project
  std::string assetsFile = "assets.json";
  std::string streamingAssets = "StreamingAssets";
  std::string packagedData = "PackagedData";
  nlohmann::json settings = nlohmann::json::object();  // free-form settings of the book
};

class BookProject {
 public:
  // Reads the manifest and the asset catalogue. Problems go to `errors`.
  bool Open(const std::string& folder, const MediaProbe& probe, std::vector<LoadError>& errors);

  const std::string& root() const { return root_; }
  const BookManifest& manifest() const { return manifest_; }
  const AssetCatalogue& assets() const { return assets_; }
  AssetCatalogue& assets() { return assets_; }
  std::string StreamingAssetsPath() const;
  std::string PackagedDataPath() const;

  // Builds a scene's content (no hooks run). False, with errors, when any
  // part of it is wrong: such a scene never starts.
  bool BuildScene(const std::string& name, Scene& scene, std::vector<LoadError>& errors) const;
  // Every scene, built into throwaway scenes.
  bool ValidateScenes(std::vector<LoadError>& errors) const;
  // Registers every scene of the book with the scene manager.
  void RegisterScenes(SceneManager& scenes) const;

 private:
  std::string root_;
  BookManifest manifest_;
  AssetCatalogue assets_;
};

// Builds a scene from parsed scene JSON (tests build scenes from literals).
bool BuildSceneFromJson(const nlohmann::json& doc, const std::string& file, Scene& scene,
                        const AssetCatalogue* assets, std::vector<LoadError>& errors);

}  // namespace bookar
