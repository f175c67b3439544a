/*
 * Turns a glTF file into a flat list of drawable parts in the engine's left-handed space.
 * LoadModel parses the file, converts its images first so that parts can share them, then walks
 * the scene's nodes from the roots, multiplying transforms on the way down and adding one part for
 * each triangle primitive. ReadFloats and ReadIndices check every reference and byte range before
 * copying. Broken positions, indices, mesh or node references fail the whole load, while unusable
 * normals, uvs, images or materials fall back to defaults.
 */
#include "backends/render/model.h"

#include <cstring>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <tiny_gltf.h>

namespace bookar::render {

namespace {
// The length test comes first because s.size() - n would wrap for a shorter string. Case counts:
// ".GLB" does not match ".glb".
bool EndsWith(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

Matrix4 NodeMatrix(const tinygltf::Node& n) {
  // A full matrix wins over separate parts. glTF stores it column by column, which is also how
  // make_mat4 reads it. Otherwise the result is translation * rotation * scale, so a point is
  // scaled first and moved last; a part that is absent leaves the identity.
  if (n.matrix.size() == 16) {
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(n.matrix[i]);
    return glm::make_mat4(m);
  }
  Matrix4 t(1.0f);
  if (n.translation.size() == 3)
    t = glm::translate(t, Vector3(static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                                  static_cast<float>(n.translation[2])));
  if (n.rotation.size() == 4)  // x, y, z, w
    t *= glm::mat4_cast(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                  static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3)
    t = glm::scale(t, Vector3(static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]),
                              static_cast<float>(n.scale[2])));
  return t;
}

// Reads `count` elements of `comps` floats (or integers for indices) of an accessor.
bool ReadFloats(const tinygltf::Model& m, int accessorIndex, int comps, std::vector<float>& out) {
  if (accessorIndex < 0 || accessorIndex >= static_cast<int>(m.accessors.size())) return false;
  const tinygltf::Accessor& a = m.accessors[accessorIndex];
  if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || tinygltf::GetNumComponentsInType(a.type) != comps)
    return false;
  if (a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size())) return false;
  const tinygltf::BufferView& v = m.bufferViews[a.bufferView];
  if (v.buffer < 0 || v.buffer >= static_cast<int>(m.buffers.size())) return false;
  const auto& data = m.buffers[v.buffer].data;
  // A stride of 0 means the elements are packed without gaps.
  std::size_t stride = v.byteStride ? v.byteStride : sizeof(float) * comps;
  std::size_t start = v.byteOffset + a.byteOffset;
  // The last element needs only its own bytes, not a full stride: ten 3-float elements at stride
  // 24 need 24 * 9 + 12 = 228 bytes from start. A failed read returns before the resize and leaves
  // out as it was.
  if (a.count > 0 && start + stride * (a.count - 1) + sizeof(float) * comps > data.size()) return false;
  out.resize(a.count * comps);
  for (std::size_t i = 0; i < a.count; ++i) std::memcpy(&out[i * comps], &data[start + i * stride], sizeof(float) * comps);
  return true;
}

bool ReadIndices(const tinygltf::Model& m, int accessorIndex, std::size_t vertexCount, std::vector<std::uint32_t>& out) {
  if (accessorIndex < 0) {  // not indexed
    out.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) out[i] = static_cast<std::uint32_t>(i);
    return true;
  }
  if (accessorIndex >= static_cast<int>(m.accessors.size())) return false;
  const tinygltf::Accessor& a = m.accessors[accessorIndex];
  if (a.type != TINYGLTF_TYPE_SCALAR || a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size()))
    return false;
  const tinygltf::BufferView& v = m.bufferViews[a.bufferView];
  if (v.buffer < 0 || v.buffer >= static_cast<int>(m.buffers.size())) return false;
  const auto& data = m.buffers[v.buffer].data;
  int size = a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
             : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
             : a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT   ? 4
                                                                         : 0;
  if (!size) return false;
  std::size_t stride = v.byteStride ? v.byteStride : static_cast<std::size_t>(size);
  std::size_t start = v.byteOffset + a.byteOffset;
  if (a.count > 0 && start + stride * (a.count - 1) + size > data.size()) return false;
  out.resize(a.count);
  for (std::size_t i = 0; i < a.count; ++i) {
    std::uint32_t idx = 0;
    // idx is zeroed for each element because a 1 or 2 byte index fills only its low bytes: the
    // bytes 01 02 give 0x0201, which is 513.
    std::memcpy(&idx, &data[start + i * stride], static_cast<std::size_t>(size));  // little-endian
    // LoadModel sizes the vertex list to vertexCount, so a larger index would point past its end
    // when drawn.
    if (idx >= vertexCount) return false;
    out[i] = idx;
  }
  return true;
}
}  // namespace

bool IsModelName(const std::string& mesh) { return EndsWith(mesh, ".gltf") || EndsWith(mesh, ".glb"); }

bool LoadModel(const std::string& file, ModelData& out, std::string& error) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model m;
  std::string err, warn;
  bool ok = EndsWith(file, ".glb") ? loader.LoadBinaryFromFile(&m, &err, &warn, file)
                                   : loader.LoadASCIIFromFile(&m, &err, &warn, file);
  if (!ok) {
    error = "cannot read the model " + file + ": " + (err.empty() ? "not a glTF file" : err);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    return false;
  }
  // Emptied only once the file has parsed. If a later step fails, out may hold the parts added so
  // far, so use it only when the result is true.
  out = ModelData{};
  std::vector<std::shared_ptr<Image>> images(m.images.size());
  for (std::size_t i = 0; i < m.images.size(); ++i) {
    const tinygltf::Image& im = m.images[i];
    // A skipped image leaves a null in its slot rather than closing the gap, because textures
    // refer to images by position. A part that uses it then has no base texture.
    if (im.width <= 0 || im.height <= 0 || im.bits != 8 || (im.component != 3 && im.component != 4)) continue;
    if (im.image.size() < static_cast<std::size_t>(im.width) * im.height * im.component) continue;
    auto img = std::make_shared<Image>();
    img->width = im.width;
    img->height = im.height;
    img->channels = im.component;
    img->pixels = im.image;
    images[i] = img;
  }
  std::string where = "the model " + file;
  std::function<bool(int, const Matrix4&, int)> visit = [&](int nodeIndex, const Matrix4& parent, int depth) {
    // Roots start at depth 0, and the depth limit is what ends a chain of nodes that leads back to
    // itself.
    if (nodeIndex < 0 || nodeIndex >= static_cast<int>(m.nodes.size()) || depth > 64) {
      error = where + ": a node reference is out of range or loops";
      return false;
    }
    const tinygltf::Node& node = m.nodes[nodeIndex];
    Matrix4 world = parent * NodeMatrix(node);
    // glTF is right-handed (+y up, +z its front, -x its right); the engine is
    // left-handed with +x right: mirror x, in points and in node transforms.
    const Matrix4 mirror = glm::scale(Matrix4(1.0f), Vector3(-1, 1, 1));
    if (node.mesh >= 0) {
      if (node.mesh >= static_cast<int>(m.meshes.size())) {
        error = where + ": node \"" + node.name + "\" names a mesh that is not there";
        return false;
      }
      for (const tinygltf::Primitive& p : m.meshes[node.mesh].primitives) {
        // Strips and fans are passed over too, as the indices are taken as plain triples.
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) continue;  // points and lines are not drawn
        auto pos = p.attributes.find("POSITION");
        std::vector<float> positions, normals, uvs;
        if (pos == p.attributes.end() || !ReadFloats(m, pos->second, 3, positions)) {
          error = where + ": mesh \"" + m.meshes[node.mesh].name + "\" has no readable positions";
          return false;
        }
        std::size_t n = positions.size() / 3;
        // The results of these two reads are not tested here. After a failure the vector is still
        // empty, so the size comparisons below choose the default normal or uv; a count that
        // differs from the positions does the same.
        if (auto it = p.attributes.find("NORMAL"); it != p.attributes.end()) ReadFloats(m, it->second, 3, normals);
        if (auto it = p.attributes.find("TEXCOORD_0"); it != p.attributes.end()) ReadFloats(m, it->second, 2, uvs);
        ModelPart part;
        // The vertices below are stored already mirrored, so the right-hand mirror undoes that,
        // world applies as in the file, and the left-hand one mirrors the result. For a node moved
        // by x = 2 and a point at x = 1, the file means 3: the stored -1 and a shift of -2 give
        // -3.
        part.transform = mirror * world * mirror;
        // Without an index accessor the vertices are taken in order, so their count must then be a
        // multiple of three as well.
        if (!ReadIndices(m, p.indices, n, part.mesh.indices) || part.mesh.indices.size() % 3) {
          error = where + ": mesh \"" + m.meshes[node.mesh].name + "\" has broken indices";
          return false;
        }
        part.mesh.vertices.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
          Vertex& vx = part.mesh.vertices[v];
          std::memcpy(vx.position, &positions[v * 3], sizeof vx.position);
          vx.position[0] = -vx.position[0];
          if (normals.size() == n * 3) std::memcpy(vx.normal, &normals[v * 3], sizeof vx.normal);
          else vx.normal[0] = 0, vx.normal[1] = 1, vx.normal[2] = 0;
          vx.normal[0] = -vx.normal[0];
          // glTF's uv origin is the picture's top left; ours is its bottom left.
          vx.uv[0] = uvs.size() == n * 2 ? uvs[v * 2] : 0;
          vx.uv[1] = uvs.size() == n * 2 ? 1 - uvs[v * 2 + 1] : 0;
        }
        if (p.material >= 0 && p.material < static_cast<int>(m.materials.size())) {
          const auto& pbr = m.materials[p.material].pbrMetallicRoughness;
          if (pbr.baseColorFactor.size() == 4)
            part.baseColor = Color(static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                                   static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3]));
          // The lookup takes two steps, texture to source image to converted image. An index of
          // -1, meaning none, fails the range test and leaves baseTexture null.
          int t = pbr.baseColorTexture.index;
          if (t >= 0 && t < static_cast<int>(m.textures.size())) {
            int src = m.textures[t].source;
            if (src >= 0 && src < static_cast<int>(images.size())) part.baseTexture = images[src];
          }
        }
        out.parts.push_back(std::move(part));
      }
    }
    for (int child : node.children)
      if (!visit(child, world, depth + 1)) return false;
    return true;
  };
  // Without a default scene the first one is used. A file with no scenes visits nothing and ends
  // in the error for empty parts below.
  int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  if (scene < static_cast<int>(m.scenes.size())) {
    for (int root : m.scenes[scene].nodes)
      if (!visit(root, Matrix4(1.0f), 0)) return false;
  }
  if (out.parts.empty()) {
    error = where + ": no triangle meshes in its scene";
    return false;
  }
  return true;
}

}  // namespace bookar::render
