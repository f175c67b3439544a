/*
 * Converts DocValue to text and JSON and compares values for queries. Two recursive writers walk a
 * value: one gives ordinary JSON and drops the type distinctions, the other wraps each value in an
 * array headed by a type tag. ToText uses the first for maps and arrays, EncodeTaggedJson the
 * second. DecodeTaggedJson parses text without exceptions and hands the tree to Untag, which
 * checks tag, payload and depth before it builds anything, so the tags in both directions must
 * stay in step.
 */
#include "platform/doc_value.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/format.h"

namespace bookar {

namespace {
using Json = nlohmann::json;

// Recurses through maps and arrays, and the result cannot be turned back into the same value: a
// NaN becomes a JSON string, just as a text field would.
Json Plain(const DocValue& v) {
  switch (v.GetType()) {
    case DocValue::Type::Null: return nullptr;
    case DocValue::Type::Bool: return *v.Bool();
    case DocValue::Type::Integer: return *v.Integer();
    case DocValue::Type::Double: {
      double d = *v.Double();
      if (!std::isfinite(d)) return FormatNumber(d);  // JSON has no NaN or infinity
      return d;
    }
    case DocValue::Type::String: return *v.String();
    case DocValue::Type::Map: {
      Json o = Json::object();
      for (const auto& [k, x] : *v.Map()) o[k] = Plain(x);
      return o;
    }
    case DocValue::Type::Array: {
      Json a = Json::array();
      for (const auto& x : *v.Array()) a.push_back(Plain(x));
      return a;
    }
  }
  return nullptr;
}

// Each level adds its own wrapper, so a map holding k = [5] becomes ["m",{"k":["a",[["i",5]]]}].
Json Tagged(const DocValue& v) {
  switch (v.GetType()) {
    case DocValue::Type::Null: return Json::array({"n"});
    case DocValue::Type::Bool: return Json::array({"b", *v.Bool()});
    case DocValue::Type::Integer: return Json::array({"i", *v.Integer()});
    case DocValue::Type::Double: {
      double d = *v.Double();
      // JSON numbers cannot express these values, so they travel as strings. Untag accepts exactly
      // these three spellings under the "d" tag.
      if (std::isnan(d)) return Json::array({"d", "nan"});
      if (std::isinf(d)) return Json::array({"d", d > 0 ? "inf" : "-inf"});
      return Json::array({"d", d});
    }
    case DocValue::Type::String: return Json::array({"s", *v.String()});
    case DocValue::Type::Map: {
      Json o = Json::object();
      for (const auto& [k, x] : *v.Map()) o[k] = Tagged(x);
      return Json::array({"m", std::move(o)});
    }
    case DocValue::Type::Array: {
      Json a = Json::array();
      for (const auto& x : *v.Array()) a.push_back(Tagged(x));
      return Json::array({"a", std::move(a)});
    }
  }
  return nullptr;
}

// Stored values may come from any client: a nesting this deep is refused
// before the recursion below can exhaust the stack.
constexpr int kMaxTaggedDepth = 100;

// Rebuilds a value depth first and returns the first failure unchanged through all levels. The
// where argument is the path from the root, built up by the callers one key or index at a time.
TaskResult<DocValue> Untag(const Json& j, const std::string& where, int depth = 0) {
  using R = TaskResult<DocValue>;
  // At the root the path is empty and the reason stands alone. Deeper down it is prefixed, as in
  // "/k/0: unknown type tag".
  auto fail = [&](const char* what) { return R::Failure(where.empty() ? std::string(what) : where + ": " + what); };
  DocValue out;
  // The order of these tests matters: j[0] may be read only once j is known to be a non-empty
  // array, and get_ref below needs a string.
  if (!j.is_array() || j.empty() || !j[0].is_string()) return fail("not a tagged value");
  const std::string& tag = j[0].get_ref<const std::string&>();
  // Null is settled before the size check below because it is the one tag that stands without a
  // payload.
  if (tag == "n") {
    if (j.size() != 1) return fail("null carries a payload");
    return R::Success(DocValue());
  }
  if (j.size() != 2) return fail("a tagged value needs exactly one payload");
  const Json& p = j[1];
  if (tag == "b") {
    if (!p.is_boolean()) return fail("bool payload is not a boolean");
    out = DocValue(p.get<bool>());
  } else if (tag == "i") {
    // The JSON library counts unsigned numbers as integers too.
    if (p.is_number_unsigned()) {
      // 9223372036854775807 still fits, while 9223372036854775808 is refused here instead of
      // turning negative in the cast. Negative numbers take the signed branch below.
      if (p.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return fail("integer payload is out of the 64-bit range");
      out = DocValue(static_cast<std::int64_t>(p.get<std::uint64_t>()));
    } else if (p.is_number_integer()) {
      out = DocValue(p.get<std::int64_t>());
    } else {
      return fail("integer payload is not a 64-bit integer");
    }
  } else if (tag == "d") {
    // Any JSON number will do, so ["d",5] decodes to the double 5.0 and not to an integer.
    if (p.is_number()) {
      out = DocValue(p.get<double>());
    } else if (p == "nan") {
      out = DocValue(std::numeric_limits<double>::quiet_NaN());
    } else if (p == "inf") {
      out = DocValue(std::numeric_limits<double>::infinity());
    } else if (p == "-inf") {
      out = DocValue(-std::numeric_limits<double>::infinity());
    } else {
      return fail("double payload is not a number");
    }
  } else if (tag == "s") {
    if (!p.is_string()) return fail("string payload is not a string");
    out = DocValue(p.get<std::string>());
  } else if ((tag == "m" || tag == "a") && depth >= kMaxTaggedDepth) {
    // The outermost value has depth 0, so containers at depths 0 to 99 pass and the 101st nested
    // one fails. A scalar at depth 100 is still accepted.
    return fail("maps and arrays are nested more than 100 deep");
  } else if (tag == "m") {
    if (!p.is_object()) return fail("map payload is not an object");
    DocMap m;
    for (auto it = p.begin(); it != p.end(); ++it) {
      R x = Untag(it.value(), where + "/" + it.key(), depth + 1);
      if (!x) return x;
      m.emplace(it.key(), std::move(x).Value());
    }
    out = DocValue(std::move(m));
  } else if (tag == "a") {
    if (!p.is_array()) return fail("array payload is not an array");
    DocArray a;
    a.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      R x = Untag(p[i], where + "/" + std::to_string(i), depth + 1);
      if (!x) return x;
      a.push_back(std::move(x).Value());
    }
    out = DocValue(std::move(a));
  } else {
    return fail("unknown type tag");
  }
  return R::Success(std::move(out));
}
}  // namespace

const char* DocTypeName(DocValue::Type type) {
  switch (type) {
    case DocValue::Type::Null: return "null";
    case DocValue::Type::Bool: return "bool";
    case DocValue::Type::Integer: return "integer";
    case DocValue::Type::Double: return "double";
    case DocValue::Type::String: return "string";
    case DocValue::Type::Map: return "map";
    case DocValue::Type::Array: return "array";
  }
  return "?";
}

std::string ToText(const DocValue& value) {
  switch (value.GetType()) {
    case DocValue::Type::Null: return {};
    case DocValue::Type::Bool: return ToText(*value.Bool());
    case DocValue::Type::Integer: return std::to_string(*value.Integer());
    case DocValue::Type::Double: return FormatNumber(*value.Double());
    case DocValue::Type::String: return *value.String();
    case DocValue::Type::Map:
    case DocValue::Type::Array:
      // Compact output with non-ASCII text left unescaped. Bytes that are not valid UTF-8 are
      // replaced, so showing a value does not throw over them, unlike EncodeTaggedJson.
      return Plain(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return {};
}

// The looser number rule applies only at the top level. Inside maps and arrays the exact
// operator== decides, so [5] and [5.0] differ. NaN equals nothing, itself included.
bool QueryEquals(const DocValue& a, const DocValue& b) {
  if (a.IsNumber() && b.IsNumber()) {
    if (a.IsInteger() && b.IsInteger()) return *a.Integer() == *b.Integer();
    if (a.IsDouble() && b.IsDouble()) return *a.Double() == *b.Double();
    // Mixed: equal only when the double is exactly that integer.
    std::int64_t i = a.IsInteger() ? *a.Integer() : *b.Integer();
    // The comparison is made in integers because a double cannot hold every 64-bit value:
    // 9007199254740993 would round to 9007199254740992.0 and match it wrongly.
    double d = a.IsDouble() ? *a.Double() : *b.Double();
    // The bounds are -2^63 inclusive and 2^63 exclusive. They must be tested before the cast,
    // which is undefined outside them, and the negated form also turns NaN away.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    return std::trunc(d) == d && static_cast<std::int64_t>(d) == i;
  }
  return a == b;
}

std::string EncodeTaggedJson(const DocValue& value) { return Tagged(value).dump(); }

TaskResult<DocValue> DecodeTaggedJson(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which the next line turns into a
  // failure.
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return TaskResult<DocValue>::Failure("not valid JSON");
  return Untag(j, "");
}

}  // namespace bookar
