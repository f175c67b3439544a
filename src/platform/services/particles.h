#pragma once
// Particle systems. Headless, nothing is drawn; the state that code and
// tests read is kept exactly: playing, emitting, whether particles are still
// alive (emitted ones live out their start lifetime after a stop unless
// cleared), the playback time, and the module settings that code writes.
#include <vector>

#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/services/playback.h"

namespace bookar {

enum class ParticleStopBehavior { StopEmitting, StopEmittingAndClear };

class ParticleSystem : public Component {
 public:
  struct MainModule {
    bool loop = true;
    bool playOnAwake = true;  // plays whenever its object becomes active
    float duration = 5;
    float startLifetime = 5;
    float startSpeed = 5;
    float startSizeMultiplier = 1;
    Color startColor = Color::White();
    float simulationSpeed = 1;
  } main;
  struct EmissionModule {
    bool enabled = true;
    float rateOverTime = 10;
  } emission;
  struct ShapeModule {
    bool enabled = true;
    float radius = 1;
  } shape;
  struct NoiseModule {
    bool enabled = false;
    float strength = 1;
    float frequency = 0.5f;
  } noise;
  struct TrailModule {
    bool enabled = false;
    float minVertexDistance = 0.2f;
    float widthOverTrailMultiplier = 1;
  } trails;

  // withChildren: also every particle system below this object.
  void Play(bool withChildren = true);
  void Stop(bool withChildren = true, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
  void Clear(bool withChildren = true);

  bool isPlaying() const { return playing_; }
  bool isEmitting() const;
  // Playing, or emitted particles still alive.
  bool IsAlive() const;
  // Seconds of simulation since play began (scaled by simulationSpeed).
  double time() const;
  void SetTime(double seconds);

  // A live particle, in the system's local space.
  struct Particle {
    Vector3 position;
    float size;
    float age;  // seconds of simulation since it was emitted
  };
  // At most this many particles are alive at once (the newest are kept).
  static constexpr int kMaxParticles = 1000;
  // The particles alive now, into `out` (cleared first). They follow from
  // the settings and the playback time alone, so a renderer can draw them
  // without a simulation of its own and the same time gives the same
  // picture: particle k leaves at k / rateOverTime from a random point of a
  // sphere of shape.radius, outwards at startSpeed, and lives startLifetime.
  void GetParticles(std::vector<Particle>& out) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  template <typename F> void Each(bool withChildren, F&& f);
  bool playing_ = false;
  bool hasParticles_ = false;
  double stopTime_ = 0;
  double stopPosition_ = 0;  // simulation seconds at the stop
  PlaybackClock clock_;
};

}  // namespace bookar
