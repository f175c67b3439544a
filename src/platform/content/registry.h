#pragma once
// The component registry: every component type that content may name, with
// its authored fields (by the names scene files use) and its bindable public
// operations (zero or one argument). The loader creates components by type
// name, sets fields through their codecs and binds events to operations.
//
//   registry.Register<ExperienceControl>("ExperienceControl")
//       .Field("usesReticle", &ExperienceControl::usesReticle)
//       .Field("playableDirector", &ExperienceControl::playableDirector)
//       .Operation("TrackingFound", &ExperienceControl::TrackingFound);
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/field_codec.h"
#include "platform/content/load_context.h"
#include "platform/content/object_remap.h"
#include "platform/invocation.h"
#include "platform/scene_object.h"

namespace bookar {

enum class ArgKind { None, Bool, Int, Float, String, Object };
const char* ArgKindName(ArgKind k);

struct FieldDesc {
  std::string name;
  std::string typeName;
  // Reads the JSON value into the component; reports problems through ctx.
  std::function<void(Component&, const nlohmann::json&, LoadContext&, const std::string& path)> read;
  std::function<nlohmann::json(const Component&)> write;
  // Copies the value to another component of the type (object templates);
  // empty for a property without a getter.
  std::function<void(const Component& from, Component& to, const ObjectRemap&)> copy;
};

struct OperationDesc {
  std::string name;
  ArgKind arg = ArgKind::None;
  std::function<void(Component&, const InvocationArgument&)> invoke;
};

struct ComponentType {
  std::string name;
  std::string baseName;  // registered base whose fields and operations it has too
  const ComponentType* base = nullptr;  // the same, as the registry's entry
  std::function<Component&(SceneObject&)> add;
  std::function<bool(const Component&)> is;  // the component is of this type (or derived)
  std::vector<FieldDesc> fields;
  std::vector<OperationDesc> operations;
  bool singleInstance = false;  // at most one per scene
  // Extra state for the runner's dump (labels, fill amounts, ...).
  std::function<void(const Component&, nlohmann::json&)> dumpState;
  // A value that must be unique among the scene's components of this type
  // and its derived types (blank values are not compared).
  std::function<std::string(const Component&)> uniqueKey;
  std::string uniqueKeyField;
  // Checks a component once its whole scene is loaded (so it can look at the
  // other components of its object); a non-empty text is a load error.
  std::function<std::string(const Component&)> check;
};

class ComponentRegistry;

template <typename T>
class TypeBuilder {
 public:
  TypeBuilder(ComponentRegistry& r, ComponentType& t) : registry_(r), type_(t) {}

  // Fields and operations of a registered base come along. The base is named
  // by its class, which must be registered first (it throws otherwise).
  template <typename B>
  TypeBuilder& Base();
  TypeBuilder& SingleInstance() {
    type_.singleInstance = true;
    return *this;
  }

  template <typename M, typename C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Field(const std::string& name, M C::*member) {
    FieldDesc f;
    f.name = name;
    f.typeName = FieldCodec<M>::Name();
    f.read = [member](Component& c, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
      FieldCodec<M>::Read(j, static_cast<T&>(c).*member, ctx, path);
    };
    f.write = [member](const Component& c) { return FieldCodec<M>::Write(static_cast<const T&>(c).*member); };
    f.copy = [member](const Component& from, Component& to, const ObjectRemap& remap) {
      M value = static_cast<const T&>(from).*member;
      RemapRefs(value, remap);
      static_cast<T&>(to).*member = std::move(value);
    };
    type_.fields.push_back(std::move(f));
    return *this;
  }

  // A field written through a setter (properties with their own logic).
  template <typename M>
  TypeBuilder& Property(const std::string& name, std::function<void(T&, const M&)> set,
                        std::function<M(const T&)> get = nullptr) {
    FieldDesc f;
    f.name = name;
    f.typeName = FieldCodec<M>::Name();
    f.read = [set](Component& c, const nlohmann::json& j, LoadContext& ctx, const std::string& path) {
      M value{};
      std::size_t before = ctx.ErrorCount();
      FieldCodec<M>::Read(j, value, ctx, path);
      if (ctx.ErrorCount() == before) set(static_cast<T&>(c), value);
    };
    if (get) {
      f.write = [get](const Component& c) { return FieldCodec<M>::Write(get(static_cast<const T&>(c))); };
      f.copy = [get, set](const Component& from, Component& to, const ObjectRemap& remap) {
        M value = get(static_cast<const T&>(from));
        RemapRefs(value, remap);
        set(static_cast<T&>(to), value);
      };
    }
    type_.fields.push_back(std::move(f));
    return *this;
  }

  template <typename C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Operation(const std::string& name, void (C::*fn)()) {
    type_.operations.push_back({name, ArgKind::None, [fn](Component& c, const InvocationArgument&) {
                                  (static_cast<T&>(c).*fn)();
                                }});
    return *this;
  }
  template <typename C, typename A>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Operation(const std::string& name, void (C::*fn)(A)) {
    using Arg = std::decay_t<A>;
    constexpr ArgKind kind = std::is_same_v<Arg, bool>          ? ArgKind::Bool
                             : std::is_integral_v<Arg>           ? ArgKind::Int
                             : std::is_floating_point_v<Arg>     ? ArgKind::Float
                             : std::is_same_v<Arg, std::string>  ? ArgKind::String
                                                                 : ArgKind::Object;
    static_assert(kind != ArgKind::Object || std::is_same_v<Arg, SceneObject*>,
                  "bindable operations take bool, int, float, string or SceneObject*");
    type_.operations.push_back({name, kind, [fn](Component& c, const InvocationArgument& a) {
                                  T& self = static_cast<T&>(c);
                                  if constexpr (kind == ArgKind::Bool) (self.*fn)(std::get<bool>(a));
                                  else if constexpr (kind == ArgKind::Int) (self.*fn)(static_cast<Arg>(std::get<int>(a)));
                                  else if constexpr (kind == ArgKind::Float) (self.*fn)(static_cast<Arg>(std::get<float>(a)));
                                  else if constexpr (kind == ArgKind::String) (self.*fn)(std::get<std::string>(a));
                                  else (self.*fn)(std::get<SceneObject*>(a));
                                }});
    return *this;
  }

  TypeBuilder& Unique(const std::string& field, std::function<std::string(const T&)> key) {
    type_.uniqueKeyField = field;
    type_.uniqueKey = [key](const Component& c) { return key(static_cast<const T&>(c)); };
    return *this;
  }

  TypeBuilder& Check(std::function<std::string(const T&)> f) {
    type_.check = [f](const Component& c) { return f(static_cast<const T&>(c)); };
    return *this;
  }

  TypeBuilder& Dump(std::function<void(const T&, nlohmann::json&)> f) {
    type_.dumpState = [f](const Component& c, nlohmann::json& j) { f(static_cast<const T&>(c), j); };
    return *this;
  }

 private:
  ComponentRegistry& registry_;
  ComponentType& type_;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Get();

  // Registering a name twice, or one class under two names, throws
  // std::logic_error: content could not tell which one it means.
  template <typename T>
  TypeBuilder<T> Register(const std::string& name) {
    static_assert(std::is_base_of_v<Component, T>);
    if (types_.count(name))
      throw std::logic_error("component type '" + name + "' is registered twice");
    if (auto it = byClass_.find(typeid(T)); it != byClass_.end())
      throw std::logic_error("component type '" + name + "' is the class already registered as '" +
                             it->second->name + "'");
    auto& t = types_[name];
    t.name = name;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
      t.add = [](SceneObject& o) -> Component& { return o.AddComponent<T>(); };
    t.is = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    order_.push_back(name);
    byClass_[typeid(T)] = &t;
    typeOfCache_.clear();
    return TypeBuilder<T>(*this, t);
  }

  const ComponentType* Find(const std::string& name) const;
  // The type registered for exactly this class, or null.
  template <typename T>
  const ComponentType* FindClass() const {
    auto it = byClass_.find(typeid(T));
    return it == byClass_.end() ? nullptr : it->second;
  }
  // The registered type whose name matches the component's most derived
  // registered class (the one with the longest base chain that matches).
  const ComponentType* TypeOf(const Component& c) const;
  const FieldDesc* FindField(const ComponentType& t, const std::string& field) const;
  const OperationDesc* FindOperation(const ComponentType& t, const std::string& op) const;
  // Field names of a type and its bases, for "did you mean" hints.
  std::vector<std::string> FieldNames(const ComponentType& t) const;
  std::vector<std::string> TypeNames() const { return order_; }
  void Clear() {
    types_.clear();
    order_.clear();
    byClass_.clear();
    typeOfCache_.clear();
  }

  // Turns an authored call into a bound invocation; reports what is wrong.
  // `call` is {"target": path, "component": type, "operation": name, "argument": value}.
  bool BindCall(const nlohmann::json& call, LoadContext& ctx, const std::string& path, Invocation& out) const;
  bool BindCall(SceneObject& target, const std::string& component, const std::string& operation,
                const InvocationArgument& argument, LoadContext* ctx, const std::string& path,
                Invocation& out) const;

 private:
  int Depth(const ComponentType& t) const;
  std::map<std::string, ComponentType> types_;  // node-based: entries never move
  std::vector<std::string> order_;
  std::unordered_map<std::type_index, const ComponentType*> byClass_;
  // TypeOf by the component's dynamic class: a registered class is found in
  // byClass_; an unregistered subclass (a test's or a content author's) is
  // worked out once and kept.
  mutable std::unordered_map<std::type_index, const ComponentType*> typeOfCache_;
};

template <typename T>
template <typename B>
TypeBuilder<T>& TypeBuilder<T>::Base() {
  static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "a base must be a base class of the type");
  const ComponentType* base = registry_.template FindClass<B>();
  if (!base)
    throw std::logic_error("component type '" + type_.name + "': register its base before it");
  type_.base = base;
  type_.baseName = base->name;
  return *this;
}

}  // namespace bookar
