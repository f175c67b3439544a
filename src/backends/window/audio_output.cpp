/*
 * Opens the default playback device through SDL and keeps a short queue of mixed sound ahead of
 * it. Each Update turns the manager's playing sounds into voices, decoding a clip when its event
 * is first heard and caching it under the event's name. It then syncs the mixer and queues just
 * the frames that are lacking. While paused, the device stands still and Update stops after the
 * sync.
 */
#include "backends/window/audio_output.h"

#include <SDL.h>

#include "platform/log.h"

namespace bookar::window {

namespace {
constexpr double kAheadSeconds = 0.08;  // queued ahead: a few frames, so a slow frame does not click
}

TaskResult<std::unique_ptr<AudioOutput>> AudioOutput::Open() {
  using R = TaskResult<std::unique_ptr<AudioOutput>>;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return R::Failure(SDL_GetError());
  // Asked first, so a machine with no sound card is told in one line (opening
  // the default device there makes the sound library print its own errors).
  if (SDL_GetNumAudioDevices(0) <= 0) {
    // Built before the quit, because SDL has no current driver to name once audio is shut down.
    std::string why = std::string("none found by SDL's ") + SDL_GetCurrentAudioDriver() + " driver";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return R::Failure(std::move(why));
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return R::Failure(std::move(why));
  }
  std::unique_ptr<AudioOutput> out(new AudioOutput);
  out->device_ = device;
  // The flag above lets the device keep its own rate, so the mixer is built for the rate obtained,
  // not the one asked for. Format and channels were not allowed to change: stereo float holds
  // throughout.
  out->rate_ = have.freq > 0 ? have.freq : want.freq;
  out->mixer_ = std::make_unique<Mixer>(out->rate_);
  // SDL opens a device paused; without this the queue would never drain.
  SDL_PauseAudioDevice(device, 0);
  return R::Success(std::move(out));
}

AudioOutput::~AudioOutput() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::SetPaused(bool paused) {
  paused_ = paused;
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::Update(const HeadlessAudioManager& manager,
                         const std::map<std::string, std::shared_ptr<const AudioEventAsset>>& events) {
  held_ = manager.PlayingSounds();
  std::vector<Mixer::Voice> voices;
  for (const auto& sound : held_) {
    auto it = clips_.find(sound->event());
    if (it == clips_.end()) {
      std::shared_ptr<Pcm> pcm;
      auto ev = events.find(sound->event());
      if (ev != events.end() && ev->second) {
        TaskResult<Pcm> decoded = DecodeSound(ev->second->file);
        if (decoded) pcm = std::make_shared<Pcm>(std::move(decoded).Value());
        else Log::Warning("View: the sound \"" + sound->event() + "\" is not heard: " + decoded.ErrorText());
      }
      // A null clip is cached too, so a file that failed is not decoded and logged again on every
      // frame.
      it = clips_.emplace(sound->event(), std::move(pcm)).first;
    }
    if (!it->second) continue;
    auto ev = events.find(sound->event());
    bool loop = ev != events.end() && ev->second && ev->second->loop;
    voices.push_back({sound.get(), it->second, sound->volume(), sound->pitch(), loop});
  }
  mixer_->Sync(voices);
  if (paused_) return;
  // A frame is two floats. At 48000 Hz the target is 3840 frames; with 3000 still queued, 840
  // frames (1680 floats) are mixed.
  std::size_t queued = SDL_GetQueuedAudioSize(device_) / (2 * sizeof(float));
  std::size_t ahead = static_cast<std::size_t>(kAheadSeconds * rate_);
  if (queued >= ahead) return;
  std::size_t frames = ahead - queued;
  buffer_.resize(frames * 2);
  mixer_->Mix(buffer_.data(), frames);
  SDL_QueueAudio(device_, buffer_.data(), static_cast<std::uint32_t>(buffer_.size() * sizeof(float)));
}

}  // namespace bookar::window
