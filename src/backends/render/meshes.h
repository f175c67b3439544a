#pragma once
// The built-in meshes that renderers name: "Quad" (a unit quad in the xy
// plane facing -z), "Plane" (10 x 10 in the xz plane facing +y), "Cube"
// (unit), "Sphere" (diameter 1) and "Cylinder" (diameter 1, height 2, along y).
#include <cstdint>
#include <string>
#include <vector>

namespace bookar::render {

struct Vertex {
  float position[3];
  float normal[3];
  float uv[2];
};

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles
};

// False for a name that is not built in.
bool BuiltinMesh(const std::string& name, MeshData& out);

}  // namespace bookar::render
