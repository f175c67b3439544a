#pragma once
// The installed service of the current engine, or null when none is
// installed ("if the audio manager exists"):  Service<IAudioManager>()
#include "platform/engine.h"
#include "platform/services.h"

namespace bookar {

template <typename I>
I* Service() {
  Engine* e = Engine::Current();
  return e ? e->services().Get<I>() : nullptr;
}

}  // namespace bookar
