#include "platform/services/particles.h"

#include <cmath>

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
    p.clock_.SetRate(now, p.main.simulationSpeed);
    p.clock_.Resume(now);  // continues from its time: 0 after a clear or a new start
    p.playing_ = true;
    p.hasParticles_ = true;
  });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
  Each(withChildren, [behavior](ParticleSystem& p) {
    if (p.playing_) {
      p.playing_ = false;
      p.stopTime_ = GameTime();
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
  return GameTime() - stopTime_ + kPlaybackEpsilon < main.startLifetime / std::max(main.simulationSpeed, 1e-6f);
}

double ParticleSystem::time() const {
  double t = clock_.Position(GameTime());
  if (playing_ && main.loop && main.duration > 0) return std::fmod(t, static_cast<double>(main.duration));
  return t;
}

void ParticleSystem::SetTime(double seconds) { clock_.Seek(GameTime(), seconds < 0 ? 0 : seconds); }

void ParticleSystem::OnEnable() {
  if (main.playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() {
  Stop(false, ParticleStopBehavior::StopEmittingAndClear);
}

}  // namespace bookar
