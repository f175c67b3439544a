#pragma once
// Shader programs. The built-in materials ("Unlit/Color", "Unlit/Texture",
// "Unlit/Transparent", "Unlit/Additive", "Lit") and the shaders of a
// shaders.json folder (name -> vertex and fragment files) follow one set of
// conventions (docs/rendering.md): mesh attributes at locations 0, 1, 2;
// engine values in u_* uniforms; every other uniform is the material
// property of its name.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backends/render/gl.h"
#include "platform/services/material.h"

namespace bookar::render {

enum class Blend { Opaque, Transparent, Additive };

struct ShaderSource {
  std::string vertex, fragment;
  Blend blend = Blend::Opaque;
};

class Program {
 public:
  // Null with the compiler's log in `error`.
  static std::unique_ptr<Program> Build(const std::string& name, const ShaderSource& source, std::string& error);
  ~Program();

  GLuint id() const { return id_; }
  Blend blend() const { return blend_; }

  // Engine values (-1 when the shader does not use them).
  GLint model = -1, view = -1, viewProj = -1, cameraPos = -1, time = -1;
  GLint lightDir = -1, lightColor = -1, ambient = -1;
  GLint fill = -1;  // UI: the radial fill amount

  // Sets every property uniform from the material (null: the initialisers);
  // `bindTexture` gives the texture unit's GL texture for a property.
  template <typename TextureFor>
  void Apply(const Material* material, TextureFor&& bindTexture) const;

  struct Uniform {
    std::string name;
    GLenum type = 0;
    GLint location = -1;
    std::array<float, 4> initial{};  // the shader's initialiser
    int unit = -1;                   // samplers
    std::string placementOf;         // NAME_ST: the texture property NAME
  };
  const std::vector<Uniform>& uniforms() const { return uniforms_; }

 private:
  void Reflect();
  GLuint id_ = 0;
  Blend blend_ = Blend::Opaque;
  std::vector<Uniform> uniforms_;
};

// The source of a built-in shader, or null.
const ShaderSource* BuiltinShader(const std::string& name);
// The UI's shader (a textured, coloured rectangle with a radial fill) and the
// camera background's.
const ShaderSource& UiShader();
// Particles: camera-facing quads drawn as soft round dots of `_Color`, added.
const ShaderSource& ParticleShader();

// Reads `dir`/shaders.json and the stage files it names. Entries may give
// "blend": "opaque", "transparent" or "additive". Errors name the file.
bool LoadShaderFolder(const std::string& dir, std::map<std::string, ShaderSource>& out, std::string& error);

template <typename TextureFor>
void Program::Apply(const Material* m, TextureFor&& textureFor) const {
  for (const Uniform& u : uniforms_) {
    const float* init = u.initial.data();
    switch (u.type) {
      case GL_FLOAT: {
        auto it = m ? m->floats().find(u.name) : decltype(m->floats().end()){};
        glUniform1f(u.location, m && it != m->floats().end() ? it->second : init[0]);
        break;
      }
      case GL_INT: {
        auto it = m ? m->floats().find(u.name) : decltype(m->floats().end()){};
        glUniform1i(u.location, m && it != m->floats().end() ? static_cast<int>(it->second) : static_cast<int>(init[0]));
        break;
      }
      case GL_FLOAT_VEC4: {
        if (!u.placementOf.empty()) {
          Vector2 s = m ? m->GetTextureScale(u.placementOf) : Vector2(1, 1);
          Vector2 o = m ? m->GetTextureOffset(u.placementOf) : Vector2(0, 0);
          glUniform4f(u.location, s.x, s.y, o.x, o.y);
          break;
        }
        if (m) {
          if (auto c = m->colors().find(u.name); c != m->colors().end()) {
            glUniform4f(u.location, c->second.r, c->second.g, c->second.b, c->second.a);
            break;
          }
          if (auto v = m->vectors().find(u.name); v != m->vectors().end()) {
            glUniform4f(u.location, v->second.x, v->second.y, v->second.z, v->second.w);
            break;
          }
        }
        glUniform4fv(u.location, 1, init);
        break;
      }
      case GL_SAMPLER_2D: {  // its unit is set when the program is linked
        glActiveTexture(GL_TEXTURE0 + u.unit);
        const Texture* t = nullptr;
        if (m)
          if (auto it = m->textures().find(u.name); it != m->textures().end()) t = it->second.get();
        glBindTexture(GL_TEXTURE_2D, textureFor(t));
        break;
      }
      default:
        break;
    }
  }
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace bookar::render
