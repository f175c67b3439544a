#pragma once
// The assets of a book project by kind and name (assets.json).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets.h"
#include "platform/content/load_context.h"

namespace bookar {

// Reads what the catalogue needs from media files; the runner plugs in the
// real decoders (sound and video headers, image codecs).
struct MediaProbe {
  std::function<bool(const std::string& file, double& seconds, std::string& error)> audioDuration;
  std::function<bool(const std::string& file, VideoClipAsset& info, std::string& error)> videoInfo;
  std::function<bool(const std::string& file, Image& image, std::string& error)> decodeImage;
};

// A path that stays inside the book project folder: not empty, relative, no
// ".." part (symbolic links inside the book are the author's own).
bool IsInsideProjectPath(const std::string& relative);

class AssetCatalogue {
 public:
  // Loads `file` (assets.json) whose relative paths start at `root`. Every
  // problem is reported; entries with problems are left out.
  bool Load(const std::string& file, const std::string& root, const MediaProbe& probe,
            std::vector<LoadError>& errors);
  // The same from parsed JSON; `shown` is the file named in errors.
  bool LoadJson(const nlohmann::json& doc, const std::string& shown, const std::string& root, const MediaProbe& probe,
                std::vector<LoadError>& errors);

  template <typename T> std::shared_ptr<const T> Find(const std::string& name) const;
  template <typename T> static const char* KindName();

  const std::map<std::string, std::shared_ptr<const AudioEventAsset>>& audio() const { return audio_; }
  const std::map<std::string, std::shared_ptr<const TimelineAsset>>& timelines() const { return timelines_; }

  void Add(std::shared_ptr<const AudioEventAsset> a) { audio_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const VideoClipAsset> a) { videos_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const TextureAsset> a) { textures_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const SpriteAsset> a) { sprites_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const TimelineAsset> a) { timelines_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const MaterialAsset> a) { materials_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const DataFileAsset> a) { data_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const RenderTextureAsset> a) { renderTextures_[a->name] = std::move(a); }
  void Add(std::shared_ptr<const LabVRData> a) { labVRData_[a->name] = std::move(a); }

 private:
  std::map<std::string, std::shared_ptr<const AudioEventAsset>> audio_;
  std::map<std::string, std::shared_ptr<const VideoClipAsset>> videos_;
  std::map<std::string, std::shared_ptr<const TextureAsset>> textures_;
  std::map<std::string, std::shared_ptr<const SpriteAsset>> sprites_;
  std::map<std::string, std::shared_ptr<const TimelineAsset>> timelines_;
  std::map<std::string, std::shared_ptr<const MaterialAsset>> materials_;
  std::map<std::string, std::shared_ptr<const DataFileAsset>> data_;
  std::map<std::string, std::shared_ptr<const RenderTextureAsset>> renderTextures_;
  std::map<std::string, std::shared_ptr<const LabVRData>> labVRData_;

  template <typename T> const std::map<std::string, std::shared_ptr<const T>>& MapOf() const;
};

#define BOOKAR_ASSET_KIND(T, member, kind)                                                    \
  template <> inline const std::map<std::string, std::shared_ptr<const T>>& AssetCatalogue::MapOf<T>() const { \
    return member;                                                                          \
  }                                                                                         \
  template <> inline const char* AssetCatalogue::KindName<T>() { return kind; }
BOOKAR_ASSET_KIND(AudioEventAsset, audio_, "audio event")
BOOKAR_ASSET_KIND(VideoClipAsset, videos_, "video clip")
BOOKAR_ASSET_KIND(TextureAsset, textures_, "texture")
BOOKAR_ASSET_KIND(SpriteAsset, sprites_, "sprite")
BOOKAR_ASSET_KIND(TimelineAsset, timelines_, "timeline")
BOOKAR_ASSET_KIND(MaterialAsset, materials_, "material")
BOOKAR_ASSET_KIND(DataFileAsset, data_, "data file")
BOOKAR_ASSET_KIND(RenderTextureAsset, renderTextures_, "render texture")
BOOKAR_ASSET_KIND(LabVRData, labVRData_, "lab VR data asset")
#undef BOOKAR_ASSET_KIND

template <typename T>
std::shared_ptr<const T> AssetCatalogue::Find(const std::string& name) const {
  auto& m = MapOf<T>();
  auto it = m.find(name);
  return it == m.end() ? nullptr : it->second;
}

}  // namespace bookar
