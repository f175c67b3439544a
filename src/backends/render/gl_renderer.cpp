#include "backends/render/gl_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <typeinfo>

#include <glm/gtc/matrix_transform.hpp>

#include "backends/render/gl.h"
#include "backends/render/gl_context.h"
#include "backends/render/meshes.h"
#include "backends/render/model.h"
#include "backends/render/shaders.h"
#include "backends/render/text.h"
#include "backends/render/views.h"
#include "platform/ar_sdk/ar_components.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"
#include "platform/services/particles.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "platform/services/ui_events.h"

namespace bookar::render {

Matrix4 IntrinsicsProjection(double fx, double fy, double cx, double cy, int frameWidth, int frameHeight, int width,
                             int height, float nearClip, float farClip) {
  Matrix4 p(0.0f);
  if (frameWidth <= 0 || frameHeight <= 0 || width <= 0 || height <= 0) return p;
  // The frame is scaled to cover the viewport and centred; frame pixel u
  // (centre at a whole number) covers u .. u + 1 of the picture.
  double s = std::max(static_cast<double>(width) / frameWidth, static_cast<double>(height) / frameHeight);
  double ox = (width - s * frameWidth) / 2, oy = (height - s * frameHeight) / 2;
  double a = 2 * s * fx / width, b = (2 * s * (cx + 0.5) + 2 * ox) / width - 1;
  double c = 2 * s * fy / height, d = 1 - (2 * s * (cy + 0.5) + 2 * oy) / height;
  p[0][0] = static_cast<float>(a);
  p[2][0] = static_cast<float>(-b);
  p[1][1] = static_cast<float>(c);
  p[2][1] = static_cast<float>(-d);
  p[2][2] = -(farClip + nearClip) / (farClip - nearClip);
  p[3][2] = -2 * farClip * nearClip / (farClip - nearClip);
  p[2][3] = -1;
  return p;
}

Matrix4 CameraProjection(const Camera& camera, int width, int height, const IArTracking* tracking) {
  if (tracking && camera.gameObject().GetComponent<CameraBackgroundBehaviour>())
    if (auto k = tracking->Intrinsics())
      return IntrinsicsProjection(k->fx, k->fy, k->cx, k->cy, k->width, k->height, width, height,
                                  camera.nearClipPlane, camera.farClipPlane);
  return camera.projectionMatrix();
}

namespace {

struct Mesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei count = 0;
};

struct Target {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0;
  std::uint64_t usedFrame = 0;
};

struct UploadedTexture {
  GLuint id = 0;
  int width = 0, height = 0, channels = 0;
  const void* data = nullptr;
  std::uint64_t revision = 0;
  std::uint64_t uploadFrame = 0, usedFrame = 0;
};

// A draw queued for a camera.
struct Draw {
  Renderer* renderer;
  Material* material;
  Program* program;
  const Mesh* mesh;
  Matrix4 model;
  float eyeDepth;
  int order;  // in the scene: ties keep it
};

constexpr std::uint64_t kKeepUnused = 3;
constexpr float kHeadlight = 0.65f;  // frames an unused GPU object lives on

void DeleteTarget(Target& t) {
  if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  if (t.color) glDeleteTextures(1, &t.color);
  if (t.depth) glDeleteRenderbuffers(1, &t.depth);
  t = Target{};
}

bool MakeTarget(Target& t, int w, int h) {
  // May be called in the middle of a camera's draws (a render texture first
  // sampled there): the bound framebuffer and the scissor stay as they were.
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  DeleteTarget(t);
  t.width = std::max(w, 1);
  t.height = std::max(h, 1);
  glGenTextures(1, &t.color);
  glBindTexture(GL_TEXTURE_2D, t.color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenRenderbuffers(1, &t.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
  if (scissor) glEnable(GL_SCISSOR_TEST);
  return ok;
}

// Reads a target into `out` (RGBA, rows from the top).
void ReadTarget(const Target& t, Image& out, std::vector<std::uint8_t>& scratch) {
  out.width = t.width;
  out.height = t.height;
  out.channels = 4;
  std::size_t stride = static_cast<std::size_t>(t.width) * 4;
  out.pixels.resize(stride * t.height);
  scratch.resize(out.pixels.size());
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
  for (int y = 0; y < t.height; ++y)
    std::memcpy(&out.pixels[y * stride], &scratch[(t.height - 1 - y) * stride], stride);
}

// Pixel rectangle of a UI element, from the bottom left of the screen.
struct Rect {
  float x, y, w, h;
};

Rect UiRect(const SceneObject& o, float sw, float sh) {
  UiScreenRect r = ScreenRectOf(o, sw, sh);  // where clicks find it too
  return {r.x, r.y, r.w, r.h};
}

}  // namespace

struct GlRenderer::Impl {
  std::unique_ptr<GlContext> context;
  RenderOptions options;
  Engine* engine = nullptr;
  int hook = 0;
  std::uint64_t frame = 1;

  std::map<std::string, ShaderSource> folderShaders;
  std::map<std::string, std::unique_ptr<Program>> programs;  // null: failed to build
  std::set<std::string> warned;
  std::unique_ptr<Program> ui;
  GLint uiColor = -1, uiST = -1;

  std::map<std::string, Mesh> meshes;
  // A model: its parts, each a mesh at its node's transform with its own material.
  struct GpuPart {
    Mesh mesh;
    Matrix4 transform;
    std::shared_ptr<Material> material;
    std::shared_ptr<Texture2D> texture;
  };
  std::map<std::string, std::vector<GpuPart>> models;  // empty: could not be read
  Target screen;
  std::map<const RenderTexture*, Target> targets;
  std::map<const Texture*, UploadedTexture> textures;
  std::map<const SpriteAsset*, std::pair<std::weak_ptr<const SpriteAsset>, std::shared_ptr<Texture2D>>> sprites;
  UploadedTexture background;
  // What cameras draw in software (ICameraContent: a tracked page, a UI
  // canvas), made on the CPU as headless drawing makes it, one picture per
  // camera of its viewport's size.
  struct ContentPicture {
    std::unique_ptr<RenderTexture> picture;
    UploadedTexture upload;
    std::uint64_t usedFrame = 0;
  };
  std::map<const Camera*, ContentPicture> contents;
  GLuint white = 0;
  const RenderTexture* drawingInto = nullptr;  // never sampled while drawn into
  std::vector<std::uint8_t> scratch;
  std::vector<Draw> opaque, blended;
  Program* lit = nullptr;
  const Mesh* quad = nullptr;
  std::uint64_t backendId = 0;  // marks the render textures it drew into

  // What a frame draws, gathered in one walk of the scenes (the lists are
  // kept, so a running scene costs no allocation).
  std::vector<Camera*> cameras;
  std::vector<Renderer*> renderers;
  std::vector<ParticleSystem*> particleSystems;
  std::vector<RawImage*> worldImages;  // raw images with no RectTransform
  std::vector<PixelRect> views;        // the screen's views, for the UI in the middle of each
  std::vector<SceneObject*> uiObjects;
  Light* light = nullptr;
  bool gathered = false;  // inside a frame: the lists are current

  // Particles: one stream of camera-facing quads per system.
  std::unique_ptr<Program> particleProgram;
  GLint particleColor = -1;
  Mesh particleMesh;
  std::size_t particleQuads = 0;  // what its buffers hold
  std::vector<ParticleSystem::Particle> particles;
  std::vector<Vertex> particleVertices;

  // Text labels: the rasteriser (made on first use) and each label's picture.
  std::unique_ptr<TextRasterizer> rasterizer;
  bool noRasterizer = false;
  struct Label {
    std::string text;  // as given (an input field's may be drawn hidden)
    int size = 0, width = 0, height = 0;
    bool hidden = false;
    Image picture;
    UploadedTexture texture;
    std::uint64_t usedFrame = 0;
  };
  std::map<const void*, Label> labels;

  // The picture of `text` for the UI element `key`, made again only when
  // the text, size or rectangle changes; `hidden` draws one dot a character.
  GLuint LabelTexture(const void* key, const std::string& text, int fontSize, int w, int h, bool hidden = false) {
    if (!rasterizer && !noRasterizer) {
      std::string error;
      rasterizer = TextRasterizer::Create(error);
      if (!rasterizer) {
        noRasterizer = true;
        Log::Warning("Renderer: " + error + "; text labels are not drawn");
      }
    }
    if (!rasterizer) return 0;
    Label& l = labels[key];
    l.usedFrame = frame;
    if (!l.texture.id || l.text != text || l.size != fontSize || l.width != w || l.height != h || l.hidden != hidden) {
      l.text = text;
      l.hidden = hidden;
      l.size = fontSize;
      l.width = w;
      l.height = h;
      if (hidden) {
        std::string dots;
        for (unsigned char ch : text)
          if ((ch & 0xC0) != 0x80) dots += "\u2022";  // one a UTF-8 character
        rasterizer->Render(dots, fontSize, w, h, l.picture);
      } else {
        rasterizer->Render(text, fontSize, w, h, l.picture);
      }
      Upload(l.texture, l.picture);
      glBindTexture(GL_TEXTURE_2D, l.texture.id);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return l.texture.id;
  }

  void WarnOnce(const std::string& key, const std::string& line) {
    if (warned.insert(key).second) Log::Warning(line);
  }

  Program* ProgramFor(const std::string& name) {
    auto it = programs.find(name);
    if (it != programs.end()) return it->second.get();
    const ShaderSource* src = BuiltinShader(name);
    if (!src) {
      auto f = folderShaders.find(name);
      if (f != folderShaders.end()) src = &f->second;
    }
    std::unique_ptr<Program> p;
    if (src) {
      std::string error;
      p = Program::Build(name, *src, error);
      if (!p) Log::Error("Renderer: " + error);
    }
    Program* raw = p.get();
    programs[name] = std::move(p);
    return raw;
  }

  Program* ProgramForMaterial(const Material* m) {
    if (!lit) lit = ProgramFor("Lit");
    if (!m || m->shader.empty()) return lit;
    const std::string& name = m->shader;
    if (auto it = programs.find(name); it != programs.end()) return it->second ? it->second.get() : lit;
    if (Program* p = ProgramFor(name)) return p;
    Log::Warning("Renderer: no shader named \"" + name + "\"; drawn as \"Lit\"");  // once: it is kept as failed
    return lit;
  }

  static Mesh Upload(const MeshData& data) {
    Mesh mesh;
    glGenVertexArrays(1, &mesh.vao);
    glBindVertexArray(mesh.vao);
    glGenBuffers(1, &mesh.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)), data.vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &mesh.ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glBindVertexArray(0);
    mesh.count = static_cast<GLsizei>(data.indices.size());
    return mesh;
  }

  const Mesh* MeshFor(const std::string& name) {
    auto it = meshes.find(name);
    if (it != meshes.end()) return it->second.count ? &it->second : nullptr;
    Mesh& mesh = meshes[name];
    MeshData data;
    if (!BuiltinMesh(name, data)) {
      WarnOnce("mesh " + name, "Renderer: no mesh named \"" + name + "\"; not drawn");
      return nullptr;
    }
    mesh = Upload(data);
    return &mesh;
  }

  // The parts of a model file, read once; null when it cannot be.
  const std::vector<GpuPart>* ModelFor(const std::string& name) {
    auto it = models.find(name);
    if (it != models.end()) return it->second.empty() ? nullptr : &it->second;
    std::vector<GpuPart>& parts = models[name];
    // Content names a file inside the book: no absolute paths, no way out of its folder.
    std::filesystem::path rel(name);
    bool inside = !rel.is_absolute() && !options.modelFolder.empty();
    for (auto& part : rel) inside &= part != "..";
    if (!inside) {
      WarnOnce("model " + name, "Renderer: the model \"" + name + "\" must be a path inside the book; not drawn");
      return nullptr;
    }
    ModelData data;
    std::string error;
    if (!LoadModel((std::filesystem::path(options.modelFolder) / rel).string(), data, error)) {
      WarnOnce("model " + name, "Renderer: " + error + "; not drawn");
      return nullptr;
    }
    for (ModelPart& p : data.parts) {
      GpuPart g;
      g.mesh = Upload(p.mesh);
      g.transform = p.transform;
      g.material = std::make_shared<Material>("Lit");
      g.material->name = name;
      g.material->SetColor(p.baseColor);
      if (p.baseTexture) {
        g.texture = std::make_shared<Texture2D>(*p.baseTexture);
        g.material->SetMainTexture(g.texture);
      }
      parts.push_back(std::move(g));
    }
    return &parts;
  }

  Target& TargetFor(const RenderTexture* rt) {
    Target& t = targets[rt];
    int w = std::max(rt->width(), 1), h = std::max(rt->height(), 1);
    if (!t.fbo || t.width != w || t.height != h)
      if (!MakeTarget(t, w, h)) WarnOnce("target " + rt->name, "Renderer: cannot draw into render texture \"" + rt->name + "\"");
    t.usedFrame = frame;
    return t;
  }

  void ScreenSize(int& w, int& h) {
    IScreen* s = engine ? engine->services().Get<IScreen>() : nullptr;
    w = s ? s->width() : 1920;
    h = s ? s->height() : 1080;
  }

  Target& Screen() {
    int w, h;
    ScreenSize(w, h);
    if (!screen.fbo || screen.width != std::max(w, 1) || screen.height != std::max(h, 1)) MakeTarget(screen, w, h);
    return screen;
  }

  void Upload(UploadedTexture& u, const Image& img) {
    // The same size again (a video's next frame): only the pixels change.
    bool same = u.id && u.width == img.width && u.height == img.height && u.channels == img.channels;
    if (!u.id) glGenTextures(1, &u.id);
    glBindTexture(GL_TEXTURE_2D, u.id);
    GLenum format = img.channels == 1 ? GL_RED : img.channels == 3 ? GL_RGB : GL_RGBA;
    std::size_t stride = img.Stride();
    scratch.resize(stride * img.height);
    // Image rows run from the top, texture rows from the bottom.
    for (int y = 0; y < img.height; ++y)
      std::memcpy(&scratch[y * stride], &img.pixels[(img.height - 1 - y) * stride], stride);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (same) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img.width, img.height, format, GL_UNSIGNED_BYTE, scratch.data());
      u.data = img.pixels.data();
      u.uploadFrame = frame;
      return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, format, GL_UNSIGNED_BYTE, scratch.data());
    if (img.channels == 1) {
      const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    u.width = img.width;
    u.height = img.height;
    u.channels = img.channels;
    u.data = img.pixels.data();
    u.uploadFrame = frame;
  }

  static bool Usable(const Image& img) {
    return !img.Empty() && (img.channels == 1 || img.channels == 3 || img.channels == 4) &&
           img.pixels.size() >= img.Stride() * img.height;
  }

  GLuint TextureFor(const Texture* t) {
    if (!t) return white;
    if (auto* rt = dynamic_cast<const RenderTexture*>(t)) {
      if (rt == drawingInto) return white;
      return TargetFor(rt).color;
    }
    UploadedTexture& u = textures[t];
    u.usedFrame = frame;
    const Image& img = t->image();
    if (!Usable(img)) return white;
    auto* t2 = dynamic_cast<const Texture2D*>(t);
    bool stale = !u.id || u.width != img.width || u.height != img.height || u.channels != img.channels ||
                 u.data != img.pixels.data();
    // A picture in memory changes when its pixels are written; a camera or video picture may change every frame.
    if (t2) stale = stale || u.revision != t2->revision();
    else stale = stale || u.uploadFrame != frame;
    if (stale) {
      Upload(u, img);
      if (t2) u.revision = t2->revision();
    }
    return u.id;
  }

  GLuint SpriteTexture(const std::shared_ptr<const SpriteAsset>& sprite) {
    if (!sprite || !sprite->texture) return white;
    auto& slot = sprites[sprite.get()];
    if (slot.first.expired() || !slot.second) slot = {sprite, Texture2D::FromAsset(sprite->texture)};
    return TextureFor(slot.second.get());
  }

  void SetBlend(Blend b) {
    if (b == Blend::Opaque) {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
    } else {
      glEnable(GL_BLEND);
      if (b == Blend::Additive) glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
      else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
    }
  }

  // The UI shader and the unit quad, bound for a run of rectangles.
  void BeginRects() {
    if (!quad) quad = MeshFor("Quad");
    glUseProgram(ui->id());
    glUniform4f(uiST, 1, 1, 0, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(quad->vao);
  }

  // One textured rectangle in clip space, after BeginRects.
  void DrawQuad(const Matrix4& clip, GLuint texture, const Color& color, float fill) {
    glUniformMatrix4fv(ui->model, 1, GL_FALSE, &clip[0][0]);
    glUniform4f(uiColor, color.r, color.g, color.b, color.a);
    glUniform1f(ui->fill, fill);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawElements(GL_TRIANGLES, quad->count, GL_UNSIGNED_INT, nullptr);
  }

  // A textured rectangle in clip space through the UI shader.
  void DrawRect(const Matrix4& clip, GLuint texture, const Color& color, float fill) {
    BeginRects();
    DrawQuad(clip, texture, color, fill);
  }

  void DrawBackground(const Image& img, int vw, int vh) {
    if (!Usable(img) || vw <= 0 || vh <= 0) return;
    if (background.data != img.pixels.data() || background.uploadFrame != frame) Upload(background, img);
    float s = std::max(static_cast<float>(vw) / img.width, static_cast<float>(vh) / img.height);
    // The unit quad runs from -0.5 to 0.5; the picture covers the viewport.
    Matrix4 clip = glm::scale(Matrix4(1.0f), Vector3(2 * s * img.width / vw, 2 * s * img.height / vh, 1));
    glDisable(GL_DEPTH_TEST);
    SetBlend(Blend::Opaque);
    DrawRect(clip, background.id, Color::White(), 1);
    glEnable(GL_DEPTH_TEST);
  }

  // The camera's content over its clear (and under the scene's draws),
  // blended as it was drawn: from a transparent picture, so the colours are
  // already weighted by their cover.
  void DrawContent(Camera& c, int vw, int vh) {
    ContentPicture* slot = nullptr;
    for (const auto& component : c.gameObject().components()) {
      auto* content = dynamic_cast<ICameraContent*>(component.get());
      if (!content || !component->enabled()) continue;
      if (!slot) {
        slot = &contents[&c];
        if (!slot->picture || slot->picture->width() != vw || slot->picture->height() != vh)
          slot->picture = std::make_unique<RenderTexture>(vw, vh, 0);
        slot->picture->DrawClear(Color(0, 0, 0, 0));
        slot->usedFrame = frame;
      }
      content->DrawInto(c, *slot->picture);
    }
    if (!slot) return;
    const Image& img = slot->picture->image();
    if (!Usable(img)) return;
    Upload(slot->upload, img);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    DrawRect(glm::scale(Matrix4(1.0f), Vector3(2, 2, 1)), slot->upload.id, Color::White(), 1);
    SetBlend(Blend::Opaque);
    glEnable(GL_DEPTH_TEST);
  }

  void DrawCamera(Camera& c) {
    context->MakeCurrent();
    const RenderTexture* rt = c.targetTexture.get();
    Target& target = rt ? TargetFor(rt) : Screen();
    drawingInto = rt;
    auto [vx, vy, vw, vh] = CameraViewport(c, target.width, target.height);
    if (vw > 0 && vh > 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
      glViewport(vx, vy, vw, vh);
      glEnable(GL_SCISSOR_TEST);
      glScissor(vx, vy, vw, vh);
      glDepthMask(GL_TRUE);
      GLbitfield clear = 0;
      if (c.clearFlags == CameraClearFlags::SolidColor || c.clearFlags == CameraClearFlags::Skybox) {
        glClearColor(c.backgroundColor.r, c.backgroundColor.g, c.backgroundColor.b, c.backgroundColor.a);
        clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
      } else if (c.clearFlags == CameraClearFlags::Depth) {
        clear = GL_DEPTH_BUFFER_BIT;
      }
      if (clear) glClear(clear);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glDisable(GL_CULL_FACE);  // quads are seen from both sides

      IArTracking* tracking = engine ? engine->services().Get<IArTracking>() : nullptr;
      if (tracking && c.gameObject().GetComponent<CameraBackgroundBehaviour>())
        DrawBackground(tracking->BackgroundImage(), vw, vh);
      Matrix4 projection = CameraProjection(c, vw, vh, tracking);
      if (rt) DrawContent(c, vw, vh);
      const Transform& ct = c.transform();
      // The engine looks along +z; OpenGL's eye space looks along -z.
      Matrix4 view = glm::scale(Matrix4(1.0f), Vector3(1, 1, -1)) *
                     glm::inverse(math::TRS(ct.position(), ct.rotation(), Vector3(1)));
      DrawScene(c, view, projection, ct.position());
      DrawWorldImages(c, projection * view);
      glDisable(GL_SCISSOR_TEST);
    }
    drawingInto = nullptr;
    if (rt && !c.targetTexture->DrawnAgainBy(backendId)) {
      // The pixels come back from the GPU only when code reads them.
      std::weak_ptr<GlRenderer> self = owner->weak_from_this();
      c.targetTexture->DrawnBy(
          [self, rt](Image& out) {
            if (auto r = self.lock()) r->impl_->ReadBack(rt, out);
          },
          backendId);
    }
  }

  GlRenderer* owner = nullptr;

  void ReadBack(const RenderTexture* rt, Image& out) {
    context->MakeCurrent();
    auto it = targets.find(rt);
    if (it != targets.end() && it->second.fbo) {
      ReadTarget(it->second, out, scratch);
      return;
    }
    out.width = rt->width();
    out.height = rt->height();
    out.channels = 4;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  }

  // What a component is to the frame, found once for each of its types: a
  // walk of the scenes then costs one comparison a component, not a chain of
  // dynamic casts.
  enum Kind : std::uint8_t { kOther, kRenderer, kCamera, kParticles, kLight, kRectTransform, kRawImage };
  std::vector<std::pair<const std::type_info*, Kind>> kinds;

  Kind KindOf(Component& c) {
    const std::type_info& type = typeid(c);
    for (const auto& [t, k] : kinds)
      if (t == &type) return k;
    Kind k = kOther;
    if (dynamic_cast<Renderer*>(&c)) k = kRenderer;
    else if (dynamic_cast<Camera*>(&c)) k = kCamera;
    else if (dynamic_cast<ParticleSystem*>(&c)) k = kParticles;
    else if (dynamic_cast<Light*>(&c)) k = kLight;
    else if (dynamic_cast<RectTransform*>(&c)) k = kRectTransform;
    else if (dynamic_cast<RawImage*>(&c)) k = kRawImage;
    kinds.emplace_back(&type, k);
    return k;
  }

  // One walk of the active and kept scenes: what this frame draws.
  void Gather() {
    cameras.clear();
    renderers.clear();
    particleSystems.clear();
    worldImages.clear();
    uiObjects.clear();
    light = nullptr;
    auto visit = [this](SceneObject& o) {
      // What lies on a page the tracker does not see is not drawn; cameras and the light still count.
      bool shown = ShownByTracking(o);
      bool ui = false;
      RawImage* raw = nullptr;  // the object's first, as GetComponent finds it
      for (const auto& owned : o.components()) {
        Component* c = owned.get();
        if (c->IsDestroyed()) continue;
        Kind k = KindOf(*c);
        if (k == kRectTransform) ui = true;
        if (k == kRawImage && !raw) raw = static_cast<RawImage*>(c);
        if (!c->enabled()) continue;
        if (k == kRenderer) {
          if (shown) renderers.push_back(static_cast<Renderer*>(c));
        } else if (k == kCamera) {
          cameras.push_back(static_cast<Camera*>(c));
        } else if (k == kParticles) {
          if (shown) particleSystems.push_back(static_cast<ParticleSystem*>(c));
        } else if (k == kLight && !light) {
          light = static_cast<Light*>(c);
        }
      }
      if (!shown) return;
      if (ui) uiObjects.push_back(&o);
      else if (raw && raw->enabled()) worldImages.push_back(raw);
    };
    for (Scene* scene : {&engine->scenes().active(), &engine->scenes().persistent()})
      for (const auto& root : scene->roots()) root->ForEachInHierarchy(visit, false);
  }

  static bool InMask(const Camera& c, const SceneObject& o) {
    int layer = o.layer();
    return layer >= 0 && layer <= 31 && ((static_cast<unsigned>(c.cullingMask) >> layer) & 1u);
  }

  void Queue(Renderer* r, Material* m, const Mesh* mesh, const Matrix4& model, float eyeZ) {
    Program* p = ProgramForMaterial(m);
    if (!p) return;
    std::vector<Draw>& list = p->blend() == Blend::Opaque ? opaque : blended;
    list.push_back({r, m, p, mesh, model, eyeZ, static_cast<int>(list.size())});
  }

  void DrawScene(Camera& c, const Matrix4& view, const Matrix4& projection, const Vector3& cameraPos) {
    if (!gathered) Gather();  // a camera drawn by code outside the frame
    opaque.clear();
    blended.clear();
    for (Renderer* r : renderers) {
      if (!InMask(c, r->gameObject())) continue;
      Material* m = r->sharedMaterial().get();
      Matrix4 model = r->transform().localToWorldMatrix();
      Vector4 eye = view * model[3];
      if (IsModelName(r->mesh)) {
        // A model's parts keep their own base colours and textures unless
        // the renderer has a material of its own.
        const std::vector<GpuPart>* parts = ModelFor(r->mesh);
        if (!parts) continue;
        for (const GpuPart& part : *parts) Queue(r, m ? m : part.material.get(), &part.mesh, model * part.transform, eye.z);
        continue;
      }
      if (const Mesh* mesh = MeshFor(r->mesh)) Queue(r, m, mesh, model, eye.z);
    }
    // Blended draws back to front (eye z is negative in front of the camera).
    std::sort(blended.begin(), blended.end(), [](const Draw& a, const Draw& b) {
      return a.eyeDepth != b.eyeDepth ? a.eyeDepth < b.eyeDepth : a.order < b.order;
    });

    Matrix4 viewProj = projection * view;
    // Without a light in the scene, a headlight along the camera's view.
    Vector3 lightDir = glm::normalize(c.transform().forward()), lightColor(kHeadlight);
    if (light) {
      lightDir = glm::normalize(light->transform().forward());
      lightColor = Vector3(light->color.r, light->color.g, light->color.b) * light->intensity;
    }
    float time = static_cast<float>(engine->time().time);
    Program* current = nullptr;
    Blend blend = Blend::Opaque;
    SetBlend(blend);
    for (auto* list : {&opaque, &blended})
      for (const Draw& d : *list) {
        if (d.program != current) {
          current = d.program;
          glUseProgram(current->id());
          if (current->view >= 0) glUniformMatrix4fv(current->view, 1, GL_FALSE, &view[0][0]);
          if (current->viewProj >= 0) glUniformMatrix4fv(current->viewProj, 1, GL_FALSE, &viewProj[0][0]);
          if (current->cameraPos >= 0) glUniform3f(current->cameraPos, cameraPos.x, cameraPos.y, cameraPos.z);
          if (current->time >= 0) glUniform1f(current->time, time);
          if (current->lightDir >= 0) glUniform3f(current->lightDir, lightDir.x, lightDir.y, lightDir.z);
          if (current->lightColor >= 0) glUniform3f(current->lightColor, lightColor.x, lightColor.y, lightColor.z);
          if (current->ambient >= 0)
            glUniform3f(current->ambient, options.ambient.r, options.ambient.g, options.ambient.b);
          if (current->blend() != blend) SetBlend(blend = current->blend());
        }
        if (current->model >= 0) glUniformMatrix4fv(current->model, 1, GL_FALSE, &d.model[0][0]);
        current->Apply(d.material, [this](const Texture* t) { return TextureFor(t); });
        glBindVertexArray(d.mesh->vao);
        glDrawElements(GL_TRIANGLES, d.mesh->count, GL_UNSIGNED_INT, nullptr);
      }
    DrawParticles(c, view, viewProj);
    SetBlend(Blend::Opaque);
  }

  // A raw image with no RectTransform is a picture in the world: a quad one
  // unit tall at its object, as wide as its texture's shape (the stereo
  // rig's eyes see the AR camera's picture this way), drawn after the scene.
  void DrawWorldImages(Camera& c, const Matrix4& viewProj) {
    bool any = false;
    for (RawImage* raw : worldImages) {
      if (!raw->isActiveAndEnabled() || !raw->texture || !InMask(c, raw->gameObject())) continue;
      float aspect = raw->texture->height() > 0
                         ? static_cast<float>(raw->texture->width()) / static_cast<float>(raw->texture->height())
                         : 1.0f;
      Matrix4 clip = viewProj * raw->transform().localToWorldMatrix() *
                     glm::scale(Matrix4(1.0f), Vector3(aspect, 1, 1));
      if (!any) SetBlend(Blend::Transparent);
      any = true;
      DrawRect(clip, TextureFor(raw->texture.get()), raw->color, 1);
    }
    if (any) SetBlend(Blend::Opaque);
  }

  // Each particle system in the mask as one stream of quads facing the
  // camera, soft round dots of the start colour added to the scene (depth
  // tested, not written).
  void DrawParticles(const Camera& c, const Matrix4& view, const Matrix4& viewProj) {
    if (particleSystems.empty() || !particleProgram) return;
    // The camera's right and up in the world: the first two rows of the view.
    Vector3 right(view[0][0], view[1][0], view[2][0]), up(view[0][1], view[1][1], view[2][1]);
    bool bound = false;
    for (ParticleSystem* ps : particleSystems) {
      if (!InMask(c, ps->gameObject())) continue;
      ps->GetParticles(particles);
      if (particles.empty()) continue;
      Matrix4 model = ps->transform().localToWorldMatrix();
      float scale = glm::length(Vector3(model[0]));
      particleVertices.clear();
      for (const ParticleSystem::Particle& p : particles) {
        Vector3 centre(model * Vector4(p.position, 1));
        Vector3 r = right * (p.size * scale * 0.5f), u = up * (p.size * scale * 0.5f);
        auto corner = [&](const Vector3& at, float s, float t) {
          particleVertices.push_back({{at.x, at.y, at.z}, {0, 0, -1}, {s, t}});
        };
        corner(centre - r - u, 0, 0);
        corner(centre + r - u, 1, 0);
        corner(centre + r + u, 1, 1);
        corner(centre - r + u, 0, 1);
      }
      if (!bound) {
        glUseProgram(particleProgram->id());
        if (particleProgram->viewProj >= 0) glUniformMatrix4fv(particleProgram->viewProj, 1, GL_FALSE, &viewProj[0][0]);
        Matrix4 identity(1.0f);
        if (particleProgram->model >= 0) glUniformMatrix4fv(particleProgram->model, 1, GL_FALSE, &identity[0][0]);
        SetBlend(particleProgram->blend());
        bound = true;
      }
      StreamParticles(particles.size());
      const Color& col = ps->main.startColor;
      glUniform4f(particleColor, col.r, col.g, col.b, col.a);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(particles.size() * 6), GL_UNSIGNED_INT, nullptr);
    }
  }

  // Puts particleVertices (n quads) in the particle buffers; the indices grow as needed.
  void StreamParticles(std::size_t n) {
    if (!particleMesh.vao) particleMesh = Upload(MeshData{});
    glBindVertexArray(particleMesh.vao);
    glBindBuffer(GL_ARRAY_BUFFER, particleMesh.vbo);
    if (n > particleQuads) {
      particleQuads = std::max<std::size_t>(n, std::max<std::size_t>(64, particleQuads * 2));
      std::vector<std::uint32_t> indices;
      indices.reserve(particleQuads * 6);
      for (std::uint32_t q = 0; q < particleQuads; ++q)
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + i);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                   indices.data(), GL_STATIC_DRAW);
    }
    // Fresh storage with the data in one call (the old one orphaned), so the
    // driver never waits for the draws that read the last contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * 4 * sizeof(Vertex)), particleVertices.data(),
                 GL_STREAM_DRAW);
  }

  // The rectangle of a button without a picture of its own, and the box of an input field.
  static constexpr Color kButton{0.22f, 0.45f, 0.85f, 1}, kButtonOff{0.55f, 0.55f, 0.55f, 0.6f};
  static constexpr Color kFieldBorder{0.55f, 0.55f, 0.55f, 1}, kField{1, 1, 1, 1}, kFieldText{0.1f, 0.1f, 0.1f, 1};

  // Inside DrawUi (the UI's rectangles are bound, blended by alpha). One
  // that shows nothing (no fill, or wholly transparent: the blending keeps
  // what is there) is not drawn.
  void DrawUiRect(const Rect& r, float sw, float sh, GLuint texture, const Color& color, float fill) {
    if (fill <= 0 || color.a <= 0) return;
    Matrix4 clip = glm::translate(Matrix4(1.0f), Vector3((r.x + r.w / 2) / sw * 2 - 1, (r.y + r.h / 2) / sh * 2 - 1, 0)) *
                   glm::scale(Matrix4(1.0f), Vector3(r.w / sw * 2, r.h / sh * 2, 1));
    DrawQuad(clip, texture, color, fill);
  }

  // A label's rectangle snapped to whole pixels, so the glyphs are drawn texel for pixel.
  static Rect Snap(const Rect& r) { return {std::round(r.x), std::round(r.y), std::round(r.w), std::round(r.h)}; }

  void DrawLabel(const void* key, const std::string& text, int fontSize, Rect r, float sw, float sh, const Color& color,
                 bool hidden = false) {
    r = Snap(r);
    if (text.empty() || r.w < 1 || r.h < 1) return;
    if (GLuint t = LabelTexture(key, text, fontSize, static_cast<int>(r.w), static_cast<int>(r.h), hidden))
      DrawUiRect(r, sw, sh, t, color, 1);
  }

  void DrawUi() {
    Target& s = Screen();
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(0, 0, s.width, s.height);
    glDisable(GL_DEPTH_TEST);
    SetBlend(Blend::Transparent);
    BeginRects();
    float sw = static_cast<float>(s.width), sh = static_cast<float>(s.height);
    // The UI that stands in the middle of the view (the gaze reticle) is laid
    // out in each of the screen's views: in a headset, once in each eye.
    const SceneObject* centred = options.viewCentredUi ? options.viewCentredUi() : nullptr;
    if (centred) ScreenViews(cameras, s.width, s.height, views);
    for (SceneObject* o : uiObjects) {
      bool perView = false;
      for (const SceneObject* a = o; centred && a && !perView; a = a->parent()) perView = a == centred;
      if (!perView) {
        DrawUiElement(*o, UiRect(*o, sw, sh), sw, sh);
        continue;
      }
      for (const PixelRect& v : views) {
        Rect r = UiRect(*o, static_cast<float>(v.w), static_cast<float>(v.h));
        DrawUiElement(*o, {r.x + static_cast<float>(v.x), r.y + static_cast<float>(v.y), r.w, r.h}, sw, sh);
      }
    }
    SetBlend(Blend::Opaque);
    glEnable(GL_DEPTH_TEST);
  }

  // One UI element in its rectangle `r` of the screen (`sw` x `sh`).
  void DrawUiElement(SceneObject& obj, const Rect& r, float sw, float sh) {
    SceneObject* o = &obj;
    {
      if (r.w <= 0 || r.h <= 0) return;
      // A button's own rectangle first when it has no picture, its label over it;
      // one that cannot be pressed is greyed, and so is its picture.
      const Button* button = nullptr;
      bool picture = false;
      for (const auto& owned : o->components()) {
        Component* c = owned.get();
        if (c->IsDestroyed() || !c->enabled()) continue;
        if (auto* b = dynamic_cast<Button*>(c)) button = b;
        if (dynamic_cast<UIImage*>(c) || dynamic_cast<RawImage*>(c)) picture = true;
      }
      Color tint = button && !button->interactable ? Color(0.78f, 0.78f, 0.78f, 0.5f) : Color::White();
      if (button && !picture) DrawUiRect(r, sw, sh, white, button->interactable ? kButton : kButtonOff, 1);
      for (const auto& owned : o->components()) {
        Component* c = owned.get();
        if (c->IsDestroyed() || !c->enabled()) continue;
        if (auto* field = dynamic_cast<InputField*>(c)) {
          // A white box in a grey border of one pixel, its text inside in dark grey.
          Rect px = Snap(r);
          DrawUiRect(px, sw, sh, white, kFieldBorder, 1);
          DrawUiRect({px.x + 1, px.y + 1, px.w - 2, px.h - 2}, sw, sh, white, kField, 1);
          int size = std::clamp(static_cast<int>(std::lround(px.h * 0.55f)), 6, 96);
          DrawLabel(field, field->text, size, {px.x + 4, px.y + 1, px.w - 8, px.h - 2}, sw, sh, kFieldText,
                    field->contentType == InputField::ContentType::Password);
          continue;
        }
        auto* g = dynamic_cast<Graphic*>(c);
        if (!g) continue;
        Color color(g->color.r * tint.r, g->color.g * tint.g, g->color.b * tint.b, g->color.a * tint.a);
        if (auto* img = dynamic_cast<UIImage*>(g)) {
          DrawUiRect(r, sw, sh, SpriteTexture(img->sprite), color, img->fillAmount);
        } else if (auto* raw = dynamic_cast<RawImage*>(g)) {
          DrawUiRect(r, sw, sh, TextureFor(raw->texture.get()), color, 1);
        } else if (auto* text = dynamic_cast<Text*>(g)) {
          DrawLabel(text, text->text, text->fontSize, r, sw, sh, color);
        }
      }
    }
  }

  void DrawFrame() {
    context->MakeCurrent();
    ++frame;
    Gather();
    gathered = true;
    // Rising depth, ties in scene order (an insertion sort: few cameras, no allocation).
    for (std::size_t i = 1; i < cameras.size(); ++i)
      for (std::size_t j = i; j > 0 && cameras[j]->depth < cameras[j - 1]->depth; --j) std::swap(cameras[j], cameras[j - 1]);
    for (Camera* c : cameras)
      if (c->targetTexture) c->Render();
    Target& s = Screen();
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(0, 0, s.width, s.height);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (Camera* c : cameras)
      if (!c->targetTexture) c->Render();
    DrawUi();
    gathered = false;
    Sweep();
  }

  // GPU copies of textures and targets nobody drew with for a few frames.
  void Sweep() {
    auto unused = [this](auto& cache, auto release) {
      for (auto it = cache.begin(); it != cache.end();) {
        if (frame - it->second.usedFrame > kKeepUnused) {
          release(it->second);
          it = cache.erase(it);
        } else {
          ++it;
        }
      }
    };
    auto deleteTexture = [](GLuint& id) {
      if (id) glDeleteTextures(1, &id);
    };
    unused(textures, [&](UploadedTexture& t) { deleteTexture(t.id); });
    std::erase_if(sprites, [](auto& kv) { return kv.second.first.expired(); });
    unused(labels, [&](Label& l) { deleteTexture(l.texture.id); });
    unused(targets, [this](Target& t) { DeleteTarget(t); });
    unused(contents, [&](ContentPicture& c) { deleteTexture(c.upload.id); });
  }

  ~Impl() {
    if (!context) return;
    context->MakeCurrent();
    auto drop = [](Mesh& m) {
      if (m.vao) glDeleteVertexArrays(1, &m.vao);
      if (m.vbo) glDeleteBuffers(1, &m.vbo);
      if (m.ebo) glDeleteBuffers(1, &m.ebo);
    };
    for (auto& [name, m] : meshes) drop(m);
    drop(particleMesh);
    for (auto& [name, parts] : models)
      for (auto& p : parts) drop(p.mesh);
    for (auto& [k, t] : targets) DeleteTarget(t);
    DeleteTarget(screen);
    for (auto& [k, t] : textures)
      if (t.id) glDeleteTextures(1, &t.id);
    if (background.id) glDeleteTextures(1, &background.id);
    for (auto& [k, p] : contents)
      if (p.upload.id) glDeleteTextures(1, &p.upload.id);
    for (auto& [k, l] : labels)
      if (l.texture.id) glDeleteTextures(1, &l.texture.id);
    if (white) glDeleteTextures(1, &white);
    programs.clear();
    ui.reset();
    particleProgram.reset();
  }
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

// The engine's services own the renderer once installed; it may die with
// them, so it never reaches back into the engine here.
GlRenderer::~GlRenderer() = default;

std::shared_ptr<GlRenderer> GlRenderer::CreateOffscreen(const RenderOptions& options, std::string& error) {
  auto context = GlContext::CreateOffscreen(error);
  if (!context) return nullptr;
  return Create(std::move(context), options, error);
}

std::shared_ptr<GlRenderer> GlRenderer::Create(std::unique_ptr<GlContext> context, const RenderOptions& options,
                                               std::string& error) {
  if (!context) {
    error = "no OpenGL context";
    return nullptr;
  }
  context->MakeCurrent();
  std::shared_ptr<GlRenderer> r(new GlRenderer);
  Impl& m = *r->impl_;
  m.context = std::move(context);
  m.options = options;
  for (const std::string& dir : options.shaderFolders)
    if (!LoadShaderFolder(dir, m.folderShaders, error)) return nullptr;
  m.ui = Program::Build("UI", UiShader(), error);
  if (!m.ui) return nullptr;
  m.uiColor = glGetUniformLocation(m.ui->id(), "_Color");
  m.uiST = glGetUniformLocation(m.ui->id(), "_MainTex_ST");
  m.particleProgram = Program::Build("Particles", ParticleShader(), error);
  if (!m.particleProgram) return nullptr;
  m.particleColor = glGetUniformLocation(m.particleProgram->id(), "_Color");
  static std::atomic<std::uint64_t> backends{0};
  m.backendId = ++backends;
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &m.white);
  glBindTexture(GL_TEXTURE_2D, m.white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return r;
}

void GlRenderer::Install(Engine& engine) {
  Uninstall();
  impl_->engine = &engine;
  engine.services().Set<IRenderBackend>(shared_from_this());
  std::weak_ptr<GlRenderer> self = weak_from_this();
  impl_->hook = engine.AddPhaseHook(FramePhase::Render, [self] {
    if (auto r = self.lock()) r->impl_->DrawFrame();
  });
}

void GlRenderer::Uninstall() {
  Engine* e = impl_->engine;
  if (!e) return;
  auto keep = shared_from_this();  // the service may hold the last reference
  if (impl_->hook) e->RemovePhaseHook(impl_->hook);
  impl_->hook = 0;
  if (e->services().Get<IRenderBackend>() == this) e->services().Remove<IRenderBackend>();
  impl_->engine = nullptr;
}

void GlRenderer::DrawCamera(Camera& camera) {
  if (impl_->engine) impl_->DrawCamera(camera);
}

Image GlRenderer::ReadScreen() {
  Image out;
  impl_->context->MakeCurrent();
  Target& s = impl_->Screen();
  ReadTarget(s, out, impl_->scratch);
  return out;
}

void GlRenderer::PresentScreen(int width, int height) {
  impl_->context->MakeCurrent();
  Target& s = impl_->Screen();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::string GlRenderer::Description() const { return impl_->context->Description(); }

}  // namespace bookar::render
