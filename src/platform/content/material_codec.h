#pragma once
// Material fields in scene files: the name of a catalogue material. Every
// field that names the same material shares its one runtime material.
#include <memory>
#include <string>

#include "platform/content/field_codec.h"
#include "platform/services/material.h"

namespace bookar {

template <>
struct FieldCodec<std::shared_ptr<Material>> {
  static const char* Name() { return "the name of a material"; }
  static void Read(const nlohmann::json& j, std::shared_ptr<Material>& out, LoadContext& ctx, const std::string& path);
  static nlohmann::json Write(const std::shared_ptr<Material>& m) { return m ? nlohmann::json(m->name) : nlohmann::json(); }
};

}  // namespace bookar
