/*
 * Animates planets in two ways at once: tweens grow them from zero to their authored scale, while
 * an endless routine turns them a little at the end of each frame. One experience handles a single
 * planet, the other a list with orbits, tilts and companions. Authored scales are read in
 * OnCreate, before a grow-in can change them. The routine handles are kept so that a repeated
 * start replaces the running routine.
 */
#include "experiences/planet_experience.h"

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/tween.h"

namespace bookar {

namespace {
float Dt() { return static_cast<float>(Engine::Get().time().deltaTime); }
// Degrees per second for one turn per `period` seconds; no turn for a period of 0.
float RateOf(float period) { return period == 0 ? 0.0f : 360.0f / period; }
// A missing object gives 1, 1, 1, so its entry still gets a slot in authored_.
Vector3 ScaleOf(const Ref<SceneObject>& o) { return o ? o->transform().localScale() : Vector3{1, 1, 1}; }
}  // namespace

// ---- PlanetExperience ------------------------------------------------------------

void PlanetExperience::OnCreate() { planetScale_ = ScaleOf(planet); }

void PlanetExperience::TurnOnExperienceBehavior() {
  if (spin_.IsRunning()) StopRoutine(spin_);
  spin_ = StartRoutine(RotateOrbit());
  SceneObject* p = planet.get();
  if (!p) return;
  auto& tweens = Engine::Get().tweens();
  // An earlier grow-in still running would go on writing the scale against the new one.
  tweens.Cancel(p);
  p->transform().SetLocalScale({0, 0, 0});
  p->SetActive(true);
  tweens.Scale(*p, planetScale_, tweenDuration).SetEase(Ease::EaseOutBack);
}

void PlanetExperience::TurnOffExperienceBehavior() {
  StopAllRoutines();
  spin_ = {};
  if (SceneObject* p = planet.get()) {
    Engine::Get().tweens().Cancel(p);  // a grow-in cut short leaves no shrunk planet behind
    p->transform().SetLocalScale(planetScale_);
    p->SetActive(false);
  }
}

void PlanetExperience::ResetExperienceBehavior() {
  TurnOffExperienceBehavior();
  TurnOnExperienceBehavior();
}

Routine PlanetExperience::RotateOrbit() {
  while (true) {
    co_await WaitForEndOfFrame();
    // A dayLength of 24 gives 15 degrees a second, so 0.25 degrees in a frame of 1/60 s.
    if (SceneObject* p = planet.get()) p->transform().Rotate(math::kUp, RateOf(dayLength) * Dt(), Space::Self);
  }
}

// ---- SolarSystemExperience ---------------------------------------------------------

void SolarSystemExperience::OnCreate() {
  authored_.clear();
  // Keeps the order of planetData, because AnimatePlanetsIn pairs the two by index.
  for (auto& d : planetData) authored_.push_back({ScaleOf(d.planet), ScaleOf(d.secondaryPlanet)});
}

void SolarSystemExperience::TurnOnExperienceBehavior() {
  AnimatePlanetsIn();
  StartRevolution();
}

void SolarSystemExperience::AnimatePlanetsIn() {
  auto& tweens = Engine::Get().tweens();
  for (std::size_t k = 0; k < planetData.size(); ++k) {
    const PlanetData& d = planetData[k];
    // An entry added since OnCreate has no slot; its present scale is used, read before the lines
    // below set it to zero.
    Authored a = k < authored_.size() ? authored_[k] : Authored{ScaleOf(d.planet), ScaleOf(d.secondaryPlanet)};
    Ref<SceneObject> secondary = d.secondaryPlanet;
    if (SceneObject* s = secondary.get()) {
      tweens.Cancel(s);
      s->transform().SetLocalScale({0, 0, 0});  // hidden until its own grow-in
    }
    float duration = d.tweenDuration, delay = d.showSecondaryObject;
    SceneObject* p = d.planet.get();
    if (!p) {
      // There is no planet to wait for, so the companion's delay counts from now.
      if (SceneObject* s = secondary.get()) tweens.Scale(*s, a.secondary, duration).SetDelay(delay);
      continue;
    }
    tweens.Cancel(p);
    p->transform().SetLocalScale({0, 0, 0});
    // The companion's delay counts from the end of the planet's grow-in: with a duration of 1 and
    // a delay of 2 it starts at 3 s and is full size at 4 s.
    tweens.Scale(*p, a.planet, duration).SetEase(Ease::EaseOutBack).SetOnComplete([secondary, a, duration, delay] {
      if (SceneObject* s = secondary.get())
        Engine::Get().tweens().Scale(*s, a.secondary, duration).SetDelay(delay);
    });
  }
}

void SolarSystemExperience::StartRevolution() {
  if (orbit_.IsRunning()) StopRoutine(orbit_);
  orbit_ = StartRoutine(RotateOrbit());
}

void SolarSystemExperience::PlayPop() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(popInSound);
}

Routine SolarSystemExperience::RotateOrbit() {
  while (true) {
    co_await WaitForEndOfFrame();
    float dt = Dt();
    SceneObject* root = SolarSystem.get();
    for (std::size_t k = 0; k < planetData.size(); ++k) {
      const PlanetData& d = planetData[k];
      // Child k of the root turns for entry k, so the child order must match planetData. Entries
      // past the last child do not orbit, but still tilt and spin.
      if (root && static_cast<int>(k) < root->transform().childCount())
        root->transform().GetChild(static_cast<int>(k))->Rotate(Vector3{0, orbitSpeed * RateOf(d.daysPerOrbit) * dt, 0},
                                                                Space::Self);
      // Set afresh after the orbit step, so a turning parent cannot carry the tilted axis round
      // with it.
      if (SceneObject* h = d.planetHolder.get()) h->transform().SetRotation(math::Euler(0, 0, d.axisTilt));
      if (SceneObject* p = d.planet.get())
        p->transform().Rotate(math::kUp, orbitSpeed * RateOf(d.dayLength) * dt, Space::Self);
    }
  }
}

void SolarSystemExperience::TargetLostBehavior() {
  StopAllRoutines();
  orbit_ = {};
  if (SceneObject* s = SolarSystem.get()) s->SetActive(false);
  RoutineScheduler::Run(DoubleCheck(SolarSystem), this);
}

// Hides the system once more a frame later, which undoes an activation made in between. It is
// static and takes its own reference, so it needs nothing from the experience after the wait.
Routine SolarSystemExperience::DoubleCheck(Ref<SceneObject> solarSystem) {
  co_await NextFrame();
  if (SceneObject* s = solarSystem.get()) s->SetActive(false);
}

}  // namespace bookar
