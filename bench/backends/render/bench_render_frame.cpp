// The CPU cost of building and submitting one frame of the sample book's AR
// scene (page 1 in view, its model grown in, the star shining) through the
// renderer, against a minimal hand-written GL loop that draws the same
// picture: the same meshes, shaders, values, textures and blending, the
// particles as camera-facing quads and the UI's pictures (checked: its
// picture is compared with the renderer's). The two run in turns in one
// run, each frame finished (glFinish), and the figures are medians of the
// frames: the render phase's CPU time (the renderer's gathering, sorting and
// GL calls) against the hand loop's, the engine's whole step, the frame
// times with glFinish (at 1280 x 720: the frame time on the software
// rasteriser), and the heap allocations per frame, all of them and those of
// the render phase.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <tuple>

#include "app/runner.h"
#include "backends/render/gl.h"
#include "backends/render/gl_renderer.h"
#include "backends/render/meshes.h"
#include "backends/render/model.h"
#include "backends/render/shaders.h"
#include "backends/render/text.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/content/book_project.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/particles.h"
#include "platform/services/rendering.h"
#include "platform/services/texture.h"
#include "platform/services/ui.h"
#include "platform/services/ui_events.h"

namespace {
// Two benchmarks run over the same scene: one times the engine with no renderer, the other
// alternates the engine's rendered step with a HandLoop frame in one GL context. ArScene brings
// the engine to a steady picture; HandLoop's constructor then reads the scene, camera and
// materials once into flat lists, and its Frame replays them with plain GL calls. The replaced
// operator new counts into the globals here, which the benchmarks read as differences. The ArScene
// must be made first and outlive the HandLoop, which keeps pointers into the scene and uses the
// renderer's context.
std::atomic<long> allocations{0}, renderAllocations{0};
// Set by the phase observer in RendererAgainstHandLoop, so renderAllocations grows just between
// the start of the Render phase and the next phase reported.
bool inRenderPhase = false;
}  // namespace

// Counting replacements of the global allocation functions (malloc-backed on both sides).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // The library's array and nothrow forms of new end up here and are counted too; over-aligned new
  // and direct calls of malloc are not.
  ++allocations;
  if (inRenderPhase) ++renderAllocations;
  // malloc(0) may return null, which would read as out of memory, so an empty request asks for one
  // byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace bookar {
namespace {

// CPU seconds of this thread: what building and submitting a frame costs,
// without the wait for the rasteriser's threads in glFinish.
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The sample book's AR scene with page 1 found and its model shown.
struct ArScene {
  // Each Step moves the scene by exactly 1/60 s whatever the machine's speed, so a count of steps
  // stands for a fixed scene time.
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 60));
  BookProject project;
  std::function<Image()> read;
  // Each early return in the constructor leaves this false, and both benchmarks check it before
  // they use the scene.
  bool ok = false;

  ArScene(bool render, int width, int height) {
    RegisterAllComponents();
    std::vector<LoadError> errors;
    if (!project.Open(std::string(BOOKAR_SOURCE_DIR) + "/content/sample-book", DefaultMediaProbe(), errors)) return;
    if (!SetUpServices(*engine, &project, "")) return;
    if (render && !InstallRenderer(*engine, width, height, read, project.root())) return;
    project.RegisterScenes(engine->scenes());
    if (!engine->scenes().LoadNow("ARBook")) return;
    auto* tracking = dynamic_cast<ScriptedArTracking*>(engine->services().Get<IArTracking>());
    tracking->ShowPage("page1", ScriptedArTracking::HeadOnPose(0.3f));
    // Each frame finished, so that no frame's drawing is left for a later one.
    auto step = [&] {
      engine->Step();
      if (render) glFinish();
    };
    // 300 steps are 5 s of scene time, and the 60 after the volcano is shown are 1 s more.
    for (int i = 0; i < 300; ++i) step();  // intro played, buttons shown
    if (SceneObject* volcano = engine->scenes().active().FindPath("Book/Page1/Volcano")) volcano->SetActive(true);
    for (int i = 0; i < 60; ++i) step();
    ok = true;
  }
};

// The engine's frame with no renderer: what the scene itself costs.
void ArSceneFrameHeadless(benchmark::State& state) {
  LogCapture quiet;
  ArScene scene(false, 0, 0);
  if (!scene.ok) {
    state.SkipWithError("the sample book's AR scene did not start");
    return;
  }
  long before = allocations.load(), frames = 0;
  double cpu = 0;
  for (auto _ : state) {
    double t0 = ThreadCpu();
    scene.engine->Step();
    cpu += ThreadCpu() - t0;
    ++frames;
  }
  state.counters["step CPU us"] = cpu * 1e6 / std::max(1L, frames);
  state.counters["allocations/frame"] = static_cast<double>(allocations.load() - before) / std::max(1L, frames);
}

// The same picture drawn by hand. The scene's draw list is taken once, as
// the renderer saw it in its last frame: every renderer in the camera's mask
// with its mesh (a model's parts), its shader (the same sources), its
// material's values and textures and its blending, opaque ones in scene
// order, then blended ones back to front; the particle system as one stream
// of camera-facing quads, built and uploaded each frame; the UI's visible
// pictures and labels. Each frame then is plain GL calls: a program bound
// when it changes with the camera's values, per draw the model matrix, the
// material's values and textures, the mesh. It is checked against the
// renderer's own picture of that frame ("picture difference").
class HandLoop {
 public:
  // One uniform as Frame sends it. A float or an int sits in v[0], the int stored as float and
  // cast back; the other types use all four.
  struct Value {
    GLint location;
    GLenum type;
    float v[4];
  };
  // One indexed draw with what it needs already looked up. program points to a shader owned by
  // programs_, whose entries stay put in the map.
  struct Draw {
    const render::Program* program;
    GLuint vao;
    GLsizei count;
    Matrix4 model;
    std::vector<Value> values;
    std::vector<std::pair<GLuint, GLuint>> textures;  // unit, texture
    render::Blend blend;
    // Eye-space depth of the object's origin, negative in front of the camera; with order it
    // decides the sequence of blended draws.
    float eyeZ;
    int order;
  };
  struct Rect {
    Matrix4 clip;
    GLuint texture;
    Color color;
    float fill;
  };

  // Takes its snapshot of the scene as it stands, so no Step may fall between the renderer's
  // picture and this call if the two are to be compared. Needs a current GL context.
  HandLoop(Engine& engine, const std::string& modelFolder, int width, int height) : w_(width), h_(height) {
    std::string error;
    render::LoadShaderFolder(std::string(BOOKAR_SOURCE_DIR) + "/src/effects/shaders", folder_, error);
    white_ = UploadImage(nullptr);
    camera_ = Camera::main();
    const Transform& ct = camera_->transform();
    // The scene looks along +z and GL's eye along -z, hence the flip: with the camera unturned at
    // the origin, a point at z = 2 gets eye z = -2.
    view_ = glm::scale(Matrix4(1.0f), Vector3(1, 1, -1)) * glm::inverse(math::TRS(ct.position(), ct.rotation(), Vector3(1)));
    Matrix4 projection = camera_->projectionMatrix();
    // When the tracker knows its camera's intrinsics they replace the scene camera's own
    // projection; only the near and far planes are kept.
    if (auto* tracking = engine.services().Get<IArTracking>())
      if (auto k = tracking->Intrinsics())
        projection = render::IntrinsicsProjection(k->fx, k->fy, k->cx, k->cy, k->width, k->height, w_, h_,
                                                  camera_->nearClipPlane, camera_->farClipPlane);
    viewProj_ = projection * view_;
    cameraPos_ = ct.position();
    // The shaders' time is held still from here on, so hand-drawn frames do not animate while the
    // engine steps on.
    time_ = static_cast<float>(engine.time().time);
    lightDir_ = glm::normalize(ct.forward());
    lightColor_ = Vector3(0.65f);
    std::vector<Draw> opaque, blended;
    std::vector<SceneObject*> ui;
    // Sorts one object into the lists. An object may be several things at once, so UI, light and
    // particles are noted before the renderer test, which returns early.
    auto visit = [&](SceneObject& o) {
      if (o.GetComponent<RectTransform>()) ui.push_back(&o);
      // The first enabled light met wins; later ones are passed over because light_ is set.
      if (auto* l = o.GetComponent<Light>(); l && l->enabled() && !light_) {
        light_ = l;
        lightDir_ = glm::normalize(l->transform().forward());
        lightColor_ = Vector3(l->color.r, l->color.g, l->color.b) * l->intensity;
      }
      if (auto* ps = o.GetComponent<ParticleSystem>(); ps && ps->enabled() && InMask(o)) systems_.push_back(ps);
      auto* r = o.GetComponent<Renderer>();
      if (!r || !r->enabled() || !InMask(o)) return;
      Material* m = r->sharedMaterial().get();
      Matrix4 model = r->transform().localToWorldMatrix();
      // Column 3 is the object's origin, so all parts of a model share one depth and keep their
      // own sequence.
      float eyeZ = (view_ * model[3]).z;
      auto queue = [&](const Material* mat, GLuint vao, GLsizei count, const Matrix4& at) {
        const render::Program* p = ProgramFor(mat ? mat->shader : "Lit");
        auto& list = p->blend() == render::Blend::Opaque ? opaque : blended;
        list.push_back({p, vao, count, at, {}, {}, p->blend(), eyeZ, static_cast<int>(list.size())});
        Resolve(*p, mat, list.back());
      };
      render::MeshData data;
      if (render::BuiltinMesh(r->mesh, data)) {
        auto [vao, count] = Mesh(r->mesh, data);
        queue(m, vao, count, model);
      } else if (render::IsModelName(r->mesh)) {
        render::ModelData md;
        if (!render::LoadModel(modelFolder + "/" + r->mesh, md, error)) return;
        for (std::size_t i = 0; i < md.parts.size(); ++i) {
          auto& part = md.parts[i];
          // The part's index goes into the key, so objects with the same model share its buffers
          // while its parts stay apart.
          auto [vao, count] = Mesh(r->mesh + "#" + std::to_string(i), part.mesh);
          // A material on the object covers all parts. Otherwise each part gets a Lit material of
          // its own, made from the model's base colour and texture.
          if (m) {
            queue(m, vao, count, model * part.transform);
          } else {
            auto& own = partMaterials_.emplace_back(std::make_unique<Material>("Lit"));
            own->SetColor(part.baseColor);
            // ownTextures_ keeps the texture alive: uploaded_ is keyed by address, and a freed one
            // could be handed to the next texture, which would then find the wrong GL name.
            if (part.baseTexture) own->SetMainTexture(ownTextures_.emplace_back(std::make_shared<Texture2D>(*part.baseTexture)));
            queue(own.get(), vao, count, model * part.transform);
          }
        }
      }
    };
    for (Scene* scene : {&engine.scenes().active(), &engine.scenes().persistent()})
      for (const auto& root : scene->roots()) root->ForEachInHierarchy(visit, false);
    // Farthest first: eye z -5 comes before -2. Equal depths fall back on order, since std::sort
    // does not promise to keep ties in place.
    std::sort(blended.begin(), blended.end(), [](const Draw& a, const Draw& b) {
      return a.eyeZ != b.eyeZ ? a.eyeZ < b.eyeZ : a.order < b.order;
    });
    // Opaque draws lead, so that blended ones, which write no depth, are tested against the
    // finished depth of the solid scene.
    draws_ = std::move(opaque);
    draws_.insert(draws_.end(), std::make_move_iterator(blended.begin()), std::make_move_iterator(blended.end()));
    for (ParticleSystem* ps : systems_) {
      // Taken once: particles_[s] belongs to systems_[s], and Frame rebuilds the quads from these
      // same particles each time.
      auto& list = particles_.emplace_back();
      ps->GetParticles(list);
    }
    particleProgram_ = render::Program::Build("Particles", render::ParticleShader(), error);
    particleColor_ = glGetUniformLocation(particleProgram_->id(), "_Color");
    glGenVertexArrays(1, &particleVao_);
    glBindVertexArray(particleVao_);
    glGenBuffers(1, &particleVbo_);
    glGenBuffers(1, &particleEbo_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    // The element buffer binding is recorded in the bound vertex array, so particleVao_ has to be
    // bound at this point.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, particleEbo_);
    std::vector<std::uint32_t> indices;
    // Two triangles a quad, fixed for the largest system: quad 1 gives 4, 5, 6 and 4, 6, 7. Each
    // draw uses the first six indices per particle it has.
    for (std::uint32_t q = 0; q < static_cast<std::uint32_t>(ParticleSystem::kMaxParticles); ++q)
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + i);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    Attributes();
    vertices_.reserve(ParticleSystem::kMaxParticles * 4);
    // The UI: each visible picture and label, a rectangle in clip space.
    uiProgram_ = render::Program::Build("UI", render::UiShader(), error);
    uiColor_ = glGetUniformLocation(uiProgram_->id(), "_Color");
    uiST_ = glGetUniformLocation(uiProgram_->id(), "_MainTex_ST");
    auto rect = [&](float x, float y, float rw, float rh, GLuint texture, const Color& color, float fill) {
      if (fill <= 0 || color.a <= 0) return;
      // Centre and size in clip units. For a quad of side 1 round the origin in a 320 wide
      // picture, x = 80 and rw = 160 give centre 0 and scale 1, that is -0.5 to 0.5, or pixels 80
      // to 240.
      Matrix4 clip = glm::translate(Matrix4(1.0f), Vector3((x + rw / 2) / w_ * 2 - 1, (y + rh / 2) / h_ * 2 - 1, 0)) *
                     glm::scale(Matrix4(1.0f), Vector3(rw / w_ * 2, rh / h_ * 2, 1));
      rects_.push_back({clip, texture, color, fill});
    };
    std::unique_ptr<render::TextRasterizer> text;
    for (SceneObject* o : ui) {
      UiScreenRect r = ScreenRectOf(*o, static_cast<float>(w_), static_cast<float>(h_));
      if (r.w <= 0 || r.h <= 0) continue;
      for (const auto& owned : o->components()) {
        Component* c = owned.get();
        if (c->IsDestroyed() || !c->enabled()) continue;
        if (auto* img = dynamic_cast<UIImage*>(c)) {
          std::shared_ptr<Texture2D> sprite =
              img->sprite && img->sprite->texture ? Texture2D::FromAsset(img->sprite->texture) : nullptr;
          rect(r.x, r.y, r.w, r.h, sprite ? UploadImage(&sprite->image()) : white_, img->color, img->fillAmount);
        } else if (auto* raw = dynamic_cast<RawImage*>(c)) {
          rect(r.x, r.y, r.w, r.h, TextureOf(raw->texture.get()), raw->color, 1);
        } else if (auto* label = dynamic_cast<Text*>(c)) {
          if (!text) text = render::TextRasterizer::Create(error);
          // Whole pixels, so each texel of the label's picture falls on one pixel under
          // GL_NEAREST.
          float x = std::round(r.x), y = std::round(r.y), lw = std::round(r.w), lh = std::round(r.h);
          if (!text || label->text.empty() || lw < 1 || lh < 1) continue;
          Image picture;
          text->Render(label->text, label->fontSize, static_cast<int>(lw), static_cast<int>(lh), picture);
          rect(x, y, lw, lh, UploadImage(&picture, GL_NEAREST), label->color, 1);
        }
      }
    }
    quad_ = Mesh("Quad", Builtin("Quad")).first;
    // A target of its own in the asked size, kept apart from the renderer's, so drawing here
    // leaves that picture alone.
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w_, h_);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }

  ~HandLoop() {
    // quad_ and white_ are not named here because Mesh and UploadImage already listed them in
    // arrays_ and textures_. The GL context must still be there.
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
    glDeleteVertexArrays(static_cast<GLsizei>(arrays_.size()), arrays_.data());
    glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    GLuint particles[2] = {particleVbo_, particleEbo_};
    glDeleteBuffers(2, particles);
    glDeleteVertexArrays(1, &particleVao_);
  }

  std::size_t draws() const { return draws_.size() + systems_.size() + rects_.size(); }

  void Frame() {
    // The renderer runs between two calls and leaves its own GL state, so Frame sets the state it
    // depends on each time.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, w_, h_);
    glDisable(GL_SCISSOR_TEST);
    // glClear obeys the depth mask: with writes off, the depth would not be cleared.
    glDepthMask(GL_TRUE);
    const Color& bg = camera_->backgroundColor;
    glClearColor(bg.r, bg.g, bg.b, bg.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    const render::Program* current = nullptr;
    render::Blend blend = render::Blend::Opaque;
    SetBlend(blend);
    for (const Draw& d : draws_) {
      if (d.program != current) {
        current = d.program;
        glUseProgram(current->id());
        // Uniforms belong to the program, so the camera's values need sending only on a change of
        // program.
        CameraValues(*current);
      }
      if (d.blend != blend) SetBlend(blend = d.blend);
      glUniformMatrix4fv(current->model, 1, GL_FALSE, &d.model[0][0]);
      for (const Value& v : d.values) {
        if (v.type == GL_FLOAT) glUniform1f(v.location, v.v[0]);
        else if (v.type == GL_INT) glUniform1i(v.location, static_cast<int>(v.v[0]));
        else glUniform4fv(v.location, 1, v.v);
      }
      for (auto [unit, texture] : d.textures) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
      }
      // Back to unit 0, the one the UI pass binds its textures on without choosing a unit.
      glActiveTexture(GL_TEXTURE0);
      glBindVertexArray(d.vao);
      glDrawElements(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, nullptr);
    }
    // Particles: camera-facing quads, one draw a system.
    Vector3 right(view_[0][0], view_[1][0], view_[2][0]), up(view_[0][1], view_[1][1], view_[2][1]);
    glUseProgram(particleProgram_->id());
    CameraValues(*particleProgram_);
    Matrix4 identity(1.0f);
    glUniformMatrix4fv(particleProgram_->model, 1, GL_FALSE, &identity[0][0]);
    SetBlend(render::Blend::Additive);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    for (std::size_t s = 0; s < systems_.size(); ++s) {
      Matrix4 model = systems_[s]->transform().localToWorldMatrix();
      // Half the length of the model's x axis: a particle of size 2 under a scale of 3 reaches 3
      // to each side, 6 in all.
      float scale = glm::length(Vector3(model[0])) * 0.5f;
      vertices_.clear();
      for (const ParticleSystem::Particle& p : particles_[s]) {
        // right and up are the first two rows of the view matrix (glm indexes by column), the
        // camera's own axes in the world, so each quad faces it.
        Vector3 c(model * Vector4(p.position, 1)), r = right * (p.size * scale), u = up * (p.size * scale);
        for (auto [at, su, sv] : {std::tuple{c - r - u, 0.f, 0.f}, {c + r - u, 1.f, 0.f}, {c + r + u, 1.f, 1.f},
                                   {c - r + u, 0.f, 1.f}})
          vertices_.push_back({{at.x, at.y, at.z}, {0, 0, -1}, {su, sv}});
      }
      GLsizeiptr bytes = static_cast<GLsizeiptr>(vertices_.size() * sizeof(render::Vertex));
      glBufferData(GL_ARRAY_BUFFER, bytes, vertices_.data(), GL_STREAM_DRAW);
      const Color& col = systems_[s]->main.startColor;
      glUniform4f(particleColor_, col.r, col.g, col.b, col.a);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(particles_[s].size() * 6), GL_UNSIGNED_INT, nullptr);
    }
    // The UI over it all.
    glDisable(GL_DEPTH_TEST);
    SetBlend(render::Blend::Transparent);
    glUseProgram(uiProgram_->id());
    glUniform4f(uiST_, 1, 1, 0, 0);
    glBindVertexArray(quad_);
    for (const Rect& r : rects_) {
      glUniformMatrix4fv(uiProgram_->model, 1, GL_FALSE, &r.clip[0][0]);
      glUniform4f(uiColor_, r.color.r, r.color.g, r.color.b, r.color.a);
      glUniform1f(uiProgram_->fill, r.fill);
      glBindTexture(GL_TEXTURE_2D, r.texture);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }
    SetBlend(render::Blend::Opaque);
    glEnable(GL_DEPTH_TEST);
  }

  // The picture last drawn, RGBA, rows from the top.
  Image Read() {
    Image out;
    out.width = w_;
    out.height = h_;
    out.channels = 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w_) * h_ * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    out.pixels.resize(rows.size());
    std::size_t stride = static_cast<std::size_t>(w_) * 4;
    // GL hands over the bottom row first: at height 240, row 0 of the result is row 239 of what
    // was read.
    for (int y = 0; y < h_; ++y) std::memcpy(&out.pixels[y * stride], &rows[(h_ - 1 - y) * stride], stride);
    return out;
  }

 private:
  bool InMask(const SceneObject& o) const {
    int layer = o.layer();
    // The range test keeps the shift defined for 32 bits. With a mask of 5, layers 0 and 2 pass
    // and layer 1 does not.
    return layer >= 0 && layer <= 31 && ((static_cast<unsigned>(camera_->cullingMask) >> layer) & 1u);
  }

  static render::MeshData Builtin(const std::string& name) {
    render::MeshData data;
    render::BuiltinMesh(name, data);
    return data;
  }

  static void Attributes() {
    // Acts on the vertex array and array buffer bound at the moment. Offsets 12 and 24 step over
    // groups of three 4-byte floats and must follow the layout of render::Vertex.
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(render::Vertex), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(render::Vertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(render::Vertex), reinterpret_cast<void*>(24));
  }

  // Each mesh uploaded once.
  std::pair<GLuint, GLsizei> Mesh(const std::string& key, const render::MeshData& data) {
    // A known key returns at once without a look at data, so the key has to tell meshes apart.
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second;
    GLuint vao, vbo, ebo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(render::Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * 4), data.indices.data(),
                 GL_STATIC_DRAW);
    Attributes();
    arrays_.push_back(vao);
    buffers_.insert(buffers_.end(), {vbo, ebo});
    return meshes_[key] = {vao, static_cast<GLsizei>(data.indices.size())};
  }

  // Looks in the cache, the built-in shaders and the shader folder, then falls back on Lit, which
  // has to exist in one of them or the fallback would never end.
  const render::Program* ProgramFor(const std::string& name) {
    auto it = programs_.find(name);
    if (it != programs_.end()) return it->second.get();
    const render::ShaderSource* src = render::BuiltinShader(name);
    if (auto f = folder_.find(name); !src && f != folder_.end()) src = &f->second;
    if (!src) return ProgramFor("Lit");
    std::string error;
    return (programs_[name] = render::Program::Build(name, *src, error)).get();
  }

  // Rows turned (uv 0,0 at the picture's bottom left), as the renderer uploads them.
  GLuint UploadImage(const Image* img, GLint filter = GL_LINEAR) {
    static const std::uint8_t kWhite[4] = {255, 255, 255, 255};
    bool usable = img && !img->Empty() && (img->channels == 1 || img->channels == 3 || img->channels == 4);
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // By default GL expects rows padded to 4 bytes; a row of 5 RGB pixels is 15 bytes, and GL
    // would step 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (usable) {
      std::size_t stride = img->Stride();
      std::vector<std::uint8_t> rows(stride * img->height);
      for (int y = 0; y < img->height; ++y)
        std::memcpy(&rows[y * stride], &img->pixels[(img->height - 1 - y) * stride], stride);
      GLenum format = img->channels == 1 ? GL_RED : img->channels == 3 ? GL_RGB : GL_RGBA;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, format, GL_UNSIGNED_BYTE, rows.data());
      // The one channel lands in red alone; the swizzle repeats it in green and blue and reads
      // alpha as 1.
      if (img->channels == 1) {
        const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
      }
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
    }
    // Labels come with GL_NEAREST and are clamped at the edge; the rest repeat, so texture scales
    // above 1 tile.
    GLint wrap = filter == GL_NEAREST ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    textures_.push_back(id);
    return id;
  }

  GLuint TextureOf(const Texture* t) {
    if (!t || dynamic_cast<const RenderTexture*>(t)) return white_;  // the AR scene hand-held samples none
    auto it = uploaded_.find(t);
    if (it != uploaded_.end()) return it->second;
    return uploaded_[t] = UploadImage(&t->image());
  }

  // A material's values for the program's properties, as the renderer sets them.
  void Resolve(const render::Program& p, const Material* m, Draw& d) {
    // Each value starts as the program's initial one and is replaced when the material holds its
    // name.
    for (const render::Program::Uniform& u : p.uniforms()) {
      Value v{u.location, u.type, {u.initial[0], u.initial[1], u.initial[2], u.initial[3]}};
      if (u.type == GL_SAMPLER_2D) {
        const Texture* t = nullptr;
        if (m)
          if (auto it = m->textures().find(u.name); it != m->textures().end()) t = it->second.get();
        d.textures.emplace_back(static_cast<GLuint>(u.unit), TextureOf(t));
        continue;  // its unit is set when the program is linked
      } else if (!m) {
      } else if (u.type == GL_FLOAT || u.type == GL_INT) {
        if (auto it = m->floats().find(u.name); it != m->floats().end()) v.v[0] = it->second;
      } else if (!u.placementOf.empty()) {
        // Scale and offset are packed as one vector: scale (2, 2) with offset (0.5, 0) becomes (2,
        // 2, 0.5, 0).
        Vector2 s = m->GetTextureScale(u.placementOf), o = m->GetTextureOffset(u.placementOf);
        v = {u.location, u.type, {s.x, s.y, o.x, o.y}};
      } else if (auto c = m->colors().find(u.name); c != m->colors().end()) {
        v = {u.location, u.type, {c->second.r, c->second.g, c->second.b, c->second.a}};
      } else if (auto x = m->vectors().find(u.name); x != m->vectors().end()) {
        v = {u.location, u.type, {x->second.x, x->second.y, x->second.z, x->second.w}};
      }
      // Pushed even when it is just the initial value: uniforms keep what was last sent, so a draw
      // would otherwise inherit the value of the draw before it.
      d.values.push_back(v);
    }
  }

  void CameraValues(const render::Program& p) const {
    if (p.view >= 0) glUniformMatrix4fv(p.view, 1, GL_FALSE, &view_[0][0]);
    if (p.viewProj >= 0) glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, &viewProj_[0][0]);
    if (p.cameraPos >= 0) glUniform3f(p.cameraPos, cameraPos_.x, cameraPos_.y, cameraPos_.z);
    if (p.time >= 0) glUniform1f(p.time, time_);
    if (p.lightDir >= 0) glUniform3f(p.lightDir, lightDir_.x, lightDir_.y, lightDir_.z);
    if (p.lightColor >= 0) glUniform3f(p.lightColor, lightColor_.x, lightColor_.y, lightColor_.z);
    if (p.ambient >= 0) glUniform3f(p.ambient, 0.35f, 0.35f, 0.35f);
  }

  static void SetBlend(render::Blend b) {
    if (b == render::Blend::Opaque) {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
      return;
    }
    // Blended surfaces test depth but leave it unwritten, so one does not hide another. At source
    // alpha 0.25, transparent gives a quarter source and three quarters of what was there;
    // additive sums the colours and keeps the target's alpha.
    glEnable(GL_BLEND);
    if (b == render::Blend::Additive) glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }

  int w_, h_;
  Camera* camera_ = nullptr;
  Light* light_ = nullptr;
  Matrix4 view_, viewProj_;
  Vector3 cameraPos_, lightDir_, lightColor_;
  float time_ = 0;
  std::map<std::string, render::ShaderSource> folder_;
  std::map<std::string, std::unique_ptr<render::Program>> programs_;
  std::map<std::string, std::pair<GLuint, GLsizei>> meshes_;
  std::map<const Texture*, GLuint> uploaded_;
  std::vector<std::unique_ptr<Material>> partMaterials_;
  std::vector<std::shared_ptr<Texture2D>> ownTextures_;
  std::vector<Draw> draws_;
  std::vector<ParticleSystem*> systems_;
  std::vector<std::vector<ParticleSystem::Particle>> particles_;
  std::vector<render::Vertex> vertices_;
  std::unique_ptr<render::Program> particleProgram_, uiProgram_;
  GLint particleColor_ = -1, uiColor_ = -1, uiST_ = -1;
  GLuint particleVao_ = 0, particleVbo_ = 0, particleEbo_ = 0, quad_ = 0, white_ = 0;
  std::vector<Rect> rects_;
  std::vector<GLuint> buffers_, arrays_, textures_;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
};

// Mean difference per channel of two pictures of one size (255 when they differ in size).
double MeanDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

double Wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Takes a copy, as nth_element reorders it. An even count gives the upper middle: 1, 2, 3, 10
// gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The renderer's frame and the hand-written loop's, in turns in one run, so
// both see the same load on a shared machine; the figures are medians of the
// frames. Submit: this thread's CPU time up to glFinish; frame: the wall
// clock with glFinish.
void RendererAgainstHandLoop(benchmark::State& state) {
  LogCapture quiet;
  const int kW = static_cast<int>(state.range(0)), kH = static_cast<int>(state.range(1));
  ArScene scene(true, kW, kH);
  if (!scene.ok) {
    state.SkipWithError("the sample book's AR scene did not start");
    return;
  }
  Image renderer = scene.read();  // the renderer's picture of the scene as it stands
  HandLoop loop(*scene.engine, scene.project.root(), kW, kH);
  loop.Frame();
  state.counters["picture difference"] = MeanDifference(renderer, loop.Read());
  double lit = 0;  // pixels not black: the picture is not an empty one
  for (std::size_t i = 0; i + 3 < renderer.pixels.size(); i += 4)
    lit += renderer.pixels[i] + renderer.pixels[i + 1] + renderer.pixels[i + 2] > 0;
  // Four bytes a pixel, so at 320 x 240 there are 307200 bytes, and 38400 lit pixels give 38400 *
  // 4 / 307200 = 0.5.
  state.counters["picture lit share"] = lit * 4 / static_cast<double>(std::max<std::size_t>(1, renderer.pixels.size()));
  state.counters["hand draws"] = static_cast<double>(loop.draws());
  // Finishes the GL work of the set-up, so the first timed frame does not pay for it.
  glFinish();
  // Room for 65536 samples is reserved ahead, so the vectors never allocate inside the loop;
  // frames beyond that are run and counted but not sampled.
  constexpr std::size_t kKept = 1 << 16;
  std::vector<double> submit[2], frame[2];
  for (int i = 0; i < 2; ++i) {
    submit[i].reserve(kKept);
    frame[i].reserve(kKept);
  }
  // The render phase alone: the renderer's own building and submitting.
  double renderStart = 0, renderCpu = 0;
  // Render CPU time runs from the report of the Render phase to that of EndOfFrame. The observer
  // holds references to locals, so it has to be cleared after the loop.
  scene.engine->phaseObserver = [&](FramePhase p) {
    inRenderPhase = p == FramePhase::Render;
    if (p == FramePhase::Render) renderStart = ThreadCpu();
    if (p == FramePhase::EndOfFrame) renderCpu = ThreadCpu() - renderStart;
  };
  std::vector<double> renderPhase;
  renderPhase.reserve(kKept);
  long stepAllocations = 0, renderBefore = renderAllocations.load(), frames = 0;
  for (auto _ : state) {
    double w0 = Wall(), c0 = ThreadCpu();
    long a0 = allocations.load();
    scene.engine->Step();
    stepAllocations += allocations.load() - a0;
    double c1 = ThreadCpu();
    glFinish();
    // w1 ends the renderer's frame and starts the hand loop's; c2 is read after glFinish, so the
    // CPU time of that wait falls into neither submit figure.
    double w1 = Wall(), c2 = ThreadCpu();
    loop.Frame();
    double c3 = ThreadCpu();
    glFinish();
    double w2 = Wall();
    if (submit[0].size() < kKept) {
      submit[0].push_back(c1 - c0);
      frame[0].push_back(w1 - w0);
      submit[1].push_back(c3 - c2);
      frame[1].push_back(w2 - w1);
      renderPhase.push_back(renderCpu);
    }
    ++frames;
  }
  inRenderPhase = false;
  scene.engine->phaseObserver = nullptr;
  double rp = Median(renderPhase), hs = Median(submit[1]);
  state.counters["render phase us"] = rp * 1e6;
  state.counters["hand submit us"] = hs * 1e6;
  // Compares the Render phase, not the whole step, with the hand loop: 150 us against 100 us gives
  // 1.5.
  state.counters["ratio"] = hs > 0 ? rp / hs : 0;
  state.counters["engine step us"] = Median(submit[0]) * 1e6;
  state.counters["renderer frame ms"] = Median(frame[0]) * 1e3;
  state.counters["hand frame ms"] = Median(frame[1]) * 1e3;
  state.counters["allocations/frame"] = static_cast<double>(stepAllocations) / std::max(1L, frames);
  state.counters["render allocations/frame"] =
      static_cast<double>(renderAllocations.load() - renderBefore) / std::max(1L, frames);
}

BENCHMARK(ArSceneFrameHeadless)->Unit(benchmark::kMicrosecond);
// The arguments are the width and height read by state.range; MinTime asks for at least 2 s of
// timing for each size.
BENCHMARK(RendererAgainstHandLoop)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace bookar

BENCHMARK_MAIN();
