#pragma once
// The media decoder on real libraries (libsndfile, OpenCV). The runner
// installs it as the engine's IMediaDecoder and feeds the asset catalogue
// through MakeMediaProbe.
#include <memory>

#include "platform/services/media.h"

namespace bookar {

std::shared_ptr<IMediaDecoder> MakeMediaDecoder();

}  // namespace bookar
