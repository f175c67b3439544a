/*
 * Implements the component registry's lookups and the field codecs that need them, and turns
 * authored calls into invocations. A list of calls is read entry by entry: BindCall checks the
 * JSON, resolves the target through the LoadContext, finds type and operation, reads the argument,
 * then hands over to the second BindCall, which builds the closure. Problems go to the LoadContext
 * as errors with a JSON path, and reading goes on where it can. Types must be registered before
 * content that names them is read, because lookups see just what is registered at that moment.
 */
#include "platform/content/registry.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace bookar {

// A whole-file error (cannot open, not JSON at all) has no place inside the
// file to name.
std::string LoadError::ToString() const {
  // With file "a.json", path "/objects/0" and reason "bad", the text is "a.json: /objects/0: bad";
  // without a path it is "a.json: bad".
  return path.empty() ? file + ": " + reason : file + ": " + path + ": " + reason;
}

// Keeps what follows the last "::", so "bookar::Transform" becomes "Transform". If demangling
// fails, the mangled name is used instead. The demangler allocates its result with malloc, hence
// the free, which accepts null as well.
std::string DemangledTypeName(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = (status == 0 && d) ? d : mangled;
  std::free(d);
  auto colon = s.rfind("::");
  return colon == std::string::npos ? s : s.substr(colon + 2);
}

// The names carry their article because callers put them straight after "found ". Signed and
// unsigned integers are separate types in the JSON library but read the same to an author.
std::string JsonTypeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::number_float: return "a number";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a value";
  }
}

namespace detail {
// Accepts an array of minCount to maxCount numbers. Slots beyond the array's length keep what they
// held, so with a range of 3 to 4 an array of three leaves out[3] at the caller's default. Values
// are stored as they are checked: when the third is refused, the first two are already in `out`.
bool ReadNumbers(const nlohmann::json& j, float* out, std::size_t minCount, std::size_t maxCount,
                 LoadContext& ctx, const std::string& path, const char* what) {
  if (!j.is_array() || j.size() < minCount || j.size() > maxCount) {
    ctx.Error(path, std::string("expected ") + what + ", found " + j.dump());
    return false;
  }
  for (std::size_t i = 0; i < j.size(); ++i) {
    if (!JsonFloatFits(j[i])) {
      ctx.Error(path, std::string("expected ") + what + ", found " + j.dump());
      return false;
    }
    out[i] = j[i].get<float>();
  }
  return true;
}
}  // namespace detail

void FieldCodec<Ease>::Read(const nlohmann::json& j, Ease& out, LoadContext& ctx, const std::string& path) {
  if (!j.is_string() || !ParseEase(j.get<std::string>(), out))
    ctx.Error(path, "expected an easing name such as \"linear\" or \"easeOutBack\", found " + j.dump());
}

// Finds the name by parsing each candidate and comparing the result, so the parser alone decides
// which name means which value. An easing missing from this list is written as "linear"; a name
// added to the parser has to be added here too.
nlohmann::json FieldCodec<Ease>::Write(const Ease& e) {
  static const char* kNames[] = {"linear", "easeInQuad", "easeOutQuad", "easeInOutQuad", "easeInCubic",
      "easeOutCubic", "easeInOutCubic", "easeInQuart", "easeOutQuart", "easeInOutQuart", "easeInQuint",
      "easeOutQuint", "easeInOutQuint", "easeInSine", "easeOutSine", "easeInOutSine", "easeInExpo",
      "easeOutExpo", "easeInOutExpo", "easeInCirc", "easeOutCirc", "easeInOutCirc", "easeInBack",
      "easeOutBack", "easeInOutBack", "easeInElastic", "easeOutElastic", "easeInOutElastic", "easeInBounce",
      "easeOutBounce", "easeInOutBounce"};
  for (const char* n : kNames) {
    Ease parsed;
    if (ParseEase(n, parsed) && parsed == e) return n;
  }
  return "linear";
}

// Returns null without reporting anything, since the callers know the JSON path to put in the
// error. "./Page/Title" looks up "Page/Title" below `self`, while "Page/Title" is looked up from
// the scene.
SceneObject* LoadContext::ResolveObject(const std::string& path) const {
  if (!WellFormedObjectPath(path)) return nullptr;
  if (path == "." ) return self;
  if (path.rfind("./", 0) == 0) return self ? self->Find(path.substr(2)) : nullptr;
  return scene_ ? scene_->FindPath(path) : nullptr;
}

// Null is returned both for a JSON null and for a failure; `isNull` tells them apart, and only the
// failure adds an error.
SceneObject* ReadObjectPath(const nlohmann::json& j, LoadContext& ctx, const std::string& path, bool& isNull) {
  isNull = j.is_null();
  if (isNull) return nullptr;
  if (!j.is_string()) {
    ctx.Error(path, "expected an object path, found " + JsonTypeName(j));
    return nullptr;
  }
  auto p = j.get<std::string>();
  SceneObject* o = ctx.ResolveObject(p);
  if (!o) ctx.Error(path, "dangling reference: no object at '" + p + "'");
  return o;
}

void FieldCodec<InvocationList>::Read(const nlohmann::json& j, InvocationList& out, LoadContext& ctx,
                                      const std::string& path) {
  if (!j.is_array()) {
    ctx.Error(path, "expected a list of calls, found " + JsonTypeName(j));
    return;
  }
  // Cleared only after the list check, so a value of the wrong type leaves the earlier calls in
  // place. An entry that fails to bind reports its own error under its index and is left out; the
  // rest keep their order.
  out.calls.clear();
  for (std::size_t i = 0; i < j.size(); ++i) {
    Invocation inv;
    if (ComponentRegistry::Get().BindCall(j[i], ctx, path + "/" + std::to_string(i), inv))
      out.calls.push_back(std::move(inv));
  }
}

nlohmann::json FieldCodec<InvocationList>::Write(const InvocationList& l) {
  nlohmann::json a = nlohmann::json::array();
  // This is the readable text made by BindCall, not the object form that Read accepts.
  for (auto& c : l.calls) a.push_back(c.description);
  return a;
}

const char* ArgKindName(ArgKind k) {
  switch (k) {
    case ArgKind::None: return "no argument";
    case ArgKind::Bool: return "a boolean";
    case ArgKind::Int: return "an integer";
    case ArgKind::Float: return "a number";
    case ArgKind::String: return "a string";
    case ArgKind::Object: return "an object path";
  }
  return "?";
}

// ---- registry ----------------------------------------------------------------

ComponentRegistry& ComponentRegistry::Get() {
  // Created on first use, so registration may run from another file's static initialiser whatever
  // the order of initialisation.
  static ComponentRegistry registry;
  return registry;
}

const ComponentType* ComponentRegistry::Find(const std::string& name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : &it->second;
}

// Counts the bases above a type: 0 for one without a base, 2 for one whose base has a base itself.
int ComponentRegistry::Depth(const ComponentType& t) const {
  int d = 0;
  for (const ComponentType* p = t.base; p; p = p->base) ++d;  // bases are registered first: no cycle
  return d;
}

// Tries the exact class first, then earlier answers, and only then scans the registered types. The
// dynamic class is the key, so a component passed by its base reference is still told apart.
const ComponentType* ComponentRegistry::TypeOf(const Component& c) const {
  const std::type_index cls(typeid(c));
  if (auto it = byClass_.find(cls); it != byClass_.end()) return it->second;
  if (auto it = typeOfCache_.find(cls); it != typeOfCache_.end()) return it->second;
  // An unregistered subclass: its deepest registered base.
  const ComponentType* best = nullptr;
  // Starts below 0 so that a match without a base can win. `is` also accepts derived classes, so
  // several types may match; the greatest depth is the closest, and on a tie the first by name
  // stays.
  int bestDepth = -1;
  for (auto& [name, t] : types_) {
    if (!t.is || !t.is(c)) continue;
    int d = Depth(t);
    if (d > bestDepth) {
      best = &t;
      bestDepth = d;
    }
  }
  // A null answer is kept as well. Register empties this cache, because a new type may be a closer
  // match.
  typeOfCache_[cls] = best;
  return best;
}

// Searches from the type up through its bases, so a derived type's field hides one of the same
// name in a base.
const FieldDesc* ComponentRegistry::FindField(const ComponentType& t, const std::string& field) const {
  for (const ComponentType* p = &t; p; p = p->base)
    for (auto& f : p->fields)
      if (f.name == field) return &f;
  return nullptr;
}

const OperationDesc* ComponentRegistry::FindOperation(const ComponentType& t, const std::string& op) const {
  for (const ComponentType* p = &t; p; p = p->base)
    for (auto& o : p->operations)
      if (o.name == op) return &o;
  return nullptr;
}

std::vector<std::string> ComponentRegistry::FieldNames(const ComponentType& t) const {
  std::vector<std::string> out;
  for (const ComponentType* p = &t; p; p = p->base)
    for (auto& f : p->fields) out.push_back(f.name);
  return out;
}

namespace {
// A missing argument arrives as JSON null, so leaving the key out and writing null are the same:
// right for ArgKind::None, refused for the other kinds. `ctx` may be null; errors are then
// dropped, and an object argument fails because there is nothing to resolve its path against.
bool ReadArgument(const nlohmann::json& j, ArgKind kind, LoadContext* ctx, const std::string& path,
                  InvocationArgument& out) {
  auto fail = [&](const std::string& found) {
    if (ctx) ctx->Error(path, std::string("the operation takes ") + ArgKindName(kind) + ", found " + found);
    return false;
  };
  bool absent = j.is_null();
  switch (kind) {
    case ArgKind::None:
      if (!absent) return fail(j.dump());
      out = std::monostate{};
      return true;
    case ArgKind::Bool:
      if (!j.is_boolean()) return fail(absent ? "none" : j.dump());
      out = j.get<bool>();
      return true;
    case ArgKind::Int:
      // The JSON library's get<int>() converts without a range check, so the value is tested
      // before it is read.
      if (!JsonIntFits(j)) return fail(absent ? "none" : j.dump());
      out = j.get<int>();
      return true;
    case ArgKind::Float:
      if (!JsonFloatFits(j)) return fail(absent ? "none" : j.dump());
      out = j.get<float>();
      return true;
    case ArgKind::String:
      if (!j.is_string()) return fail(absent ? "none" : j.dump());
      out = j.get<std::string>();
      return true;
    case ArgKind::Object: {
      if (!j.is_string() || !ctx) return fail(absent ? "none" : j.dump());
      SceneObject* o = ctx->ResolveObject(j.get<std::string>());
      if (!o) {
        ctx->Error(path, "dangling reference: no object at '" + j.get<std::string>() + "'");
        return false;
      }
      out = o;
      return true;
    }
  }
  return false;
}

std::string ArgumentText(const InvocationArgument& a) {
  if (auto* b = std::get_if<bool>(&a)) return ToText(*b);
  if (auto* i = std::get_if<int>(&a)) return ToText(*i);
  if (auto* f = std::get_if<float>(&a)) return ToText(*f);
  if (auto* s = std::get_if<std::string>(&a)) return "\"" + *s + "\"";
  if (auto* o = std::get_if<SceneObject*>(&a)) return *o ? (*o)->Path() : "null";
  return "";
}
}  // namespace

// Stops at the first problem, so one bad call gives one error, placed at the key at fault where
// there is one.
bool ComponentRegistry::BindCall(const nlohmann::json& call, LoadContext& ctx, const std::string& path,
                                 Invocation& out) const {
  if (!call.is_object()) {
    ctx.Error(path, "expected a call {\"target\", \"component\", \"operation\", \"argument\"}, found " + JsonTypeName(call));
    return false;
  }
  // Unknown keys are refused so that a misspelt "argument" is reported under its own name.
  for (auto& [key, v] : call.items())
    if (key != "target" && key != "component" && key != "operation" && key != "argument") {
      ctx.Error(path + "/" + key, "unknown key '" + key + "' in a call");
      return false;
    }
  // Gives an empty string for a key that is absent or not a string, so the one test below covers
  // missing, mistyped and empty values.
  auto str = [&](const char* key) -> std::string {
    auto it = call.find(key);
    return (it != call.end() && it->is_string()) ? it->get<std::string>() : std::string();
  };
  std::string target = str("target"), component = str("component"), operation = str("operation");
  if (target.empty() || component.empty() || operation.empty()) {
    ctx.Error(path, "a call needs \"target\", \"component\" and \"operation\" strings");
    return false;
  }
  SceneObject* o = ctx.ResolveObject(target);
  if (!o) {
    ctx.Error(path + "/target", "dangling reference: no object at '" + target + "'");
    return false;
  }
  const ComponentType* type = Find(component);
  if (!type) {
    ctx.Error(path + "/component", "unknown component type '" + component + "'");
    return false;
  }
  const OperationDesc* op = FindOperation(*type, operation);
  if (!op) {
    ctx.Error(path + "/operation", "'" + component + "' has no bindable operation '" + operation + "'");
    return false;
  }
  InvocationArgument arg;
  auto argIt = call.find("argument");
  if (!ReadArgument(argIt == call.end() ? nlohmann::json() : *argIt, op->arg, &ctx, path + "/argument", arg))
    return false;
  return BindCall(*o, component, operation, arg, &ctx, path, out);
}

// Can be called without JSON, so it looks up type and operation itself. The argument must already
// hold the operation's kind: it is not checked here, and the invoker's std::get throws on another
// alternative.
bool ComponentRegistry::BindCall(SceneObject& target, const std::string& component, const std::string& operation,
                                 const InvocationArgument& argument, LoadContext* ctx, const std::string& path,
                                 Invocation& out) const {
  const ComponentType* type = Find(component);
  const OperationDesc* op = type ? FindOperation(*type, operation) : nullptr;
  if (!op) {
    if (ctx) ctx->Error(path, "'" + component + "' has no bindable operation '" + operation + "'");
    return false;
  }
  // The component must be on the target once the scene is built; it is looked
  // up at call time so that components added later are found too.
  bool present = false;
  for (auto& c : target.components())
    if (type->is(*c)) present = true;
  if (!present) {
    if (ctx) ctx->Error(path, "dangling reference: object '" + target.Path() + "' has no " + component);
    return false;
  }
  Ref<SceneObject> weak(&target);
  // The two functions are copied into the closure, which therefore does not depend on the
  // registry's entries after binding.
  auto is = type->is;
  auto invoke = op->invoke;
  // For example, a string argument "a" gives Book/Page1/Type.Show("a"), and no argument gives
  // empty brackets.
  out.description = target.Path() + "/" + component + "." + operation + "(" + ArgumentText(argument) + ")";
  std::string description = out.description;
  // An object argument is held weakly too; it reads as null once destroyed.
  Ref<SceneObject> objectArg;
  if (auto* a = std::get_if<SceneObject*>(&argument)) objectArg = *a;
  out.call = [weak, is, invoke, argument, objectArg, description] {
    SceneObject* o = weak.get();
    if (!o) return;  // its object is gone: nothing to call
    InvocationArgument arg = argument;
    // The copied variant still holds the raw pointer from binding time, which may be stale by now;
    // the weak handle's current value replaces it before the call.
    if (std::holds_alternative<SceneObject*>(arg)) arg = objectArg.get();
    for (auto& c : o->components())
      if (!c->IsDestroyed() && is(*c)) {
        // Only the first live match is called. Returning at once also means the loop does not go
        // on over a component list that the operation may have changed.
        invoke(*c, arg);
        return;
      }
    Log::Warning("Bound call " + description + " found no component to call.");
  };
  return true;
}

}  // namespace bookar
