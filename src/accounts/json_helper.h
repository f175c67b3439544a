#pragma once
// Arrays as JSON wrapped in an object with one property: {"Items":[...]} or
// {"Anchors":[...]}. T converts through the JSON library's to_json/from_json.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace bookar {

namespace detail {
template <typename T>
std::string WrapArray(const char* key, const std::vector<T>& array, bool prettyPrint) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j[key] = array;
  return j.dump(prettyPrint ? 4 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}
// Empty, with the reason in `error`, when the text is not such an object.
template <typename T>
std::vector<T> UnwrapArray(const char* key, std::string_view json, std::string* error) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::vector<T>{};
  };
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return fail(std::string("no array \"") + key + "\"");
  try {
    return it->template get<std::vector<T>>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
}  // namespace detail

class JsonHelper {
 public:
  template <typename T>
  static std::vector<T> FromJson(std::string_view json, std::string* error = nullptr) {
    return detail::UnwrapArray<T>("Items", json, error);
  }
  template <typename T>
  static std::string ToJson(const std::vector<T>& array, bool prettyPrint = false) {
    return detail::WrapArray("Items", array, prettyPrint);
  }
};

class JsonHelperForAnchor {
 public:
  template <typename T>
  static std::vector<T> FromJson(std::string_view json, std::string* error = nullptr) {
    return detail::UnwrapArray<T>("Anchors", json, error);
  }
  template <typename T>
  static std::string ToJson(const std::vector<T>& array, bool prettyPrint = false) {
    return detail::WrapArray("Anchors", array, prettyPrint);
  }
};

}  // namespace bookar
