// Linked into the ThreadSanitizer test programs, so a program run by hand
// behaves as under `make test`: the first race fails it.
//
// Suppressions are for races inside system libraries only, which are built
// without the sanitizer: their own synchronisation (atomics in uninstrumented
// code) is invisible to it, so it reports their internal hand-overs as races.
// A race that involves our code is fixed, never suppressed.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

extern "C" const char* __tsan_default_suppressions() {
  return
      // OpenCV's parallel loops run on TBB's threads, which hand memory to one
      // another through atomics the sanitizer cannot see; this ignores only
      // the library's own frees and copies, not our code running on them.
      "called_from_lib:libtbb.so.12\n"
      // OpenCV's image codecs start GDAL, which takes two of its own mutexes
      // in both orders while it registers its drivers.
      "deadlock:libgdal.so.32\n";
}
