#pragma once
// One formatting rule for every text the system writes: numbers in their
// shortest round-trip form (0.5, 2, 23.5), booleans as True or False.
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace bookar {

std::string FormatNumber(double value);
std::string FormatNumber(float value);

inline std::string ToText(bool v) { return v ? "True" : "False"; }
inline std::string ToText(std::string_view v) { return std::string(v); }
inline std::string ToText(const std::string& v) { return v; }
inline std::string ToText(const char* v) { return v ? std::string(v) : std::string(); }
inline std::string ToText(char v) { return std::string(1, v); }
inline std::string ToText(double v) { return FormatNumber(v); }
inline std::string ToText(float v) { return FormatNumber(v); }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string ToText(T v) {
  return std::to_string(v);
}

// Cat("trackable = ", name, " at ", 0.5) -> "trackable = page1 at 0.5"
template <typename... Args>
std::string Cat(const Args&... args) {
  std::string out;
  ((out += ToText(args)), ...);
  return out;
}

}  // namespace bookar
