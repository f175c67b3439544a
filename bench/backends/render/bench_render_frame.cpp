// CPU cost of one frame of the sample book's AR scene (page 1 in view, its
// model grown in) drawn by the renderer, against a minimal hand-written GL
// loop that draws the same meshes with the same textures through one
// program; and the heap allocations per rendered frame: all of them, and
// those of the render phase (the renderer's own; the others are the
// scene's, such as the star spawning a prominence now and then). Both finish the
// frame (glFinish), so the software rasteriser's work counts in both: at
// 320 x 240 its share stays small (the ratio is read there), at 1280 x 720
// it is the frame time on the software rasteriser.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>

#include "app/runner.h"
#include "backends/render/gl.h"
#include "backends/render/gl_renderer.h"
#include "backends/render/meshes.h"
#include "backends/render/model.h"
#include "backends/render/shaders.h"
#include "platform/ar_sdk/scripted_tracking.h"
#include "platform/content/book_project.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/rendering.h"

namespace {
std::atomic<long> allocations{0}, renderAllocations{0};
bool inRenderPhase = false;
}  // namespace

// Counting replacements of the global allocation functions (malloc-backed on both sides).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++allocations;
  if (inRenderPhase) ++renderAllocations;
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
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(std::make_unique<FixedStepClock>(1.0 / 60));
  BookProject project;
  std::function<Image()> read;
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
    for (int i = 0; i < 300; ++i) engine->Step();  // intro played, buttons shown
    if (SceneObject* volcano = engine->scenes().active().FindPath("Book/Page1/Volcano")) volcano->SetActive(true);
    for (int i = 0; i < 60; ++i) engine->Step();
    if (render) glFinish();  // the warm-up's frames are not the first measured frame's
    ok = true;
  }
};

void Frame(benchmark::State& state, bool render) {
  LogCapture quiet;
  ArScene scene(render, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!scene.ok) {
    state.SkipWithError("the sample book's AR scene did not start");
    return;
  }
  scene.engine->phaseObserver = [](FramePhase p) { inRenderPhase = p == FramePhase::Render; };
  long before = allocations.load(), renderBefore = renderAllocations.load(), frames = 0;
  double submit = 0;
  for (auto _ : state) {
    double t0 = ThreadCpu();
    scene.engine->Step();
    submit += ThreadCpu() - t0;
    if (render) glFinish();
    ++frames;
  }
  state.counters["submit CPU us/frame"] = submit * 1e6 / std::max(1L, frames);
  inRenderPhase = false;
  scene.engine->phaseObserver = nullptr;
  state.counters["allocations/frame"] = static_cast<double>(allocations.load() - before) / std::max(1L, frames);
  state.counters["render allocations/frame"] =
      static_cast<double>(renderAllocations.load() - renderBefore) / std::max(1L, frames);
}

void ArSceneFrameHeadless(benchmark::State& state) { Frame(state, false); }
void ArSceneFrameRendered(benchmark::State& state) { Frame(state, true); }

// The same draws by hand: one program, the meshes uploaded once, a uniform
// or two per draw.
void HandWrittenGlLoop(benchmark::State& state) {
  LogCapture quiet;
  const int kW = static_cast<int>(state.range(0)), kH = static_cast<int>(state.range(1));
  ArScene scene(true, kW, kH);
  if (!scene.ok) {
    state.SkipWithError("the sample book's AR scene did not start");
    return;
  }
  struct HandDraw {
    GLuint vao;
    GLsizei count;
    Matrix4 model;
    Color color;
    GLuint texture;
  };
  std::vector<HandDraw> draws;
  std::vector<GLuint> buffers, arrays, textures;
  // Each picture uploaded once; no picture: one white texel.
  auto uploadTexture = [&](const Image* img) {
    static const std::uint8_t kWhite[4] = {255, 255, 255, 255};
    bool usable = img && !img->Empty() && (img->channels == 3 || img->channels == 4);
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (usable)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, img->channels == 3 ? GL_RGB : GL_RGBA,
                   GL_UNSIGNED_BYTE, img->pixels.data());
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    textures.push_back(id);
    return id;
  };
  auto upload = [&](const render::MeshData& data) {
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
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(render::Vertex), nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(render::Vertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(render::Vertex), reinterpret_cast<void*>(24));
    arrays.push_back(vao);
    buffers.insert(buffers.end(), {vbo, ebo});
    return vao;
  };
  Camera* camera = Camera::main();
  for (Renderer* r : scene.engine->scenes().FindComponents<Renderer>(false)) {
    if (!r->isActiveAndEnabled() || !camera || !((static_cast<unsigned>(camera->cullingMask) >> r->gameObject().layer()) & 1u))
      continue;
    const Material* material = r->sharedMaterial().get();
    Color c = material ? material->color() : Color::White();
    std::shared_ptr<Texture> tex = material ? material->mainTexture() : nullptr;
    Matrix4 model = r->transform().localToWorldMatrix();
    render::MeshData data;
    if (render::BuiltinMesh(r->mesh, data)) {
      draws.push_back({upload(data), static_cast<GLsizei>(data.indices.size()), model, c,
                       uploadTexture(tex ? &tex->image() : nullptr)});
    } else if (render::IsModelName(r->mesh)) {
      render::ModelData m;
      std::string error;
      if (render::LoadModel(scene.project.root() + "/" + r->mesh, m, error))
        for (auto& p : m.parts)
          draws.push_back({upload(p.mesh), static_cast<GLsizei>(p.mesh.indices.size()), model * p.transform,
                           material ? c : p.baseColor,
                           uploadTexture(material ? (tex ? &tex->image() : nullptr) : p.baseTexture.get())});
    }
  }
  std::string error;
  auto program = render::Program::Build("Lit", *render::BuiltinShader("Lit"), error);
  GLint colorAt = glGetUniformLocation(program->id(), "_Color");
  GLint textureAt = glGetUniformLocation(program->id(), "_MainTex");
  GLuint fbo, color, depth;
  glGenTextures(1, &color);
  glBindTexture(GL_TEXTURE_2D, color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  Matrix4 view = glm::scale(Matrix4(1.0f), Vector3(1, 1, -1)) * glm::inverse(camera->transform().localToWorldMatrix());
  Matrix4 viewProj = camera->projectionMatrix() * view;
  double submit = 0;
  long frames = 0;
  for (auto _ : state) {
    double t0 = ThreadCpu();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kW, kH);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program->id());
    glUniformMatrix4fv(program->viewProj, 1, GL_FALSE, &viewProj[0][0]);
    glUniform3f(program->lightDir, 0, 0, 1);
    glUniform3f(program->lightColor, 0.65f, 0.65f, 0.65f);
    glUniform3f(program->ambient, 0.35f, 0.35f, 0.35f);
    glUniform1i(textureAt, 0);
    glActiveTexture(GL_TEXTURE0);
    for (const HandDraw& d : draws) {
      glUniformMatrix4fv(program->model, 1, GL_FALSE, &d.model[0][0]);
      glUniform4f(colorAt, d.color.r, d.color.g, d.color.b, d.color.a);
      glBindTexture(GL_TEXTURE_2D, d.texture);
      glBindVertexArray(d.vao);
      glDrawElements(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, nullptr);
    }
    submit += ThreadCpu() - t0;
    glFinish();
    ++frames;
  }
  state.counters["submit CPU us/frame"] = submit * 1e6 / std::max(1L, frames);
  state.counters["draws"] = static_cast<double>(draws.size());
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &color);
  glDeleteRenderbuffers(1, &depth);
  glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  glDeleteVertexArrays(static_cast<GLsizei>(arrays.size()), arrays.data());
  glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
}

BENCHMARK(ArSceneFrameHeadless)->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(ArSceneFrameRendered)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(HandWrittenGlLoop)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bookar

BENCHMARK_MAIN();
