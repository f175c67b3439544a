/*
 * Converts between JSON values and C++ fields, with the codec chosen at compile time from the
 * field's type. Read checks the JSON and reports problems to the load context under the given path
 * instead of throwing, so one load can collect several errors; Write gives the JSON form back.
 * Codecs for arrays and maps call the codec of their element type and extend the path as they
 * descend. References to objects and assets are resolved during Read, so the scene's objects and
 * the catalogue must already be there.
 */
#pragma once
// How each C++ field type is written in scene files:
//   bool, int, float, string             JSON scalars
//   Vector2/3/4, Color                   [x, y(, z(, w))], colours [r, g, b(, a)] in 0..1
//   Quaternion                           Euler angles [x, y, z] in degrees
//   Ref<SceneObject>, Ref<Transform>     an object path, "Root/Child" or "./Child", or null
//   Ref<SomeComponent>                   the path of an object that carries one
//   shared_ptr<const SomeAsset>          an asset name from the catalogue, or null
//   std::vector<X>                       a JSON array of X
//   InvocationList                       [{"target", "component", "operation", "argument"}]
//   enums with EnumNames                 their names as strings
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/asset_catalogue.h"
#include "platform/content/load_context.h"
#include "platform/invocation.h"
#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/tween.h"

namespace bookar {

std::string DemangledTypeName(const char* mangled);  // "bookar::Foo" -> "Foo"
std::string JsonTypeName(const nlohmann::json& j);

// Specialise for enums that content names: static const std::vector<std::pair<E, const char*>>& Get();
template <typename E>
struct EnumNames;

// Declared without a body, so a field type that has no codec fails to compile instead of failing
// at load. The second parameter lets whole families, such as enums and component references, be
// selected by a condition.
template <typename T, typename Enable = void>
struct FieldCodec;

// A JSON number that converts to the field's type without leaving its range
// (the conversion of an out-of-range value is undefined, or wraps).
inline bool JsonIntFits(const nlohmann::json& j) {
  // Unsigned values must be tested first, because the library counts them as integers too. Read as
  // a signed 64-bit number, 18446744073709551615 would turn into -1 and pass the range check
  // below.
  if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
  if (j.is_number_integer()) {
    std::int64_t v = j.get<std::int64_t>();
    return v >= INT32_MIN && v <= INT32_MAX;
  }
  return false;
}
inline bool JsonFloatFits(const nlohmann::json& j) {
  if (!j.is_number()) return false;
  // Compared as a double, where the float limit is exact. 1e39 is finite here but above the
  // largest float, about 3.4e38, so it is refused before the narrowing conversion.
  double v = j.get<double>();
  return std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX);
}
inline bool JsonDoubleFits(const nlohmann::json& j) { return j.is_number() && std::isfinite(j.get<double>()); }

// Two tests give two messages: the wrong kind of JSON names the type found, while the right kind
// with an unusable value prints the value. For an int field, 3000000000 passes the first test and
// fails the second, so it is reported as out of range. After either error the field keeps the
// value it had. Both conditions are expressions over j, the parameter name inside the expansion.
#define BOOKAR_SCALAR_CODEC(T, check, fits, label)                                                \
  template <>                                                                                      \
  struct FieldCodec<T> {                                                                           \
    static const char* Name() { return label; }                                                    \
    static void Read(const nlohmann::json& j, T& out, LoadContext& ctx, const std::string& path) { \
      if (!(check)) {                                                                              \
        ctx.Error(path, std::string("expected ") + label + ", found " + JsonTypeName(j));          \
        return;                                                                                    \
      }                                                                                            \
      if (!(fits)) {                                                                               \
        ctx.Error(path, std::string("expected ") + label + ", found " + j.dump() + " (out of range)"); \
        return;                                                                                    \
      }                                                                                            \
      out = j.get<T>();                                                                            \
    }                                                                                              \
    static nlohmann::json Write(const T& v) { return v; }                                          \
  };
// A float or double field accepts a whole number such as 2, but an int field refuses 2.0, because
// the library stores that as a floating-point number.
BOOKAR_SCALAR_CODEC(bool, j.is_boolean(), true, "a boolean")
BOOKAR_SCALAR_CODEC(int, j.is_number_integer(), JsonIntFits(j), "an integer")
BOOKAR_SCALAR_CODEC(float, j.is_number(), JsonFloatFits(j), "a number")
BOOKAR_SCALAR_CODEC(double, j.is_number(), JsonDoubleFits(j), "a number")
BOOKAR_SCALAR_CODEC(std::string, j.is_string(), true, "a string")
#undef BOOKAR_SCALAR_CODEC

namespace detail {
// The codecs below copy the buffer only when this returns true, since most of them pass it
// uninitialised. Color also counts on elements that the JSON does not give being left as they
// were.
bool ReadNumbers(const nlohmann::json& j, float* out, std::size_t minCount, std::size_t maxCount,
                 LoadContext& ctx, const std::string& path, const char* what);
}

// The field is assigned only after both numbers were read, so a faulty array never leaves it half
// changed. The other vector codecs follow the same pattern.
template <>
struct FieldCodec<Vector2> {
  static const char* Name() { return "[x, y]"; }
  static void Read(const nlohmann::json& j, Vector2& out, LoadContext& ctx, const std::string& path) {
    float v[2];
    if (detail::ReadNumbers(j, v, 2, 2, ctx, path, Name())) out = {v[0], v[1]};
  }
  static nlohmann::json Write(const Vector2& v) { return {v.x, v.y}; }
};
template <>
struct FieldCodec<Vector3> {
  static const char* Name() { return "[x, y, z]"; }
  static void Read(const nlohmann::json& j, Vector3& out, LoadContext& ctx, const std::string& path) {
    float v[3];
    if (detail::ReadNumbers(j, v, 3, 3, ctx, path, Name())) out = {v[0], v[1], v[2]};
  }
  static nlohmann::json Write(const Vector3& v) { return {v.x, v.y, v.z}; }
};
template <>
struct FieldCodec<Vector4> {
  static const char* Name() { return "[x, y, z, w]"; }
  static void Read(const nlohmann::json& j, Vector4& out, LoadContext& ctx, const std::string& path) {
    float v[4];
    if (detail::ReadNumbers(j, v, 4, 4, ctx, path, Name())) out = {v[0], v[1], v[2], v[3]};
  }
  static nlohmann::json Write(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }
};
template <>
struct FieldCodec<Color> {
  static const char* Name() { return "a colour [r, g, b(, a)]"; }
  static void Read(const nlohmann::json& j, Color& out, LoadContext& ctx, const std::string& path) {
    // Alpha is preset to 1 for the three-number form: [1, 0, 0] becomes 1, 0, 0, 1. Writing gives
    // four numbers in either case.
    float v[4] = {0, 0, 0, 1};
    if (detail::ReadNumbers(j, v, 3, 4, ctx, path, Name())) out = {v[0], v[1], v[2], v[3]};
  }
  static nlohmann::json Write(const Color& c) { return {c.r, c.g, c.b, c.a}; }
};
template <>
struct FieldCodec<Quaternion> {
  static const char* Name() { return "Euler angles [x, y, z]"; }
  static void Read(const nlohmann::json& j, Quaternion& out, LoadContext& ctx, const std::string& path) {
    float v[3];
    if (detail::ReadNumbers(j, v, 3, 3, ctx, path, Name())) out = math::Euler(v[0], v[1], v[2]);
  }
  // Different angles can describe the same rotation, so the angles written may differ from those
  // that were read.
  static nlohmann::json Write(const Quaternion& q) {
    Vector3 e = math::ToEuler(q);
    return {e.x, e.y, e.z};
  }
};

template <>
struct FieldCodec<Ease> {
  static const char* Name() { return "an easing name"; }
  static void Read(const nlohmann::json& j, Ease& out, LoadContext& ctx, const std::string& path);
  static nlohmann::json Write(const Ease& e);
};

// Object references.
SceneObject* ReadObjectPath(const nlohmann::json& j, LoadContext& ctx, const std::string& path, bool& isNull);

// Stores the object itself, not a path to look up later, so the target must exist before the field
// is read. Unlike the scalar codecs, this assigns the field even when the lookup gave no object.
template <>
struct FieldCodec<Ref<SceneObject>> {
  static const char* Name() { return "an object path"; }
  static void Read(const nlohmann::json& j, Ref<SceneObject>& out, LoadContext& ctx, const std::string& path) {
    bool isNull = false;
    SceneObject* o = ReadObjectPath(j, ctx, path, isNull);
    out = isNull ? nullptr : o;
  }
  static nlohmann::json Write(const Ref<SceneObject>& r) { return r ? nlohmann::json(r->Path()) : nlohmann::json(); }
};
// Kept apart from the other component references because the transform is taken straight from the
// object, without a component search that could fail.
template <>
struct FieldCodec<Ref<Transform>> {
  static const char* Name() { return "an object path"; }
  static void Read(const nlohmann::json& j, Ref<Transform>& out, LoadContext& ctx, const std::string& path) {
    bool isNull = false;
    SceneObject* o = ReadObjectPath(j, ctx, path, isNull);
    out = (isNull || !o) ? nullptr : &o->transform();
  }
  static nlohmann::json Write(const Ref<Transform>& r) {
    return r ? nlohmann::json(r->gameObject().Path()) : nlohmann::json();
  }
};
// The condition needs the full definition of T where the codec is used; a forward declaration is
// not enough to test its base class.
template <typename T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T> && !std::is_same_v<T, Transform>>> {
  static std::string Name() { return "the path of an object with a " + DemangledTypeName(typeid(T).name()); }
  static void Read(const nlohmann::json& j, Ref<T>& out, LoadContext& ctx, const std::string& path) {
    bool isNull = false;
    SceneObject* o = ReadObjectPath(j, ctx, path, isNull);
    // An unresolved path and a JSON null both end with an empty reference, and no second error is
    // added here.
    if (isNull || !o) {
      out = nullptr;
      return;
    }
    T* c = o->GetComponent<T>();
    // The object was found but lacks the component. This case reports the error and returns
    // without touching the field, so an earlier reference stays.
    if (!c) {
      ctx.Error(path, "dangling reference: object '" + j.get<std::string>() + "' has no " +
                          DemangledTypeName(typeid(T).name()));
      return;
    }
    out = c;
  }
  static nlohmann::json Write(const Ref<T>& r) {
    return r ? nlohmann::json(r->gameObject().Path()) : nlohmann::json();
  }
};

// Asset references by name.
template <typename T>
struct FieldCodec<std::shared_ptr<const T>> {
  // The const in the pointer type marks catalogue assets. Pointers to runtime objects, such as a
  // material in use, do not match this codec and need their own.
  static std::string Name() { return std::string("the name of a ") + AssetCatalogue::KindName<T>(); }
  static void Read(const nlohmann::json& j, std::shared_ptr<const T>& out, LoadContext& ctx, const std::string& path) {
    if (j.is_null()) {
      out = nullptr;
      return;
    }
    if (!j.is_string()) {
      ctx.Error(path, "expected " + Name() + ", found " + JsonTypeName(j));
      return;
    }
    auto name = j.get<std::string>();
    // Without a catalogue each name counts as dangling. The result is assigned before the check,
    // so an unknown name clears the field, whereas a value of the wrong JSON type leaves it alone.
    out = ctx.assets() ? ctx.assets()->Find<T>(name) : nullptr;
    if (!out)
      ctx.Error(path, std::string("dangling reference: no ") + AssetCatalogue::KindName<T>() + " named '" + name +
                          "' in the asset catalogue");
  }
  static nlohmann::json Write(const std::shared_ptr<const T>& a) { return a ? nlohmann::json(a->name) : nlohmann::json(); }
};

// The array keeps its length even when elements are wrong: each bad one is reported under its
// index, as in "points/2", and the rest are still read. T must be a type whose elements can be
// bound by reference, which rules out std::vector<bool>.
template <typename T>
struct FieldCodec<std::vector<T>> {
  static std::string Name() { return std::string("an array of ") + FieldCodec<T>::Name(); }
  static void Read(const nlohmann::json& j, std::vector<T>& out, LoadContext& ctx, const std::string& path) {
    if (!j.is_array()) {
      ctx.Error(path, "expected " + Name() + ", found " + JsonTypeName(j));
      return;
    }
    // Clearing before resizing gives fresh elements instead of reusing old ones. Reading [1, "x"]
    // over the integers 7, 8 leaves 1, 0 and not 1, 8.
    out.clear();
    out.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) FieldCodec<T>::Read(j[i], out[i], ctx, path + "/" + std::to_string(i));
  }
  static nlohmann::json Write(const std::vector<T>& v) {
    nlohmann::json a = nlohmann::json::array();
    for (auto& x : v) a.push_back(FieldCodec<T>::Write(x));
    return a;
  }
};

template <typename T>
struct FieldCodec<std::map<std::string, T>> {
  static std::string Name() { return std::string("an object of named ") + FieldCodec<T>::Name(); }
  static void Read(const nlohmann::json& j, std::map<std::string, T>& out, LoadContext& ctx, const std::string& path) {
    if (!j.is_object()) {
      ctx.Error(path, "expected " + Name() + ", found " + JsonTypeName(j));
      return;
    }
    out.clear();
    // The entry is created before its value is read, so a value that fails still leaves its key in
    // the map with a default.
    for (auto& [key, value] : j.items()) FieldCodec<T>::Read(value, out[key], ctx, path + "/" + key);
  }
  static nlohmann::json Write(const std::map<std::string, T>& m) {
    nlohmann::json o = nlohmann::json::object();
    for (auto& [k, v] : m) o[k] = FieldCodec<T>::Write(v);
    return o;
  }
};

template <typename E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E> && !std::is_same_v<E, Ease>>> {
  // Lists the accepted spellings for the error text. For a table holding Standard and Password
  // this gives: one of "Standard" "Password".
  static std::string Name() {
    std::string s = "one of";
    for (auto& [v, n] : EnumNames<E>::Get()) s += std::string(" \"") + n + "\"";
    return s;
  }
  static void Read(const nlohmann::json& j, E& out, LoadContext& ctx, const std::string& path) {
    // The comparison is exact, including case. JSON that is not a string goes straight to the
    // error, so an enum cannot be given by its number.
    if (j.is_string())
      for (auto& [v, n] : EnumNames<E>::Get())
        if (j.get<std::string>() == n) {
          out = v;
          return;
        }
    ctx.Error(path, "expected " + Name() + ", found " + j.dump());
  }
  static nlohmann::json Write(const E& e) {
    // A value without a table entry is written as its number, which Read does not accept. An enum
    // value that has to survive writing and reading needs a name in the table.
    for (auto& [v, n] : EnumNames<E>::Get())
      if (v == e) return n;
    return static_cast<int>(e);
  }
};

template <>
struct FieldCodec<InvocationList> {
  static const char* Name() { return "a list of calls"; }
  static void Read(const nlohmann::json& j, InvocationList& out, LoadContext& ctx, const std::string& path);
  static nlohmann::json Write(const InvocationList& l);
};

}  // namespace bookar
