/*
 * Builds the fixed shapes as vertex and index lists in memory, without OpenGL calls. BuiltinMesh
 * picks a builder by name, and the builders append corners through Add and four-cornered faces
 * through Face. Indices count from the start of the whole mesh, so vertices go in before the
 * triangles that use them.
 */
#include "backends/render/meshes.h"

#include <cmath>

namespace bookar::render {

namespace {
constexpr float kPi = 3.14159265358979f;

void Add(MeshData& m, float px, float py, float pz, float nx, float ny, float nz, float u, float v) {
  m.vertices.push_back({{px, py, pz}, {nx, ny, nz}, {u, v}});
}

// Two triangles over the last four vertices (counter-clockwise as added).
void Face(MeshData& m) {
  // With eight vertices in the mesh b is 4, giving triangles 4, 5, 6 and 4, 6, 7. Fewer than four
  // would wrap the unsigned subtraction.
  auto b = static_cast<std::uint32_t>(m.vertices.size() - 4);
  m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

void Quad(MeshData& m) {
  Add(m, -0.5f, -0.5f, 0, 0, 0, -1, 0, 0);
  Add(m, 0.5f, -0.5f, 0, 0, 0, -1, 1, 0);
  Add(m, 0.5f, 0.5f, 0, 0, 0, -1, 1, 1);
  Add(m, -0.5f, 0.5f, 0, 0, 0, -1, 0, 1);
  Face(m);
}

void Plane(MeshData& m) {
  Add(m, -5, 0, -5, 0, 1, 0, 0, 0);
  Add(m, 5, 0, -5, 0, 1, 0, 1, 0);
  Add(m, 5, 0, 5, 0, 1, 0, 1, 1);
  Add(m, -5, 0, 5, 0, 1, 0, 0, 1);
  Face(m);
}

void Cube(MeshData& m) {
  // Each face: its normal n and two axes u, v spanning it.
  const float faces[6][9] = {{0, 0, -1, 1, 0, 0, 0, 1, 0}, {0, 0, 1, -1, 0, 0, 0, 1, 0},
                             {1, 0, 0, 0, 0, 1, 0, 1, 0},  {-1, 0, 0, 0, 0, -1, 0, 1, 0},
                             {0, 1, 0, 1, 0, 0, 0, 0, 1},  {0, -1, 0, 1, 0, 0, 0, 0, -1}};
  for (auto& f : faces) {
    const float* n = f;
    const float* u = f + 3;
    const float* v = f + 6;
    // The corners run (-,-), (+,-), (+,+), (-,+) along u and v, the order Face needs. Faces share
    // no vertices, because a cube corner has three different normals.
    for (int c = 0; c < 4; ++c) {
      float su = (c == 1 || c == 2) ? 0.5f : -0.5f, sv = c >= 2 ? 0.5f : -0.5f;
      Add(m, n[0] * 0.5f + u[0] * su + v[0] * sv, n[1] * 0.5f + u[1] * su + v[1] * sv,
          n[2] * 0.5f + u[2] * su + v[2] * sv, n[0], n[1], n[2], su + 0.5f, sv + 0.5f);
    }
    Face(m);
  }
}

void Sphere(MeshData& m, int slices = 32, int stacks = 16) {
  for (int i = 0; i <= stacks; ++i) {
    float v = static_cast<float>(i) / stacks, lat = (v - 0.5f) * kPi;
    for (int j = 0; j <= slices; ++j) {
      float u = static_cast<float>(j) / slices, lon = u * 2 * kPi;
      float x = std::cos(lat) * std::cos(lon), y = std::sin(lat), z = std::cos(lat) * std::sin(lon);
      Add(m, x * 0.5f, y * 0.5f, z * 0.5f, x, y, z, u, v);
    }
  }
  // A row holds slices + 1 vertices, as the seam needs both u = 0 and u = 1 at one place. With 32
  // slices, i = 1 and j = 0 give a = 33 and b = 66. Numbering starts at 0, so the mesh must be
  // empty on entry.
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      auto a = static_cast<std::uint32_t>(i * (slices + 1) + j), b = a + slices + 1;
      m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
}

void Cylinder(MeshData& m, int slices = 32) {
  for (int j = 0; j <= slices; ++j) {
    float u = static_cast<float>(j) / slices, a = u * 2 * kPi, x = std::cos(a), z = std::sin(a);
    Add(m, x * 0.5f, -1, z * 0.5f, x, 0, z, u, 0);
    Add(m, x * 0.5f, 1, z * 0.5f, x, 0, z, u, 1);
  }
  for (int j = 0; j < slices; ++j) {
    auto b = static_cast<std::uint32_t>(j * 2);
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
  }
  // The caps have rim vertices of their own, since their normals run along y; -1 or 1 serves as
  // both height and normal.
  for (float y : {-1.0f, 1.0f}) {
    auto centre = static_cast<std::uint32_t>(m.vertices.size());
    Add(m, 0, y, 0, 0, y, 0, 0.5f, 0.5f);
    for (int j = 0; j <= slices; ++j) {
      float a = static_cast<float>(j) / slices * 2 * kPi, x = std::cos(a), z = std::sin(a);
      Add(m, x * 0.5f, y, z * 0.5f, 0, y, 0, x * 0.5f + 0.5f, z * 0.5f + 0.5f);
    }
    for (int j = 0; j < slices; ++j)
      m.indices.insert(m.indices.end(), {centre, centre + 1 + j, centre + 2 + j});
  }
}
}  // namespace

// An unknown name still empties out. Names match by exact case.
bool BuiltinMesh(const std::string& name, MeshData& out) {
  out = MeshData{};
  if (name == "Quad") Quad(out);
  else if (name == "Plane") Plane(out);
  else if (name == "Cube") Cube(out);
  else if (name == "Sphere") Sphere(out);
  else if (name == "Cylinder") Cylinder(out);
  else return false;
  return true;
}

}  // namespace bookar::render
