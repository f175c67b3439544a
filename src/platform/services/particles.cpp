/*
 * Models a particle system as a playback clock and a few flags, and works out its particles from
 * them when asked. Play and Stop move the clock and flags; Stop also records when and where play
 * ended, because stopping resets the clock and both IsAlive and GetParticles still have to age
 * what was already emitted. GetParticles rebuilds each particle from its index and a seed taken
 * from the object's name.
 */
#include "platform/services/particles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace bookar {

template <typename F>
void ParticleSystem::Each(bool withChildren, F&& f) {
  if (!withChildren) {
    f(*this);
    return;
  }
  for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(true)) f(*p);
}

void ParticleSystem::Play(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    if (p.playing_) return;
    double now = GameTime();
    // The clock takes its rate here, before it resumes, so the time that passed while stopped adds
    // nothing to the position.
    p.clock_.SetRate(now, p.main.simulationSpeed);
    p.clock_.Resume(now);  // continues from its time: 0 after a clear or a new start
    p.playing_ = true;
    p.hasParticles_ = true;
  });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
  Each(withChildren, [behavior](ParticleSystem& p) {
    // A second stop keeps the first stop's time and position. The position has to be read before
    // the clock stops, which sets it back to 0.
    if (p.playing_) {
      p.playing_ = false;
      p.stopTime_ = GameTime();
      p.stopPosition_ = p.clock_.Position(p.stopTime_);
      p.clock_.Stop();
    }
    if (behavior == ParticleStopBehavior::StopEmittingAndClear) p.hasParticles_ = false;
  });
}

void ParticleSystem::Clear(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    if (!p.playing_) p.hasParticles_ = false;  // a playing system keeps emitting new ones
  });
}

bool ParticleSystem::isEmitting() const {
  if (!playing_ || !emission.enabled) return false;
  return main.loop || time() + kPlaybackEpsilon < main.duration;
}

bool ParticleSystem::IsAlive() const {
  if (!hasParticles_) return false;
  if (playing_) return true;
  // With a lifetime of 5 and a speed of 2, particles last 2.5 game seconds past the stop. The
  // floor on the speed avoids a division by zero.
  return GameTime() - stopTime_ + kPlaybackEpsilon < main.startLifetime / std::max(main.simulationSpeed, 1e-6f);
}

double ParticleSystem::time() const {
  double t = clock_.Position(GameTime());
  if (playing_ && main.loop && main.duration > 0) return std::fmod(t, static_cast<double>(main.duration));
  return t;
}

void ParticleSystem::SetTime(double seconds) { clock_.Seek(GameTime(), seconds < 0 ? 0 : seconds); }

namespace {
// A well-mixed 32-bit hash (a few multiply-xorshift rounds).
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
float Unit(std::uint32_t seed, std::uint32_t k, std::uint32_t n) {
  // Dropping 8 bits leaves 24, which a float holds exactly, so the result can't round up to 1.
  return static_cast<float>(Mix(seed ^ Mix(k * 4 + n)) >> 8) / 16777216.0f;  // [0, 1)
}
}  // namespace

void ParticleSystem::GetParticles(std::vector<Particle>& out) const {
  out.clear();
  if (!hasParticles_ || !emission.enabled || emission.rateOverTime <= 0 || main.startLifetime <= 0) return;
  double now = GameTime();
  // Simulation seconds since play began: emission runs to `emitted`, the
  // particles age to `age` (on past a stop).
  double emitted = playing_ ? clock_.Position(now) : stopPosition_;
  double age = playing_ ? emitted : stopPosition_ + (now - stopTime_) * main.simulationSpeed;
  if (!main.loop) emitted = std::min(emitted, static_cast<double>(main.duration));
  double rate = emission.rateOverTime, life = main.startLifetime;
  long long last = static_cast<long long>(std::floor(emitted * rate + 1e-9));
  // Particles that have reached their lifetime are left out: at rate 10, life 5 and age 8, number
  // 30 is exactly 5 old, so the range is 31 to 80.
  long long first = std::max(0LL, static_cast<long long>(std::floor((age - life) * rate)) + 1);
  first = std::max(first, last - kMaxParticles + 1);
  if (last < first) return;
  auto seed = static_cast<std::uint32_t>(std::hash<std::string>{}(gameObject().name()));
  for (long long k = first; k <= last; ++k) {
    float a = static_cast<float>(age - static_cast<double>(k) / rate);
    if (a < 0 || a >= life) continue;
    auto key = static_cast<std::uint32_t>(k);
    // A direction uniform on the sphere and a start point inside it.
    float z = 2 * Unit(seed, key, 0) - 1, phi = 6.2831853f * Unit(seed, key, 1);
    float rxy = std::sqrt(std::max(0.0f, 1 - z * z));
    Vector3 dir(rxy * std::cos(phi), rxy * std::sin(phi), z);
    // The cube root spreads start points evenly through the volume; a plain random radius would
    // crowd them at the centre.
    float r = shape.enabled ? shape.radius * std::cbrt(Unit(seed, key, 2)) : 0;
    Vector3 p = dir * (r + main.startSpeed * a);
    if (noise.enabled && noise.strength != 0) {
      float w = 6.2831853f * noise.frequency * a, ph = 6.2831853f * Unit(seed, key, 3);
      p += noise.strength * Vector3(std::sin(w + ph), std::sin(1.3f * w + 2 * ph), std::sin(0.7f * w + 3 * ph));
    }
    out.push_back({p, main.startSizeMultiplier, a});
  }
}

void ParticleSystem::OnEnable() {
  if (main.playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() {
  Stop(false, ParticleStopBehavior::StopEmittingAndClear);
}

}  // namespace bookar
