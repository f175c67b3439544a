#pragma once
// A procedural star: the surface on the star object's own renderer, and its
// layers as children: corona quads ("Corona"), a particle corona
// ("ParticleCorona"), prominence streams ("Prominence"), a fan of jets
// ("Jets"), a flare quad ("Flare") and an accretion disk ("Accretion
// Disk"). The shaders do the visual work; this component builds the objects,
// makes the materials and hands its settings to the shaders as named
// material properties. Each setting is a property (name with an underscore)
// that applies a new value at once; setting the stored value again does
// nothing unless forceUpdate is on.
#include <memory>
#include <string>
#include <vector>

#include "effects/accretion_disk.h"
#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/services/material.h"
#include "platform/services/particles.h"
#include "platform/services/rendering.h"

namespace bookar {

struct CoronaSegment {
  Vector3 point{0, 0, 1};  // unit direction of the quad from the centre
  Ref<SceneObject> coronaObj;
  Ref<Renderer> rend;
};

class Vorn_Star : public Component {
 public:
  // Shaders by name. Jets and disk fall back to these when theirs is empty.
  static inline const std::string kJetShader = "Star/Jet";
  static inline const std::string kAccretionShader = "Star/Accresion Disk";
  // The corona quads' axes keep at least this far apart (and from pointing opposite ways).
  static constexpr float kCoronaMinAngle = 15;
  static constexpr float kCoronaQuadScale = 3.1587019f;
  // Draws of one corona direction before generation gives up on fitting more quads.
  static constexpr int kCoronaDrawLimit = 20000;

  std::string starShader = "Star/Surface";
  std::string coronaShader = "Star/Corona";
  std::string simpleCoronaShader = "Star/Corona Simple";
  std::string jetShader;
  std::string accretionShader;
  bool forceUpdate = false;
  std::shared_ptr<Material> flareMaterial;
  std::shared_ptr<Material> accretionMaterial;
  bool accretionDisk = false;
  int accretionSegments = 15;
  Color accretionColor2{1, 0.45f, 0.1f, 1};
  Color accretionColor1{1, 0.85f, 0.5f, 1};
  float accretionSpeed = 1;
  float accretionSize = 1;
  float accretionTwist = 1;
  float accretionInnerRadus = 0.3f;
  std::shared_ptr<Material> starMaterial;
  std::shared_ptr<Material> coronaMateral;
  std::shared_ptr<Material> _jetMaterial;
  bool jets = false;
  float jetHeight = 3;
  float jetSmear = 0.5f;
  float jetWidth = 0.5f;
  float jetSpread = 1;
  float jetSpeed = 1;
  int jetDensity = 6;
  float size = 1;
  Color color{1, 0.6f, 0.25f, 1};
  bool singleColor = false;
  Color color2{1, 0.3f, 0.05f, 1};
  float rim = 1;
  float flowSpeed = 1;
  float spots = 0.5f;
  std::string flareShader = "Star/Flare";
  Ref<SceneObject> flareObj;
  bool flare = true;
  float flareContrast = 1;
  float flareSize = 0.5f;
  bool coronaSprites = true;
  bool simpleCoronaSprites = false;
  bool coronaParticles = true;
  bool coronaTrails = false;
  float trailsResolution = 0.5f;
  float particlesDensity = 1;
  float particleSpread = 1;
  float particleWavesAmplitude = 1;
  float particleWavesFreq = 1;
  float coronaParticlesSize = 1;
  int coronaDensity = 40;
  float coronaBrightness = 1;
  float coronaSize = 1;
  float coronaWaves = 1;
  float coronaRipple = 1;
  float coronaSpeed = 1;
  float prominenceAmount = 0.3f;
  float prominenceSize = 0.5f;
  Ref<SceneObject> coronaParticlesPrefab;
  Ref<ParticleSystem> coronaParticlesComp;
  Ref<SceneObject> prominence;
  Ref<AccretionDisk> accretionComp;
  std::vector<CoronaSegment> coronaSegments;
  Ref<Transform> coronaParent;
  Ref<Transform> prominenceParent;
  Ref<Renderer> starRend;

  // ---- properties ----
#define BOOKAR_STAR_PROPERTY(Type, name, field) \
  Type name() const { return field; }           \
  void name(Type value);
  BOOKAR_STAR_PROPERTY(float, _size, size)
  BOOKAR_STAR_PROPERTY(Color, _color, color)
  BOOKAR_STAR_PROPERTY(bool, _singleColor, singleColor)
  BOOKAR_STAR_PROPERTY(Color, _color2, color2)
  BOOKAR_STAR_PROPERTY(float, _rim, rim)
  BOOKAR_STAR_PROPERTY(float, _flowSpeed, flowSpeed)
  BOOKAR_STAR_PROPERTY(float, _spots, spots)
  BOOKAR_STAR_PROPERTY(std::shared_ptr<Material>, _starMaterial, starMaterial)
  BOOKAR_STAR_PROPERTY(std::shared_ptr<Material>, _coronaMateral, coronaMateral)
  BOOKAR_STAR_PROPERTY(bool, _coronaSprites, coronaSprites)
  BOOKAR_STAR_PROPERTY(bool, _simpleCoronaSprites, simpleCoronaSprites)
  BOOKAR_STAR_PROPERTY(int, _coronaDensity, coronaDensity)
  BOOKAR_STAR_PROPERTY(float, _coronaBrightness, coronaBrightness)
  BOOKAR_STAR_PROPERTY(float, _coronaSize, coronaSize)
  BOOKAR_STAR_PROPERTY(float, _coronaWaves, coronaWaves)
  BOOKAR_STAR_PROPERTY(float, _coronaRipple, coronaRipple)
  BOOKAR_STAR_PROPERTY(float, _coronaSpeed, coronaSpeed)
  BOOKAR_STAR_PROPERTY(bool, _coronaParticles, coronaParticles)
  BOOKAR_STAR_PROPERTY(bool, _coronaTrails, coronaTrails)
  BOOKAR_STAR_PROPERTY(float, _trailsResolution, trailsResolution)
  BOOKAR_STAR_PROPERTY(float, _particleDensity, particlesDensity)
  BOOKAR_STAR_PROPERTY(float, _particleSpread, particleSpread)
  BOOKAR_STAR_PROPERTY(float, _particleWavesAmplitude, particleWavesAmplitude)
  BOOKAR_STAR_PROPERTY(float, _particleWavesFreq, particleWavesFreq)
  BOOKAR_STAR_PROPERTY(float, _coronaParticlesSize, coronaParticlesSize)
  BOOKAR_STAR_PROPERTY(bool, _jets, jets)
  BOOKAR_STAR_PROPERTY(float, _jetHeight, jetHeight)
  BOOKAR_STAR_PROPERTY(float, _jetSmear, jetSmear)
  BOOKAR_STAR_PROPERTY(float, _jetWidth, jetWidth)
  BOOKAR_STAR_PROPERTY(float, _jetSpread, jetSpread)
  BOOKAR_STAR_PROPERTY(float, _jetSpeed, jetSpeed)
  BOOKAR_STAR_PROPERTY(int, _jetDensity, jetDensity)
  BOOKAR_STAR_PROPERTY(bool, _flare, flare)
  BOOKAR_STAR_PROPERTY(float, _flareContrast, flareContrast)
  BOOKAR_STAR_PROPERTY(float, _flareSize, flareSize)
  BOOKAR_STAR_PROPERTY(bool, _accretionDisk, accretionDisk)
  BOOKAR_STAR_PROPERTY(int, _accretionSegments, accretionSegments)
  BOOKAR_STAR_PROPERTY(Color, _accretionColor1, accretionColor1)
  BOOKAR_STAR_PROPERTY(Color, _accretionColor2, accretionColor2)
  BOOKAR_STAR_PROPERTY(float, _accretionSpeed, accretionSpeed)
  BOOKAR_STAR_PROPERTY(float, _accretionSize, accretionSize)
  BOOKAR_STAR_PROPERTY(float, _accretionTwist, accretionTwist)
  BOOKAR_STAR_PROPERTY(float, _accretionInnerRadius, accretionInnerRadus)
#undef BOOKAR_STAR_PROPERTY

  // (1, jetHeight / ((jetSmear * 2 + 1) * 2)): the jet texture's scale.
  Vector2 jetMatScale() const;
  // The derived colours: color x coronaBrightness, that / jetDensity, that / 3.
  Color CoronaColor() const;
  Color JetColor() const;
  Color ParticleColor() const;

  void GenerateCorona();
  void DeleteCorona();
  void CreateJets();
  std::shared_ptr<Material> CreateFlare();
  void CreateProminence();
  // Gives this star copies of its shared materials, so stars stop sharing them.
  void MakeUniqueRunTime();
  // Every setter applies its value during the next frame, changed or not.
  void ForceUpdate();

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;
  void OnFixedUpdate() override;
  void OnDestroy() override;

 private:
  template <typename T> bool Changes(T& field, const T& value);
  SceneObject* Child(const char* name) const;
  SceneObject& EnsureContainer(const char* name);
  void ApplyParticles();
  void BuildDisk();
  Routine ForceUpdateRoutine();
  Routine StreamRoutine(Ref<SceneObject> stream);
  RoutineHandle forceUpdateRoutine_;
  bool warnedNoProminence_ = false;
};

}  // namespace bookar
