/*
 * Turns floating-point values into text, with fixed words for the non-finite ones.
 */
#include "platform/format.h"

#include <cmath>

namespace bookar {

namespace {
// A template so that each type keeps its own precision: 0.1f gives 0.1, not 0.10000000149011612.
template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also folds -0
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}
}  // namespace

std::string FormatNumber(double value) { return Shortest(value); }
std::string FormatNumber(float value) { return Shortest(value); }

}  // namespace bookar
