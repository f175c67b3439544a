#pragma once
// The speakers behind the audio manager: each frame, the sounds the manager
// is playing are mixed (Mixer) and queued to the audio device (SDL), a few
// frames ahead. All on the main thread; the device reads its queue itself.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backends/window/audio_mixer.h"
#include "platform/assets.h"
#include "platform/services/audio.h"
#include "platform/task_result.h"

namespace bookar::window {

class AudioOutput {
 public:
  // Fails with the reason when there is no audio device.
  static TaskResult<std::unique_ptr<AudioOutput>> Open();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Follows what `manager` plays; the clips are read from the events' files
  // (once each; a file that cannot be read is logged once and stays silent).
  void Update(const HeadlessAudioManager& manager,
              const std::map<std::string, std::shared_ptr<const AudioEventAsset>>& events);
  // A paused app is silent; its sounds go on where they were on resume.
  void SetPaused(bool paused);

 private:
  AudioOutput() = default;
  std::uint32_t device_ = 0;
  int rate_ = 48000;
  std::unique_ptr<Mixer> mixer_;
  std::map<std::string, std::shared_ptr<const Pcm>> clips_;  // null: cannot be read
  // The sounds mixed now, kept alive so that no new sound can reuse the
  // address that identifies a voice.
  std::vector<std::shared_ptr<ISound>> held_;
  std::vector<float> buffer_;
  bool paused_ = false;
};

}  // namespace bookar::window
