#pragma once
// The one way the engine reports a failure that it recovers from (see
// docs/frame-loop.md, "When something fails"): an error line that names what
// failed, on which component and object, why, and what the engine did about
// it. The frame loop always goes on.
//
//   "OnUpdate of GazeRaycast on 'ARCamera' failed: <what()>; the component is disabled"
#include <string>
#include <string_view>

namespace bookar {

class Object;

// `where` is the component or object it happened on (may be null or destroyed).
void ReportFailure(const Object* where, std::string_view what, std::string_view error,
                   std::string_view consequence);
// The text of the exception being handled (call inside a catch block).
std::string CurrentExceptionText();
// "bookar::Foo" -> "Foo".
std::string DemangledTypeName(const char* mangled);

}  // namespace bookar
