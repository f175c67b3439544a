/*
 * Reads focus from the current engine, or true without one, and joins URI parts as given, without
 * escaping.
 */
#include "platform/services/device.h"

namespace bookar {

bool IApplication::isFocused() const {
  Engine* e = Engine::Current();
  return e ? e->focused() : true;
}

std::string AndroidUriFromParts(const std::string& scheme, const std::string& ssp, const std::string& fragment) {
  std::string uri = scheme + ":" + ssp;
  if (!fragment.empty()) uri += "#" + fragment;
  return uri;
}

}  // namespace bookar
