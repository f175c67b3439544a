#pragma once
// A document field's value. The type survives a round trip through the store:
// an integer written comes back as a 64-bit integer, never as a double.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/task_result.h"

namespace bookar {

class DocValue;
// Sorted by field name, so a document's fields always come out in one order.
using DocMap = std::map<std::string, DocValue, std::less<>>;
using DocArray = std::vector<DocValue>;

class DocValue {
 public:
  enum class Type { Null, Bool, Integer, Double, String, Map, Array };

  DocValue() = default;
  DocValue(std::nullptr_t) {}
  DocValue(bool v) : v_(v) {}
  // Integers are kept as signed 64-bit values.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  DocValue(T v) : v_(static_cast<std::int64_t>(v)) {}
  DocValue(double v) : v_(v) {}
  DocValue(const char* v) : v_(std::string(v ? v : "")) {}
  DocValue(std::string_view v) : v_(std::string(v)) {}
  DocValue(std::string v) : v_(std::move(v)) {}
  DocValue(DocMap v) : v_(std::move(v)) {}
  DocValue(DocArray v) : v_(std::move(v)) {}

  Type GetType() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return GetType() == Type::Null; }
  bool IsBool() const { return GetType() == Type::Bool; }
  bool IsInteger() const { return GetType() == Type::Integer; }
  bool IsDouble() const { return GetType() == Type::Double; }
  bool IsNumber() const { return IsInteger() || IsDouble(); }
  bool IsString() const { return GetType() == Type::String; }
  bool IsMap() const { return GetType() == Type::Map; }
  bool IsArray() const { return GetType() == Type::Array; }

  // Null when the value has another type.
  const bool* Bool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* Integer() const { return std::get_if<std::int64_t>(&v_); }
  const double* Double() const { return std::get_if<double>(&v_); }
  const std::string* String() const { return std::get_if<std::string>(&v_); }
  const DocMap* Map() const { return std::get_if<DocMap>(&v_); }
  const DocArray* Array() const { return std::get_if<DocArray>(&v_); }

  // Exact: same type and same value (5 and 5.0 differ).
  friend bool operator==(const DocValue& a, const DocValue& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, DocMap, DocArray> v_;
};

const char* DocTypeName(DocValue::Type type);

// The text form callers show or parse: strings as they are, integers in
// decimal, doubles in shortest round-trip form, booleans True or False, null
// as an empty text, maps and arrays as compact JSON.
std::string ToText(const DocValue& value);

// Equality as queries use it: numbers compare by value whatever their type
// (an integer 5 matches a double 5.0); everything else compares exactly.
bool QueryEquals(const DocValue& a, const DocValue& b);

// Lossless JSON form with a type tag on every value, e.g. ["i",5], ["d",0.5],
// ["s","text"], ["m",{"k":["b",true]}]. What the store keeps for nested values.
// Throws std::exception when a string inside is not valid UTF-8.
std::string EncodeTaggedJson(const DocValue& value);
// Fails, with the reason, when the text is not such a form or nests maps and
// arrays more than 100 deep.
TaskResult<DocValue> DecodeTaggedJson(std::string_view text);

}  // namespace bookar
