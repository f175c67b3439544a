#pragma once
// Assets of a book project, loaded from its catalogue (assets.json) and
// referenced by name from scene files.
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/image.h"
#include "platform/invocation.h"
#include "platform/math.h"

namespace bookar {

struct AudioEventAsset {
  std::string name;
  std::string file;       // absolute path of the clip
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  double duration = 0;    // seconds, read from the sound file
};

struct VideoClipAsset {
  std::string name;
  std::string file;
  double duration = 0;    // seconds, read from the video file
  int width = 0, height = 0;
  double frameRate = 0;
};

struct TextureAsset {
  std::string name;
  std::string file;
  Image image;            // decoded on load
};

// A picture a camera renders into (the colouring page's capture, say).
struct RenderTextureAsset {
  std::string name;
  int width = 256, height = 256;
  int depth = 24;  // depth-buffer bits: 0, 16, 24 or 32
};

struct SpriteAsset {
  std::string name;
  std::shared_ptr<const TextureAsset> texture;
};

// A timeline: tracks addressed by name; the director that plays it binds
// each track name to a scene object.
struct TimelineTrack {
  enum class Kind { Activation, Event } kind = Kind::Activation;
  std::string name;
  // Activation: the bound object is active while start <= t < end.
  double start = 0, end = 0;
  // Event: at `time`, call `operation` on the `component` of the bound object.
  struct EventClip {
    double time = 0;
    std::string component;
    std::string operation;
    InvocationArgument argument;
  };
  std::vector<EventClip> clips;
};

struct TimelineAsset {
  std::string name;
  double duration = 0;
  std::vector<TimelineTrack> tracks;
};

struct MaterialAsset {
  using Property = std::variant<float, Color, Vector4, std::string /* texture asset name */>;
  std::string name;
  std::string shader;
  std::map<std::string, Property> properties;
};

// What the lab VR scene shows: a video and the pictures of its three walls
// (each may be missing). Read-only once loaded.
struct LabVRData {
  std::string name;
  std::shared_ptr<const VideoClipAsset> videoClip;
  std::shared_ptr<const TextureAsset> leftTexture, midTexture, rightTexture;

  const std::shared_ptr<const VideoClipAsset>& VideoClip() const { return videoClip; }
  const std::shared_ptr<const TextureAsset>& LeftTexture() const { return leftTexture; }
  const std::shared_ptr<const TextureAsset>& MidTexture() const { return midTexture; }
  const std::shared_ptr<const TextureAsset>& RightTexture() const { return rightTexture; }
};

struct DataFileAsset {
  std::string name;
  std::string file;
};

}  // namespace bookar
