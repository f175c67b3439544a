#pragma once
// Mixes the sounds the audio manager is playing into a stereo buffer. Plain
// code with no device: the view's output feeds it, tests read its buffer.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/task_result.h"

namespace bookar::window {

// A decoded clip: interleaved stereo floats.
struct Pcm {
  int rate = 48000;
  std::vector<float> samples;
  std::size_t frames() const { return samples.size() / 2; }
};

// Reads a sound file (anything libsndfile reads) into stereo; mono is
// copied to both sides, more channels keep their first two.
TaskResult<Pcm> DecodeSound(const std::string& file);

class Mixer {
 public:
  explicit Mixer(int outputRate) : rate_(outputRate) {}

  // What plays now, one entry per sound: a voice is started at the clip's
  // beginning the first time its id is given, follows the volume and pitch
  // given since, and stops once its id is missing from a Sync.
  struct Voice {
    const void* id = nullptr;
    std::shared_ptr<const Pcm> pcm;
    float volume = 1, pitch = 1;
    bool loop = false;
  };
  void Sync(const std::vector<Voice>& voices);
  // Adds `frames` stereo frames of every voice to `out` (2 x frames floats,
  // which it first clears), each at its pitch, clamped to -1..1.
  void Mix(float* out, std::size_t frames);
  std::size_t voiceCount() const { return voices_.size(); }

 private:
  struct Playing {
    Voice voice;
    double position = 0;  // in the clip's frames
  };
  int rate_;
  std::map<const void*, Playing> voices_;
};

}  // namespace bookar::window
