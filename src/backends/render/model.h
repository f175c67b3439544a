#pragma once
// glTF 2.0 models (tinygltf): every mesh primitive of the default scene's
// node hierarchy, triangles with positions, normals and uvs, and the base
// colour factor and texture of its material.
#include <memory>
#include <string>
#include <vector>

#include "backends/render/meshes.h"
#include "platform/image.h"
#include "platform/math.h"

namespace bookar::render {

struct ModelPart {
  MeshData mesh;
  Matrix4 transform{1.0f};  // node hierarchy: model space of this part
  Color baseColor = Color::White();
  std::shared_ptr<Image> baseTexture;  // RGBA, rows from the top; null: none
};

struct ModelData {
  std::vector<ModelPart> parts;
};

// Reads a .gltf or .glb file; false with the reason (naming the file).
bool LoadModel(const std::string& file, ModelData& out, std::string& error);

// A mesh name that names a model file: "models/planet.gltf" or ".glb".
bool IsModelName(const std::string& mesh);

}  // namespace bookar::render
