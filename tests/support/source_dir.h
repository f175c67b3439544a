#pragma once
// The source tree the tests read their fixtures from. ctest passes it in
// BOOKAR_SOURCE_DIR; a test program started by hand needs it set as well.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace bookar::testing {

inline std::filesystem::path SourceDir() {
  const char* dir = std::getenv("BOOKAR_SOURCE_DIR");
  if (!dir || !*dir) {
    std::fprintf(stderr, "BOOKAR_SOURCE_DIR is not set: run the tests through ctest, or set it to the source tree\n");
    std::exit(2);
  }
  return dir;
}

}  // namespace bookar::testing
