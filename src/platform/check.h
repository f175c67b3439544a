#pragma once
// Checks of what callers must never do (a dead handle followed, the engine
// asked for outside its lifetime). They stay on in every build: going on
// would follow a null or freed pointer.
#include <cstdio>
#include <cstdlib>

#define BOOKAR_CHECK(cond, message)                                                      \
  do {                                                                                   \
    if (!(cond)) [[unlikely]] ::bookar::detail::CheckFailed(__FILE__, __LINE__, message); \
  } while (false)

namespace bookar::detail {
[[noreturn]] inline void CheckFailed(const char* file, int line, const char* message) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, message);
  std::fflush(stderr);
  std::abort();
}
}  // namespace bookar::detail
