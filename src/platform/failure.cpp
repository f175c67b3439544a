/*
 * Composes the single error line for a recovered failure and logs it, naming the subject by its
 * runtime type.
 */
#include "platform/failure.h"

#include <exception>
#include <typeinfo>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene_object.h"

namespace bookar {

void ReportFailure(const Object* where, std::string_view what, std::string_view error,
                   std::string_view consequence) {
  std::string subject(what);
  // A null `where` makes both casts yield null, leaving `what` as the whole subject.
  if (auto* c = dynamic_cast<const Component*>(where))
    subject = Cat(what, " of ", DemangledTypeName(typeid(*c).name()), " on '", c->ObjectName(), "'");
  else if (auto* o = dynamic_cast<const SceneObject*>(where))
    subject = Cat(what, " on '", o->name(), "'");
  Log::Error(Cat(subject, " failed: ", error, "; ", consequence));
}

std::string CurrentExceptionText() {
  try {
    // Rethrowing recovers the exception's type; with none being handled, this ends the program.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace bookar
