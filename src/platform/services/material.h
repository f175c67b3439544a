#pragma once
// Materials: a shader name and named properties (floats, colours, vectors,
// textures with their scale and offset) that the shaders read. Materials are
// shared by reference: renderers that hold the same one see every change;
// a renderer's own instance is a copy (see Renderer).
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/assets.h"
#include "platform/math.h"
#include "platform/services/texture.h"

namespace bookar {

class Material {
 public:
  Material() = default;
  explicit Material(std::string shaderName) : shader(std::move(shaderName)) {}
  Material(const Material&) = default;  // a copy through all its properties

  std::string name;
  std::string shader;

  void SetFloat(const std::string& property, float value) { floats_[property] = value; }
  void SetInt(const std::string& property, int value) { floats_[property] = static_cast<float>(value); }
  void SetColor(const std::string& property, const Color& value) { colors_[property] = value; }
  void SetVector(const std::string& property, const Vector4& value) { vectors_[property] = value; }
  void SetTexture(const std::string& property, std::shared_ptr<Texture> texture) { textures_[property] = std::move(texture); }
  void SetTextureScale(const std::string& property, const Vector2& scale) { placement_[property].scale = scale; }
  void SetTextureOffset(const std::string& property, const Vector2& offset) { placement_[property].offset = offset; }

  // Unset properties read as 0, clear, zero, none, scale 1 and offset 0.
  float GetFloat(const std::string& property) const;
  int GetInt(const std::string& property) const { return static_cast<int>(GetFloat(property)); }
  Color GetColor(const std::string& property) const;
  Vector4 GetVector(const std::string& property) const;
  std::shared_ptr<Texture> GetTexture(const std::string& property) const;
  Vector2 GetTextureScale(const std::string& property) const;
  Vector2 GetTextureOffset(const std::string& property) const;
  bool HasProperty(const std::string& property) const;

  // Every property set so far, by kind (the state dump lists them).
  struct Placement {
    Vector2 scale{1, 1};
    Vector2 offset{0, 0};
  };
  const std::map<std::string, float>& floats() const { return floats_; }
  const std::map<std::string, Color>& colors() const { return colors_; }
  const std::map<std::string, Vector4>& vectors() const { return vectors_; }
  const std::map<std::string, std::shared_ptr<Texture>>& textures() const { return textures_; }
  const std::map<std::string, Placement>& placements() const { return placement_; }

  // The usual names: "_Color" and "_MainTex".
  static inline const std::string kColor = "_Color";
  static inline const std::string kMainTex = "_MainTex";
  Color color() const { return GetColor(kColor); }
  void SetColor(const Color& c) { SetColor(kColor, c); }
  std::shared_ptr<Texture> mainTexture() const { return GetTexture(kMainTex); }
  void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture(kMainTex, std::move(t)); }
  Vector2 mainTextureOffset() const { return GetTextureOffset(kMainTex); }
  void SetMainTextureOffset(const Vector2& o) { SetTextureOffset(kMainTex, o); }
  Vector2 mainTextureScale() const { return GetTextureScale(kMainTex); }
  void SetMainTextureScale(const Vector2& s) { SetTextureScale(kMainTex, s); }

 private:
  std::map<std::string, float> floats_;
  std::map<std::string, Color> colors_;
  std::map<std::string, Vector4> vectors_;
  std::map<std::string, std::shared_ptr<Texture>> textures_;
  std::map<std::string, Placement> placement_;
};

using TextureLookup = std::function<std::shared_ptr<const TextureAsset>(const std::string& name)>;

// The one runtime material of an authored material asset: every field and
// renderer that names the asset shares it, so a change made through one is
// seen by all, as with a shared material. Texture properties name catalogue
// textures, found through `lookup`.
std::shared_ptr<Material> SharedMaterial(const std::shared_ptr<const MaterialAsset>& asset, const TextureLookup& lookup);

}  // namespace bookar
