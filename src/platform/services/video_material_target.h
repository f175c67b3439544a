#pragma once
// Shows a video player's current picture through a renderer's material (a
// screen, the inside of a 360-degree sphere): after all updates of each
// frame, the player's texture is bound to `targetMaterialProperty` of the
// renderer's own material instance. Headless, the binding and the player's
// state are what can be seen; the picture is decoded when a media decoder is
// installed.
#include <string>

#include "platform/scene_object.h"

namespace bookar {

class Renderer;
class VideoPlayer;

class VideoMaterialTarget : public Component {
 public:
  Ref<VideoPlayer> player;            // default: the player on this object
  Ref<Renderer> targetRenderer;       // default: the renderer on this object
  std::string targetMaterialProperty = "_MainTex";

  // Binds the current picture now (the frame loop does it after the updates).
  void Bind();

 protected:
  void OnCreate() override;
  void OnLateUpdate() override { Bind(); }
};

}  // namespace bookar
