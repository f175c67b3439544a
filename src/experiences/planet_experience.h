#pragma once
// A planet that grows in and spins over its page, and a solar system whose
// planets grow in (each with an optional companion) and then orbit and spin.
//
// Grow-ins always target the scale the object was authored at (taken when
// the experience is created), so a reset or a repeated turn-on during a
// grow-in restarts it and never leaves the object shrunk. Turning on again
// restarts the spin or orbit routine instead of adding a second one.
#include <string>
#include <vector>

#include "ar/experience_control.h"

namespace bookar {

// The period of a rate (seconds per turn). Content may not author 0: the
// rate divides by it. Reads and writes like a float.
struct Period {
  float value = 0;
  Period() = default;
  Period(float v) : value(v) {}
  operator float() const { return value; }
};

class PlanetExperience : public PageExperience {
 public:
  Ref<SceneObject> planet;
  Period dayLength;
  float tweenDuration = 1;

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override;
  void ResetExperienceBehavior() override;
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override { TurnOffExperienceBehavior(); }

 private:
  Routine RotateOrbit();
  Vector3 planetScale_{1, 1, 1};
  RoutineHandle spin_;
};

class SolarSystemExperience : public PageExperience {
 public:
  struct PlanetData {
    Ref<SceneObject> planetHolder;
    Ref<SceneObject> planet;
    Ref<SceneObject> secondaryPlanet;
    float showSecondaryObject = 0;
    float tweenDuration = 1;
    Period daysPerOrbit;
    Period dayLength;
    float axisTilt = 0;
  };

  Ref<SceneObject> SolarSystem;
  float orbitSpeed = 1;
  float scaleInOffset = 0.25f;
  std::string popInSound;
  std::vector<PlanetData> planetData;

  void AnimatePlanetsIn();
  void StartRevolution();
  void PlayPop();

 protected:
  void OnCreate() override;
  void TurnOnExperienceBehavior() override;
  void TurnOffExperienceBehavior() override {}
  void ResetExperienceBehavior() override {}
  void TargetFoundBehavior() override {}
  void TargetLostBehavior() override;

 private:
  Routine RotateOrbit();
  static Routine DoubleCheck(Ref<SceneObject> solarSystem);
  struct Authored {
    Vector3 planet{1, 1, 1};
    Vector3 secondary{1, 1, 1};
  };
  std::vector<Authored> authored_;  // one per planetData entry
  RoutineHandle orbit_;
};

}  // namespace bookar
