#include "platform/services/video_material_target.h"

#include "platform/services/rendering.h"
#include "platform/services/video.h"

namespace bookar {

void VideoMaterialTarget::OnCreate() {
  if (!player) player = GetComponent<VideoPlayer>();
  if (!targetRenderer) targetRenderer = GetComponent<Renderer>();
}

void VideoMaterialTarget::Bind() {
  VideoPlayer* p = player.get();
  Renderer* r = targetRenderer.get();
  if (!p || !r || !p->isPrepared()) return;
  // The player's picture is one texture whose pixels change: bind it once
  // per clip, and read it each frame so the picture follows playback.
  std::shared_ptr<Texture> picture = p->texture();
  if (!picture) return;
  const std::shared_ptr<Material>& m = r->material();
  if (m->GetTexture(targetMaterialProperty) != picture) m->SetTexture(targetMaterialProperty, picture);
}

}  // namespace bookar
