/*
 * Decodes sound files to stereo floats and mixes the playing ones into an output buffer. Sync sets
 * which voices exist and how they sound, while Mix moves each voice's position forward, so
 * playback carries on from one buffer to the next. Positions count clip frames, fractions
 * included, which lets one step per output frame cover both pitch and sample rate conversion.
 */
#include "backends/window/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <sndfile.h>

namespace bookar::window {

TaskResult<Pcm> DecodeSound(const std::string& file) {
  using R = TaskResult<Pcm>;
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return R::Failure(std::string("cannot read the sound file \"") + file + "\": " + sf_strerror(nullptr));
  // A day of sound at most: a corrupt header never asks for all memory.
  constexpr sf_count_t kMaxFrames = sf_count_t{48000} * 60 * 60 * 24;
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0 || info.frames > kMaxFrames) {
    sf_close(f);
    return R::Failure(std::string("the sound file \"") + file + "\" has an unusable format");
  }
  std::vector<float> raw(static_cast<std::size_t>(info.frames) * info.channels);
  sf_count_t got = sf_readf_float(f, raw.data(), info.frames);
  sf_close(f);
  Pcm out;
  out.rate = info.samplerate;
  // Sized by the frames really read, which may be fewer than the header promised; a failed read
  // gives an empty clip, which Mix skips.
  out.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * 2);
  for (sf_count_t i = 0; i < got; ++i) {
    const float* s = &raw[static_cast<std::size_t>(i) * info.channels];
    out.samples[i * 2] = s[0];
    out.samples[i * 2 + 1] = info.channels > 1 ? s[1] : s[0];
  }
  return R::Success(std::move(out));
}

void Mixer::Sync(const std::vector<Voice>& voices) {
  std::set<const void*> live;
  for (const Voice& v : voices) {
    // A voice without id or clip is not marked live, so an entry it had is erased below.
    if (!v.id || !v.pcm) continue;
    live.insert(v.id);
    auto [it, fresh] = voices_.try_emplace(v.id);
    if (fresh) it->second.position = 0;
    // Replaces the settings but keeps the position, so a volume change doesn't restart the sound.
    it->second.voice = v;
  }
  std::erase_if(voices_, [&](auto& kv) { return !live.count(kv.first); });
}

void Mixer::Mix(float* out, std::size_t frames) {
  std::fill(out, out + frames * 2, 0.0f);
  for (auto& [id, p] : voices_) {
    const Pcm& pcm = *p.voice.pcm;
    std::size_t n = pcm.frames();
    if (n == 0) continue;
    // A 44100 Hz clip at pitch 1 into 48000 Hz output advances 0.91875 clip frames per output
    // frame. Negative pitch counts as 0 and holds the position.
    double step = std::max(0.0f, p.voice.pitch) * static_cast<double>(pcm.rate) / rate_;
    float gain = std::max(0.0f, p.voice.volume);
    for (std::size_t i = 0; i < frames; ++i) {
      // A finished clip that doesn't loop adds nothing more, yet stays in the map until a Sync
      // omits it.
      if (p.position >= static_cast<double>(n)) {
        if (!p.voice.loop) break;
        p.position = std::fmod(p.position, static_cast<double>(n));
      }
      // Linear between neighbouring frames; the last one blends into the
      // first when the clip loops, else into silence.
      std::size_t a = static_cast<std::size_t>(p.position);
      double t = p.position - static_cast<double>(a);
      std::size_t b = a + 1;
      bool past = b >= n;
      if (past) b = 0;
      float wb = past && !p.voice.loop ? 0.0f : static_cast<float>(t);
      float wa = static_cast<float>(1 - t);
      out[i * 2] += gain * (pcm.samples[a * 2] * wa + pcm.samples[b * 2] * wb);
      out[i * 2 + 1] += gain * (pcm.samples[a * 2 + 1] * wa + pcm.samples[b * 2 + 1] * wb);
      p.position += step;
    }
  }
  // Clamped after all voices are summed, so loud ones can still cancel each other out.
  for (std::size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace bookar::window
