#pragma once
// The state of a run, for `bookar run --dump` and `--dump-at`: every
// object's active flags, world pose and each component's key state, the
// sounds the audio manager is playing, the class-wide flags and the device
// as the script set it up.
#include <nlohmann/json.hpp>

namespace bookar {

class Engine;

// Texts go in as stored; serialise with error_handler_t::replace, since a
// text written by another client need not be UTF-8. A password field's text
// is never in it.
nlohmann::json DumpState(Engine& engine);

}  // namespace bookar
