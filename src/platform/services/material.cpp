/*
 * Reads material properties with a fallback for unset ones, and turns authored material assets
 * into shared runtime materials. The first request for an asset builds its material and caches it;
 * later requests return the same object while the asset lives, so edits made to it persist and are
 * not reset from the asset.
 */
#include "platform/services/material.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/log.h"

namespace bookar {

namespace {
// The fallback's type fixes V, which is also the return type, so the texture getter passes an
// empty shared_ptr and not a bare nullptr.
template <typename M, typename V>
V Read(const M& map, const std::string& key, V fallback) {
  auto it = map.find(key);
  return it == map.end() ? fallback : it->second;
}
}  // namespace

float Material::GetFloat(const std::string& p) const { return Read(floats_, p, 0.0f); }
Color Material::GetColor(const std::string& p) const { return Read(colors_, p, Color::Clear()); }
Vector4 Material::GetVector(const std::string& p) const { return Read(vectors_, p, Vector4(0)); }
std::shared_ptr<Texture> Material::GetTexture(const std::string& p) const {
  return Read(textures_, p, std::shared_ptr<Texture>());
}
Vector2 Material::GetTextureScale(const std::string& p) const {
  auto it = placement_.find(p);
  return it == placement_.end() ? Vector2(1, 1) : it->second.scale;
}
Vector2 Material::GetTextureOffset(const std::string& p) const {
  auto it = placement_.find(p);
  return it == placement_.end() ? Vector2(0, 0) : it->second.offset;
}
// Scale and offset do not count: a property with only those set is reported as absent.
bool Material::HasProperty(const std::string& p) const {
  return floats_.count(p) || colors_.count(p) || vectors_.count(p) || textures_.count(p);
}

std::shared_ptr<Material> SharedMaterial(const std::shared_ptr<const MaterialAsset>& asset, const TextureLookup& lookup) {
  if (!asset) return nullptr;
  // Keyed by the asset; entries of assets that are gone are dropped on each lookup.
  struct Entry {
    std::weak_ptr<const MaterialAsset> asset;
    std::shared_ptr<Material> material;
  };
  static std::map<const MaterialAsset*, Entry> cache;
  // Must run before the find: a new asset can be allocated at the address of one that is gone, and
  // would then get the old material.
  std::erase_if(cache, [](auto& kv) { return kv.second.asset.expired(); });
  auto it = cache.find(asset.get());
  if (it != cache.end()) return it->second.material;

  auto m = std::make_shared<Material>(asset->shader);
  m->name = asset->name;
  for (auto& [prop, value] : asset->properties) {
    if (auto* f = std::get_if<float>(&value)) m->SetFloat(prop, *f);
    else if (auto* c = std::get_if<Color>(&value)) m->SetColor(prop, *c);
    else if (auto* v = std::get_if<Vector4>(&value)) m->SetVector(prop, *v);
    else if (auto* t = std::get_if<std::string>(&value)) {
      // An empty lookup function counts as a texture not found.
      auto tex = lookup ? lookup(*t) : nullptr;
      if (!tex)
        Log::Error(Cat("Material \"", asset->name, "\": no texture named \"", *t, "\" for property ", prop));
      m->SetTexture(prop, Texture2D::FromAsset(tex));
    }
  }
  cache[asset.get()] = {asset, m};
  return m;
}

}  // namespace bookar
