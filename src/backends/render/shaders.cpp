/*
 * Supplies shader text and turns it into linked programs whose material properties are known by
 * name. Text comes from the built-in tables or from LoadShaderFolder, neither of which touches
 * OpenGL; Program::Build then compiles and links it and has Reflect list the uniforms, so it needs
 * a current context. Names starting with u_ are kept as fixed locations for per-draw values, and
 * other uniforms of supported types become material properties with their starting values. A
 * source's blend mode travels with it into the program.
 */
#include "backends/render/shaders.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace bookar::render {

namespace {
// The vertex stage of every built-in material (the star's effect.vert has
// the same inputs and outputs).
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_UV;
uniform mat4 u_Model;
uniform mat4 u_ViewProj;
out vec2 v_UV;
out vec3 v_Normal;
void main() {
  v_UV = a_UV;
  v_Normal = mat3(u_Model) * a_Normal;
  gl_Position = u_ViewProj * (u_Model * vec4(a_Position, 1.0));
}
)";

// The #version line has to come first in the joined text, so bodies are appended to this head. The
// _ST value scales by xy and then shifts by zw: (2, 2, 0.5, 0) takes uv (0.25, 0.5) to (1, 1). The
// initial values here are what Reflect reads back as defaults.
const char* kFragmentHead = R"(#version 330 core
in vec2 v_UV;
in vec3 v_Normal;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform vec4 _MainTex_ST = vec4(1.0, 1.0, 0.0, 0.0);
out vec4 fragColor;
vec4 mainTex() { return texture(_MainTex, v_UV * _MainTex_ST.xy + _MainTex_ST.zw); }
)";

std::string Fragment(const char* body) { return std::string(kFragmentHead) + body; }

// Built at the first call and unchanged afterwards, so the pointers BuiltinShader hands out stay
// valid.
const std::map<std::string, ShaderSource>& Builtins() {
  static const std::map<std::string, ShaderSource> shaders = {
      {"Unlit/Color", {kVertex, Fragment("void main() { fragColor = _Color; }\n"), Blend::Opaque}},
      {"Unlit/Texture", {kVertex, Fragment("void main() { fragColor = mainTex(); }\n"), Blend::Opaque}},
      {"Unlit/Transparent", {kVertex, Fragment("void main() { fragColor = mainTex() * _Color; }\n"), Blend::Transparent}},
      // Premultiplied, added to what is there.
      {"Unlit/Additive",
       {kVertex, Fragment("void main() { vec4 c = mainTex() * _Color; fragColor = vec4(c.rgb * c.a, c.a); }\n"),
        Blend::Additive}},
      // One directional light (u_LightDir: the way the light travels) and ambient.
      {"Lit",
       {kVertex, Fragment(R"(uniform vec3 u_LightDir;
uniform vec3 u_LightColor;
uniform vec3 u_Ambient;
void main() {
  vec4 c = mainTex() * _Color;
  float d = max(dot(normalize(v_Normal), -u_LightDir), 0.0);
  fragColor = vec4(c.rgb * (u_Ambient + u_LightColor * d), c.a);
}
)"),
        Blend::Opaque}},
  };
  return shaders;
}

// No view or projection is applied here: u_Model alone has to place the quad in clip space.
const char* kUiVertex = R"(#version 330 core
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_UV;
uniform mat4 u_Model;  // the unit quad to the rectangle, in clip space
out vec2 v_UV;
void main() {
  v_UV = a_UV;
  gl_Position = u_Model * vec4(a_Position, 1.0);
}
)";

// Fill: the part of a full turn shown, clockwise from the top.
const char* kUiFragment = R"(#version 330 core
in vec2 v_UV;
uniform vec4 _Color = vec4(1.0);
uniform sampler2D _MainTex;
uniform vec4 _MainTex_ST = vec4(1.0, 1.0, 0.0, 0.0);
uniform float u_Fill = 1.0;
out vec4 fragColor;
void main() {
  if (u_Fill < 1.0) {
    vec2 d = v_UV - 0.5;
    float a = atan(d.x, d.y);
    if (a < 0.0) a += 6.28318530718;
    if (u_Fill <= 0.0 || a > u_Fill * 6.28318530718) discard;
  }
  fragColor = texture(_MainTex, v_UV * _MainTex_ST.xy + _MainTex_ST.zw) * _Color;
}
)";

// A particle: a soft round dot of _Color on its quad (positions in the
// world), premultiplied and added: particles glow where they crowd.
const char* kParticleFragment = R"(#version 330 core
in vec2 v_UV;
uniform vec4 _Color = vec4(1.0);
out vec4 fragColor;
void main() {
  float d = length(v_UV * 2.0 - 1.0);
  float a = _Color.a * (1.0 - smoothstep(0.4, 1.0, d));
  if (a <= 0.0) discard;
  fragColor = vec4(_Color.rgb * a, a);
}
)";

// Returns 0 on failure, which is never a valid shader name, with the stage and the driver's log in
// error. On success the caller must delete the shader.
GLuint Compile(GLenum stage, const std::string& src, std::string& error) {
  GLuint s = glCreateShader(stage);
  const char* text = src.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string(stage == GL_VERTEX_SHADER ? "vertex" : "fragment") + " stage: " + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Binary mode keeps the bytes as they are. An empty file counts as read; only a failed open
// returns false.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}
}  // namespace

const ShaderSource* BuiltinShader(const std::string& name) {
  auto& b = Builtins();
  auto it = b.find(name);
  return it == b.end() ? nullptr : &it->second;
}

// For a u_Fill of 0.25 the limit is 1.571 radians: an offset of (0.4, 0.1) from the centre has the
// angle 1.326 and is kept, while (0.4, -0.1) has 1.816 and is discarded.
const ShaderSource& UiShader() {
  static const ShaderSource s{kUiVertex, kUiFragment, Blend::Transparent};
  return s;
}

// The dot is solid out to 0.4 of its radius and fades to nothing at the edge; at 0.7, halfway
// through the fade, alpha is halved.
const ShaderSource& ParticleShader() {
  static const ShaderSource s{kVertex, kParticleFragment, Blend::Additive};
  return s;
}

std::unique_ptr<Program> Program::Build(const std::string& name, const ShaderSource& source, std::string& error) {
  GLuint vs = Compile(GL_VERTEX_SHADER, source.vertex, error);
  if (!vs) {
    error = "shader \"" + name + "\": " + error;
    return nullptr;
  }
  GLuint fs = Compile(GL_FRAGMENT_SHADER, source.fragment, error);
  if (!fs) {
    glDeleteShader(vs);
    error = "shader \"" + name + "\": " + error;
    return nullptr;
  }
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  // Attribute locations take effect only at the next link, so these calls must precede it. They
  // match a stage without layout qualifiers to the built-in shaders' numbering.
  glBindAttribLocation(id, 0, "a_Position");
  glBindAttribLocation(id, 1, "a_Normal");
  glBindAttribLocation(id, 2, "a_UV");
  glLinkProgram(id);
  // The shaders are still attached, so OpenGL only marks them and frees them along with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(id, sizeof log, nullptr, log);
    error = "shader \"" + name + "\" does not link: " + log;
    glDeleteProgram(id);
    return nullptr;
  }
  std::unique_ptr<Program> p(new Program);
  p->id_ = id;
  p->blend_ = source.blend;
  p->Reflect();
  return p;
}

// The context that owns the program must be current here.
Program::~Program() {
  if (id_) glDeleteProgram(id_);
}

void Program::Reflect() {
  // A name the shader does not use gives -1, and OpenGL ignores uniform writes to -1, so a shader
  // may leave out any of these.
  auto loc = [this](const char* n) { return glGetUniformLocation(id_, n); };
  model = loc("u_Model");
  view = loc("u_View");
  viewProj = loc("u_ViewProj");
  cameraPos = loc("u_CameraPos");
  time = loc("u_Time");
  lightDir = loc("u_LightDir");
  lightColor = loc("u_LightColor");
  ambient = loc("u_Ambient");
  fill = loc("u_Fill");

  GLint count = 0;
  glGetProgramiv(id_, GL_ACTIVE_UNIFORMS, &count);
  int units = 0;
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(id_, static_cast<GLuint>(i), sizeof name, &len, &size, &type, name);
    std::string n(name, static_cast<std::size_t>(len));
    if (n.rfind("u_", 0) == 0 || n.rfind("gl_", 0) == 0) continue;
    Uniform u;
    u.name = n;
    u.type = type;
    u.location = glGetUniformLocation(id_, name);
    // Members of uniform blocks are active but have no location of their own.
    if (u.location < 0) continue;
    switch (type) {
      case GL_FLOAT:
      case GL_FLOAT_VEC4:
        // Just after linking, this reads the initial value written in the shader, or zero where
        // there is none.
        glGetUniformfv(id_, u.location, u.initial.data());
        break;
      case GL_INT: {
        GLint v = 0;
        glGetUniformiv(id_, u.location, &v);
        u.initial[0] = static_cast<float>(v);
        break;
      }
      case GL_SAMPLER_2D:
        // Units are numbered from 0 in the order the driver lists the samplers, not the order in
        // the source.
        u.unit = units++;
        break;
      default:
        // This continues the outer loop, so the uniform is never added to the list.
        continue;  // other kinds are not material properties
    }
    // "_MainTex_ST" gives "_MainTex"; a bare "_ST" is too short to name a texture.
    if (type == GL_FLOAT_VEC4 && n.size() > 3 && n.compare(n.size() - 3, 3, "_ST") == 0)
      u.placementOf = n.substr(0, n.size() - 3);
    uniforms_.push_back(std::move(u));
  }
  // Each sampler reads its own unit, for good.
  GLint bound = 0;
  // glUniform1i writes to the program in use, so this one is bound briefly and the caller's is put
  // back afterwards.
  glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
  glUseProgram(id_);
  for (const Uniform& u : uniforms_)
    if (u.type == GL_SAMPLER_2D) glUniform1i(u.location, u.unit);
  glUseProgram(static_cast<GLuint>(bound));
  // A _ST uniform counts as a placement only when its texture is a sampler.
  for (Uniform& u : uniforms_) {
    if (u.placementOf.empty()) continue;
    bool sampler = false;
    // This needs a second pass, as a _ST uniform can be listed before its sampler. Without a match
    // it stays an ordinary vec4 property.
    for (const Uniform& s : uniforms_) sampler |= s.type == GL_SAMPLER_2D && s.name == u.placementOf;
    if (!sampler) u.placementOf.clear();
  }
}

bool LoadShaderFolder(const std::string& dir, std::map<std::string, ShaderSource>& out, std::string& error) {
  std::string file = dir + "/shaders.json", text;
  if (!ReadFile(file, text)) {
    error = "cannot read " + file;
    return false;
  }
  // With exceptions off, broken JSON yields a discarded value, which the object test below also
  // catches.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) {
    error = file + ": not a JSON object";
    return false;
  }
  // An entry looks like "Glow": {"vertex": "a.vert", "fragment": "b.frag", "blend": "additive"}. A
  // failure stops the loading, but entries stored before it stay in out.
  for (auto& [name, entry] : j.items()) {
    if (name == "comment") continue;
    if (!entry.is_object() || !entry.contains("vertex") || !entry.contains("fragment") ||
        !entry["vertex"].is_string() || !entry["fragment"].is_string()) {
      error = file + ": \"" + name + "\" needs \"vertex\" and \"fragment\" file names";
      return false;
    }
    ShaderSource s;
    for (auto [key, dst] : {std::pair{"vertex", &s.vertex}, std::pair{"fragment", &s.fragment}}) {
      std::string stage = entry[key].get<std::string>();
      if (stage.find('/') != std::string::npos || stage.find("..") != std::string::npos) {
        error = file + ": \"" + name + "\": stage file \"" + stage + "\" must be a plain name in the folder";
        return false;
      }
      if (!ReadFile(dir + "/" + stage, *dst)) {
        error = file + ": \"" + name + "\": cannot read " + dir + "/" + stage;
        return false;
      }
    }
    // A missing blend counts as opaque.
    std::string blend = entry.value("blend", std::string("opaque"));
    if (blend == "transparent") s.blend = Blend::Transparent;
    else if (blend == "additive") s.blend = Blend::Additive;
    else if (blend != "opaque") {
      error = file + ": \"" + name + "\": blend must be \"opaque\", \"transparent\" or \"additive\"";
      return false;
    }
    // Stored only once both stages are read and the blend is known; an entry already in out under
    // this name is replaced, so later folders win.
    out[name] = std::move(s);
  }
  return true;
}

}  // namespace bookar::render
