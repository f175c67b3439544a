/*
 * Builds a star's layers as named child objects, makes their materials and copies the star's
 * settings into them. OnCreate fills in missing materials and layers, and OnEnable adds the flare,
 * the particle corona and the containers. After that each setter goes through Changes and either
 * writes to the live material or component or rebuilds its layer. Prominences run by themselves:
 * OnFixedUpdate rolls a chance, CreateProminence spawns a group of streams, and StreamRoutine
 * animates and destroys each one. Layers are looked up by child name, so those names link
 * creation, reuse and removal.
 */
#include "effects/star.h"

#include <algorithm>
#include <cmath>

#include "effects/star_quads.h"
#include "platform/content/object_template.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/random.h"

namespace bookar {

namespace {

// Scales alpha along with the colour channels: at k = 0.5 an opaque colour comes out with alpha
// 0.5.
Color Scaled(const Color& c, float k) { return Color(c.r * k, c.g * k, c.b * k, c.a * k); }

// A null material is skipped, so setters can run while a layer is off or before its material
// exists; the stored field is then used when the layer is built.
void SetFloat(const std::shared_ptr<Material>& m, const char* p, float v) {
  if (m) m->SetFloat(p, v);
}
void SetColor(const std::shared_ptr<Material>& m, const char* p, const Color& v) {
  if (m) m->SetColor(p, v);
}

// `name` is only a label on the material; the shader name decides how it draws.
std::shared_ptr<Material> NewMaterial(const std::string& shader, const std::string& name) {
  auto m = std::make_shared<Material>(shader);
  m->name = name;
  return m;
}

// `from` turned towards `to` by at most `maxRadians`, keeping its length.
Vector3 RotateTowards(const Vector3& from, const Vector3& to, float maxRadians) {
  float len = glm::length(from);
  // A zero vector has no direction and normalizing it would give NaN, so `from` comes back
  // unchanged.
  if (len < 1e-9f || glm::length(to) < 1e-9f) return from;
  Vector3 f = from / len, t = glm::normalize(to);
  // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN;
  // hence the clamp.
  float angle = std::acos(std::clamp(glm::dot(f, t), -1.0f, 1.0f));
  if (angle <= maxRadians) return t * len;
  Vector3 axis = glm::cross(f, t);
  // Opposite vectors have a zero cross product and so no turning axis. Any perpendicular to f will
  // do; right replaces up when f is nearly vertical, as up would then be almost parallel to it.
  if (glm::length(axis) < 1e-6f) axis = glm::cross(f, std::abs(f.y) < 0.9f ? math::kUp : math::kRight);
  return math::AngleAxis(maxRadians * math::kRadToDeg, glm::normalize(axis)) * f * len;
}

}  // namespace

// Gate for the setters: stores the value and tells whether it must be applied. With forceUpdate
// on, an equal value counts as a change too. The field is already updated on return, so callers
// can derive colours and scales from the members.
template <typename T>
bool Vorn_Star::Changes(T& field, const T& value) {
  if (field == value && !forceUpdate) return false;
  field = value;
  return true;
}

SceneObject* Vorn_Star::Child(const char* name) const { return gameObject().Find(name); }

// Finds or creates the child, so repeated calls never add a second container of the same name. A
// found container keeps its position; only a new one is centred.
SceneObject& Vorn_Star::EnsureContainer(const char* name) {
  if (SceneObject* c = Child(name)) return *c;
  SceneObject& c = gameObject().CreateChild(name);
  c.transform().SetLocalPosition(Vector3(0));
  return c;
}

// With the default height 3 and smear 0.5 this is (1, 3 / ((0.5 * 2 + 1) * 2)) = (1, 0.75). A
// smear of -0.5 would make the divisor zero.
Vector2 Vorn_Star::jetMatScale() const { return Vector2(1, jetHeight / ((jetSmear * 2 + 1) * 2)); }
Color Vorn_Star::CoronaColor() const { return Scaled(color, coronaBrightness); }
// A density of 0 or less builds no jets; the colour then stays that of one.
Color Vorn_Star::JetColor() const { return Scaled(CoronaColor(), 1.0f / static_cast<float>(std::max(jetDensity, 1))); }
Color Vorn_Star::ParticleColor() const { return Scaled(CoronaColor(), 1.0f / 3); }

// ---- surface ----

void Vorn_Star::_size(float v) {
  if (Changes(size, v)) SetFloat(starMaterial, "_Size", v);
}
// The base colour feeds the corona, jet, flare and particle colours, so all of them are refreshed
// here. Alpha is forced to 1 before any is derived; otherwise the caller's alpha would carry into
// each layer.
void Vorn_Star::_color(Color v) {
  if (!Changes(color, v)) return;
  color.a = 1;
  SetColor(starMaterial, "_Color", color);
  SetColor(coronaMateral, "_Color", CoronaColor());
  if (jets) SetColor(_jetMaterial, "_Color", JetColor());
  if (flare) {
    // The flare can be on without a material, for instance before OnEnable has run; CreateFlare
    // makes both the quad and the material.
    if (!flareMaterial) CreateFlare();
    SetColor(flareMaterial, "_Color", CoronaColor());
  }
  if (auto* p = coronaParticlesComp.get()) p->main.startColor = ParticleColor();
}
void Vorn_Star::_singleColor(bool v) {
  if (Changes(singleColor, v) && starMaterial) starMaterial->SetInt("_SingleColor", v ? 1 : 0);
}
void Vorn_Star::_color2(Color v) {
  if (Changes(color2, v)) SetColor(starMaterial, "_Color2", v);
}
void Vorn_Star::_rim(float v) {
  if (Changes(rim, v)) SetFloat(starMaterial, "_Rim", v);
}
void Vorn_Star::_flowSpeed(float v) {
  if (Changes(flowSpeed, v)) SetFloat(starMaterial, "_FlowSpeed", v);
}
void Vorn_Star::_spots(float v) {
  if (Changes(spots, v)) SetFloat(starMaterial, "_Spots", v);
}
// Swaps the material on the renderer but writes no properties to it: the new material keeps its
// own values until the setters run. Before OnCreate, starRend is still empty, so the renderer is
// looked up directly.
void Vorn_Star::_starMaterial(std::shared_ptr<Material> v) {
  if (!Changes(starMaterial, v)) return;
  if (Renderer* r = starRend ? starRend.get() : GetComponent<Renderer>()) r->SetSharedMaterial(starMaterial);
}

// ---- corona ----

void Vorn_Star::_coronaMateral(std::shared_ptr<Material> v) {
  // The quads hold the old material, so they are rebuilt to pick up the new one. This also draws a
  // new random layout.
  if (Changes(coronaMateral, v)) GenerateCorona();
}
void Vorn_Star::_coronaSprites(bool v) {
  if (Changes(coronaSprites, v)) GenerateCorona();
}
void Vorn_Star::_simpleCoronaSprites(bool v) {
  if (!Changes(simpleCoronaSprites, v)) return;
  // The shader changes on the existing material, so its properties stay. The rebuild below is
  // still needed because the simple corona uses a tenth of the quads.
  if (coronaMateral) coronaMateral->shader = v ? simpleCoronaShader : coronaShader;
  if (coronaSprites) GenerateCorona();
}
void Vorn_Star::_coronaDensity(int v) {
  if (Changes(coronaDensity, v)) GenerateCorona();
}
void Vorn_Star::_coronaBrightness(float v) {
  // Brightness is a factor in each derived colour, so the same layers follow as in _color, except
  // the surface, which uses the plain colour.
  if (!Changes(coronaBrightness, v)) return;
  SetColor(coronaMateral, "_Color", CoronaColor());
  if (auto* p = coronaParticlesComp.get()) p->main.startColor = ParticleColor();
  if (flare) SetColor(flareMaterial, "_Color", CoronaColor());
  if (jets) SetColor(_jetMaterial, "_Color", JetColor());
}
void Vorn_Star::_coronaSize(float v) {
  if (!Changes(coronaSize, v)) return;
  // Scaling the parent resizes all corona quads at once without a rebuild.
  if (Transform* t = coronaParent.get()) t->SetLocalScale(Vector3(1, 1, 1) * coronaSize);
}
void Vorn_Star::_coronaWaves(float v) {
  if (Changes(coronaWaves, v)) SetFloat(coronaMateral, "_Waves", v);
}
void Vorn_Star::_coronaRipple(float v) {
  if (Changes(coronaRipple, v)) SetFloat(coronaMateral, "_Ripple", v);
}
void Vorn_Star::_coronaSpeed(float v) {
  if (!Changes(coronaSpeed, v)) return;
  SetFloat(coronaMateral, "_Speed", v);
  if (auto* p = coronaParticlesComp.get()) p->main.simulationSpeed = v * 1.5f;
}

// ---- particle corona ----

void Vorn_Star::_coronaParticles(bool v) {
  // Without a particle system the flag is only stored; ApplyParticles applies it when OnEnable
  // creates one.
  if (!Changes(coronaParticles, v)) return;
  if (auto* p = coronaParticlesComp.get()) p->gameObject().SetActive(v);
}
void Vorn_Star::_coronaTrails(bool v) {
  if (!Changes(coronaTrails, v)) return;
  auto* p = coronaParticlesComp.get();
  if (!p) return;
  p->trails.enabled = v;
  // With trails on, the particles themselves get size 0 and only their trails show. They also
  // start from a smaller radius, 0.4 instead of 0.5.
  p->main.startSizeMultiplier = v ? 0 : coronaParticlesSize;
  p->shape.radius = v ? 0.4f : 0.5f;
}
void Vorn_Star::_trailsResolution(float v) {
  if (!Changes(trailsResolution, v)) return;
  // A higher resolution means a shorter distance between trail points: 0.5 gives 0.5, and 1 gives
  // the floor of 0.01. Exactly 0 is a special case with a distance of 50, far coarser than the 1
  // the formula would give.
  if (auto* p = coronaParticlesComp.get()) p->trails.minVertexDistance = v == 0 ? 50 : std::max(1 - v, 0.01f);
}
void Vorn_Star::_particleDensity(float v) {
  if (!Changes(particlesDensity, v)) return;
  if (auto* p = coronaParticlesComp.get()) p->emission.rateOverTime = v * 100;
}
void Vorn_Star::_particleSpread(float v) {
  if (!Changes(particleSpread, v)) return;
  if (auto* p = coronaParticlesComp.get()) p->main.startSpeed = v * 0.05f;
}
void Vorn_Star::_particleWavesAmplitude(float v) {
  if (!Changes(particleWavesAmplitude, v)) return;
  if (auto* p = coronaParticlesComp.get()) {
    p->noise.strength = v * 0.15f;
    // Zero amplitude turns the noise module off altogether instead of running it at strength 0.
    p->noise.enabled = v != 0;
  }
}
void Vorn_Star::_particleWavesFreq(float v) {
  if (!Changes(particleWavesFreq, v)) return;
  if (auto* p = coronaParticlesComp.get()) p->noise.frequency = v * 5;
}
void Vorn_Star::_coronaParticlesSize(float v) {
  if (!Changes(coronaParticlesSize, v)) return;
  if (auto* p = coronaParticlesComp.get()) {
    p->trails.widthOverTrailMultiplier = v;
    // While trails are on, the start size must stay 0, so only the trail width follows;
    // _coronaTrails restores the stored size when trails go off.
    if (!coronaTrails) p->main.startSizeMultiplier = v;
  }
}

// ---- jets ----

void Vorn_Star::_jets(bool v) {
  if (!Changes(jets, v)) return;
  if (v) {
    CreateJets();
    return;
  }
  // Turning jets off removes both the fan and its material. Later jet setters then find no
  // material and only store their value, which CreateJets reads when jets return.
  if (SceneObject* j = Child("Jets")) DestroyImmediate(j);
  _jetMaterial.reset();
}
void Vorn_Star::_jetHeight(float v) {
  if (!Changes(jetHeight, v)) return;
  SceneObject* j = Child("Jets");
  if (!j) return;
  // The texture scale depends on the height, so it changes along with the quads; a new width
  // leaves it alone.
  if (_jetMaterial) _jetMaterial->SetTextureScale("_Main", jetMatScale());
  for (auto& q : j->children()) q->transform().SetLocalScale(Vector3(jetWidth, jetHeight, 1));
}
void Vorn_Star::_jetSmear(float v) {
  if (Changes(jetSmear, v) && _jetMaterial) _jetMaterial->SetTextureScale("_Main", jetMatScale());
}
void Vorn_Star::_jetWidth(float v) {
  if (!Changes(jetWidth, v)) return;
  if (SceneObject* j = Child("Jets"))
    for (auto& q : j->children()) q->transform().SetLocalScale(Vector3(jetWidth, jetHeight, 1));
}
// Spread and density rebuild the jets only while there are jets: with jets
// off they would otherwise bring them back.
void Vorn_Star::_jetSpread(float v) {
  if (Changes(jetSpread, v) && jets) CreateJets();
}
void Vorn_Star::_jetSpeed(float v) {
  if (Changes(jetSpeed, v)) SetFloat(_jetMaterial, "_Speed", v);
}
void Vorn_Star::_jetDensity(int v) {
  if (!Changes(jetDensity, v)) return;
  // Each jet's share of the colour depends on the density. CreateJets makes a new material with
  // that colour anyway; with jets off there is normally no material and this does nothing.
  SetColor(_jetMaterial, "_Color", JetColor());
  if (jets) CreateJets();
}

// ---- flare ----

void Vorn_Star::_flare(bool v) {
  if (!Changes(flare, v)) return;
  if (v) {
    CreateFlare();
    return;
  }
  // CreateFlare reuses a flare child and material if it finds them, so both are removed here and
  // the next switch-on starts fresh.
  if (SceneObject* f = Child("Flare")) DestroyImmediate(f);
  flareMaterial.reset();
}
void Vorn_Star::_flareContrast(float v) {
  // Changes comes first so the value is stored even with the flare off; CreateFlare reads it
  // later.
  if (!Changes(flareContrast, v) || !flare) return;
  if (!flareMaterial) CreateFlare();
  SetFloat(flareMaterial, "_Contrast", v);
}
void Vorn_Star::_flareSize(float v) {
  if (!Changes(flareSize, v) || !flare) return;
  if (!flareMaterial) CreateFlare();
  // The quad never gets smaller than 1 for sizes from 0 up: the default 0.5 gives 1 + 0.5 * 3 =
  // 2.5. CreateFlare uses the same formula, so change both together.
  if (SceneObject* f = flareObj.get()) f->transform().SetLocalScale(Vector3(1, 1, 1) * (1 + flareSize * 3));
}

// ---- accretion disk ----

void Vorn_Star::_accretionDisk(bool v) {
  if (!Changes(accretionDisk, v)) return;
  if (v) {
    BuildDisk();
    return;
  }
  // Only the object goes. accretionMaterial stays and BuildDisk hands it to the next disk.
  if (SceneObject* d = Child("Accretion Disk")) DestroyImmediate(d);
}
void Vorn_Star::_accretionSegments(int v) {
  if (Changes(accretionSegments, v) && accretionComp) accretionComp->segments(v);
}
void Vorn_Star::_accretionColor1(Color v) {
  if (!Changes(accretionColor1, v) || !accretionComp) return;
  // The disk's own alpha is kept: only red, green and blue of the new colour reach it, and the
  // stored field takes on that alpha as well.
  accretionColor1.a = accretionComp->color().a;
  accretionComp->color(accretionColor1);
}
void Vorn_Star::_accretionColor2(Color v) {
  if (Changes(accretionColor2, v) && accretionComp) accretionComp->color2(v);
}
void Vorn_Star::_accretionSpeed(float v) {
  if (Changes(accretionSpeed, v) && accretionComp) accretionComp->speed(v);
}
void Vorn_Star::_accretionSize(float v) {
  if (Changes(accretionSize, v) && accretionComp) accretionComp->size(v);
}
void Vorn_Star::_accretionTwist(float v) {
  if (Changes(accretionTwist, v) && accretionComp) accretionComp->twist(v);
}
void Vorn_Star::_accretionInnerRadius(float v) {
  if (Changes(accretionInnerRadus, v) && accretionComp) accretionComp->innerRadius(v);
}

// One disk object and one disk material, however often the disk is turned
// on; the inner radius is set with the rest.
void Vorn_Star::BuildDisk() {
  // The fallback shader name is written back to the field, so the field shows what is in use. An
  // assigned material is kept and no shader is looked at.
  if (!accretionMaterial) {
    if (accretionShader.empty()) accretionShader = kAccretionShader;
    accretionMaterial = NewMaterial(accretionShader, "Accretion Disk");
  }
  SceneObject* d = Child("Accretion Disk");
  if (!d) {
    d = &gameObject().CreateChild("Accretion Disk");
    d->transform().SetLocalPosition(Vector3(0));
  }
  // A child saved without the component gets one here; an existing component is reused and only
  // has its settings written again.
  AccretionDisk* disk = d->GetComponent<AccretionDisk>();
  if (!disk) disk = &d->AddComponent<AccretionDisk>();
  accretionComp = disk;
  disk->material = accretionMaterial;
  disk->speed(accretionSpeed);
  disk->size(accretionSize);
  disk->color(accretionColor1);
  disk->color2(accretionColor2);
  disk->twist(accretionTwist);
  disk->innerRadius(accretionInnerRadus);
  disk->segments(accretionSegments);
}

// ---- building ----

void Vorn_Star::DeleteCorona() {
  // The old container has to be gone before EnsureContainer looks up the same name, or the old
  // quads would be kept. An empty container is left behind, so coronaParent stays valid even with
  // sprites off.
  if (SceneObject* c = Child("Corona")) DestroyImmediate(c);
  coronaSegments.clear();
  coronaParent = &EnsureContainer("Corona").transform();
}

// Places quads by rejection sampling: draws random directions until one is far enough from all
// accepted ones, then builds a quad facing that way. Each call gives a new layout.
void Vorn_Star::GenerateCorona() {
  DeleteCorona();
  if (!coronaSprites) return;
  // Integer division: the default density 40 gives 4 simple quads, and anything below 10 gives
  // none.
  int n = simpleCoronaSprites ? coronaDensity / 10 : coronaDensity;
  IRandom& random = RandomSource();
  SceneObject& parent = coronaParent->gameObject();
  // A negative count would turn into a huge size_t, so it is raised to 0; the loop then makes no
  // quads.
  coronaSegments.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    // Only so many axes fit this far apart: after a bounded number of draws
    // the corona keeps the quads it has.
    Vector3 d;
    bool fits = false;
    for (int draw = 0; draw < kCoronaDrawLimit && !fits; ++draw) {
      d = random.onUnitSphere();
      fits = std::none_of(coronaSegments.begin(), coronaSegments.end(), [&](const CoronaSegment& s) {
        float angle = math::Angle(d, s.point);
        // Opposite directions count as the same axis: 10 degrees apart is too close, and so is
        // 170, being over 180 - 15 = 165.
        return angle < kCoronaMinAngle || angle > 180 - kCoronaMinAngle;
      });
    }
    if (!fits) {
      Log::Warning(Cat("Vorn_Star on ", gameObject().Path(), ": only ", i, " of ", n, " corona quads fit ",
                       kCoronaMinAngle, " degrees apart; the corona keeps ", i));
      break;
    }
    SceneObject& quad = CreateEffectQuad(parent);
    Renderer* rend = quad.GetComponent<Renderer>();
    SetUpEffectRenderer(quad, coronaMateral, /*receiveShadows=*/false);
    // The second random vector is the up hint, which gives each quad a random roll around its own
    // direction.
    quad.transform().SetRotation(math::LookRotation(d, random.onUnitSphere()));
    quad.transform().SetLocalScale(Vector3(1, 1, 1) * kCoronaQuadScale);
    quad.transform().SetLocalPosition(Vector3(0));
    coronaSegments.push_back({d, Ref<SceneObject>(&quad), Ref<Renderer>(rend)});
  }
  // DeleteCorona made a fresh container, so the corona size has to be applied again. This also
  // runs when the loop stopped early.
  coronaParent->SetLocalScale(Vector3(1, 1, 1) * coronaSize);
}

void Vorn_Star::CreateJets() {
  // Rebuilds from nothing, so calling it while jets exist replaces the fan instead of doubling it.
  // The material is new each time too, which is why all its settings are written below.
  if (SceneObject* j = Child("Jets")) DestroyImmediate(j);
  SceneObject& jetsObj = gameObject().CreateChild("Jets");
  jetsObj.transform().SetLocalPosition(Vector3(0));
  jetsObj.transform().SetLocalScale(Vector3(1, 1, 1));
  if (jetShader.empty()) jetShader = kJetShader;
  _jetMaterial = NewMaterial(jetShader, "Jet");
  _jetMaterial->SetFloat("_Speed", jetSpeed);
  _jetMaterial->SetColor("_Color", JetColor());
  _jetMaterial->SetTextureScale("_Main", jetMatScale());
  IRandom& random = RandomSource();
  for (int i = 0; i < jetDensity; ++i) {
    SceneObject& quad = CreateEffectQuad(jetsObj);
    SetUpEffectRenderer(quad, _jetMaterial, /*receiveShadows=*/true);
    Transform& t = quad.transform();
    // Integer division drops fractions: 6 jets stand at 0, 60, 120 and so on, 7 jets at 0, 51,
    // 102. A density of 0 never enters the loop, so it never divides by zero.
    t.Rotate(math::kUp, static_cast<float>((i * 360) / jetDensity));  // whole degrees, as the fan was laid out
    // The tilt comes after the turn around the up axis, so each jet leans in its own direction;
    // the random factor makes the leans uneven, and jetSpread 0 keeps them upright.
    t.Rotate(math::kRight, random.value() * jetSpread * 9);
    t.SetLocalScale(Vector3(jetWidth, jetHeight, 1));
  }
}

// Safe to repeat: finds or makes the quad and the material, then links them. Colour and contrast
// are written only to a new material, as the setters keep an existing one current.
std::shared_ptr<Material> Vorn_Star::CreateFlare() {
  SceneObject* f = Child("Flare");
  if (!f) f = &CreateEffectQuad(gameObject(), "Flare");
  flareObj = f;
  if (!flareMaterial) {
    flareMaterial = NewMaterial(flareShader, "Flare");
    flareMaterial->SetColor("_Color", CoronaColor());
    flareMaterial->SetFloat("_Contrast", flareContrast);
  }
  f->transform().SetLocalScale(Vector3(1, 1, 1) * (1 + flareSize * 3));
  if (auto* r = f->GetComponent<Renderer>()) r->SetSharedMaterial(flareMaterial);
  return flareMaterial;
}

void Vorn_Star::CreateProminence() {
  SceneObject* stream = prominence.get();
  if (!stream) {
    // OnFixedUpdate may call this many times, so the flag limits the warning to one per star.
    if (!warnedNoProminence_)
      Log::Warning(Cat("Vorn_Star on ", gameObject().Path(), ": no prominence template; no prominences are made"));
    warnedNoProminence_ = true;
    return;
  }
  IRandom& random = RandomSource();
  // Puts the points at radius 1 / 2.03, about 0.493 in the star's local space.
  Vector3 a = random.onUnitSphere() / 2.03f;
  Vector3 b = random.onUnitSphere() / 2.03f;
  // The second foot of the arc lies on the way from a to b, at the same radius. prominenceSize
  // limits the angle: at 0.5 a random factor of 1 allows pi / 4, or 45 degrees.
  Vector3 c = RotateTowards(a, b, random.value() * 3.14159265f * prominenceSize * 0.5f);
  Vector3 m = (a + c) * 0.5f;
  // The amount is truncated: 0.3 * 16 = 4.8 gives an upper argument of 4. Below 1/16 it becomes 0,
  // under the lower argument, so a count of 0 or less is caught before a container is made.
  int count = random.Range(1, static_cast<int>(prominenceAmount * 16));
  if (count <= 0) return;
  SceneObject& parent = prominenceParent ? prominenceParent->gameObject() : EnsureContainer("Prominence");
  prominenceParent = &parent.transform();
  Vector3 ac = a - c;
  float reach = glm::length(ac);
  for (int i = 0; i < count; ++i) {
    SceneObject& s = Instantiate(*stream, &parent);
    s.SetName(Cat("Prominence stream ", i));
    Transform& t = s.transform();
    // The stream is as long as the distance between its two feet. The tiny y keeps the scale
    // vector from being zero, on which StreamRoutine's lifetime depends.
    t.SetLocalScale(Vector3(reach, 0.0001f, reach * prominenceSize * random.Range(0.5f, 1.5f)));
    t.SetLocalPosition(m);
    t.SetLocalRotation(math::LookRotation(m, glm::cross(ac, glm::cross(ac, m))));
    // The streams of one group share both feet; the random tilt around their own right axis fans
    // them out.
    t.RotateAround(t.position(), t.right(), random.Range(-60.0f, 60.0f));
    StartRoutine(StreamRoutine(Ref<SceneObject>(&s)));
  }
}

// Drives one stream from birth to removal by moving "_T" from 0 towards 1. The Ref is passed by
// value, so the coroutine keeps its own and can notice when the stream is destroyed from outside.
Routine Vorn_Star::StreamRoutine(Ref<SceneObject> stream) {
  SceneObject* s = stream.get();
  if (!s) co_return;
  Renderer* rend = s->GetComponentInChildren<Renderer>(true);
  // The stream's own instance, gone with the stream.
  std::shared_ptr<Material> mat = rend ? rend->material() : nullptr;
  IRandom& random = RandomSource();
  SetColor(mat, "_Color", CoronaColor());
  SetFloat(mat, "_Speed", coronaSpeed);
  SetFloat(mat, "_Width", random.value() * prominenceSize);
  SetFloat(mat, "_Density", random.value());
  double t = 0;
  // Larger streams live longer. With a scale length of 0.42, life is 4.2; at coronaSpeed 1, t
  // grows by half the elapsed time, so the stream lasts about 8.4 seconds.
  double life = glm::length(s->transform().localScale()) * 10;
  while (t <= life) {
    // The stream may have been destroyed during the wait, as OnDisable does with the whole
    // container. The raw pointer `s` must therefore not be used after the first wait.
    if (!stream) co_return;
    SetFloat(mat, "_T", static_cast<float>(t / life));
    // Speed and colour are written again every frame, so changes to the star reach streams already
    // in flight.
    SetFloat(mat, "_Speed", coronaSpeed);
    SetColor(mat, "_Color", CoronaColor());
    t += Engine::Get().time().deltaTime * coronaSpeed * 0.5;
    co_await NextFrame{};
  }
  if (SceneObject* done = stream.get()) Destroy(done);
}

// A copy is a different pointer, so Changes accepts it and the setters attach it. For the corona
// this rebuilds the quads in a new random layout. The jet material is left out because CreateJets
// makes one for each star.
void Vorn_Star::MakeUniqueRunTime() {
  if (starMaterial) _starMaterial(std::make_shared<Material>(*starMaterial));
  if (coronaMateral) _coronaMateral(std::make_shared<Material>(*coronaMateral));
  if (flare && flareMaterial) {
    flareMaterial = std::make_shared<Material>(*flareMaterial);
    // The flare quad draws the copy, or later flare settings would reach nothing drawn.
    if (SceneObject* f = flareObj.get())
      if (auto* r = f->GetComponent<Renderer>()) r->SetSharedMaterial(flareMaterial);
  }
}

void Vorn_Star::ForceUpdate() { forceUpdateRoutine_ = StartRoutine(ForceUpdateRoutine()); }

Routine Vorn_Star::ForceUpdateRoutine() {
  // Holds the flag up until the routine resumes on the next frame; setters called in between apply
  // even equal values.
  forceUpdate = true;
  co_await NextFrame{};
  forceUpdate = false;
}

// ---- lifecycle ----

void Vorn_Star::ApplyParticles() {
  ParticleSystem* p = coronaParticlesComp.get();
  if (!p) return;
  p->main.startColor = ParticleColor();
  p->main.simulationSpeed = coronaSpeed * 1.5f;
  p->trails.enabled = coronaTrails;
  p->main.startSizeMultiplier = coronaTrails ? 0 : coronaParticlesSize;
  p->shape.radius = coronaTrails ? 0.4f : 0.5f;
  p->trails.minVertexDistance = trailsResolution == 0 ? 50 : std::max(1 - trailsResolution, 0.01f);
  p->trails.widthOverTrailMultiplier = coronaParticlesSize;
  p->emission.rateOverTime = particlesDensity * 100;
  p->main.startSpeed = particleSpread * 0.05f;
  p->noise.strength = particleWavesAmplitude * 0.15f;
  p->noise.enabled = particleWavesAmplitude != 0;
  p->noise.frequency = particleWavesFreq * 5;
  p->gameObject().SetActive(coronaParticles);
}

// What the authoring tool does when the star is set up: the surface and
// corona materials, the layers the fields ask for, and every material
// property. A star saved with its layers keeps them.
void Vorn_Star::OnCreate() {
  starRend = GetComponent<Renderer>();
  // The material is picked in order: the assigned one, the one already on the renderer, then a new
  // one. The renderer is then brought in line with the choice.
  if (!starMaterial && starRend) starMaterial = starRend->sharedMaterial();
  if (!starMaterial) starMaterial = NewMaterial(starShader, "Star");
  if (starRend && starRend->sharedMaterial() != starMaterial) starRend->SetSharedMaterial(starMaterial);
  // Must come before GenerateCorona, which hands this material to each quad.
  if (!coronaMateral) coronaMateral = NewMaterial(simpleCoronaSprites ? simpleCoronaShader : coronaShader, "Corona");

  if (!Child("Corona")) GenerateCorona();
  if (jets && !Child("Jets")) CreateJets();
  if (accretionDisk && !Child("Accretion Disk")) BuildDisk();
  // Also finds a disk that was saved with the star, so the accretion setters reach it although
  // BuildDisk did not run.
  if (SceneObject* d = Child("Accretion Disk")) accretionComp = d->GetComponent<AccretionDisk>();

  // The materials may come from outside with other values, so every setting is written once here;
  // the setters alone would skip values equal to the stored ones.
  starMaterial->SetColor("_Color", Color(color.r, color.g, color.b, 1));
  color.a = 1;
  starMaterial->SetColor("_Color2", color2);
  starMaterial->SetFloat("_Size", size);
  starMaterial->SetInt("_SingleColor", singleColor ? 1 : 0);
  starMaterial->SetFloat("_Rim", rim);
  starMaterial->SetFloat("_FlowSpeed", flowSpeed);
  starMaterial->SetFloat("_Spots", spots);
  coronaMateral->SetColor("_Color", CoronaColor());
  coronaMateral->SetFloat("_Speed", coronaSpeed);
  coronaMateral->SetFloat("_Waves", coronaWaves);
  coronaMateral->SetFloat("_Ripple", coronaRipple);
}

void Vorn_Star::OnEnable() {
  if (flare) CreateFlare();
  coronaParent = &EnsureContainer("Corona").transform();
  // OnDisable destroys this container, so each enabling needs a new one.
  prominenceParent = &EnsureContainer("Prominence").transform();
  starRend = GetComponent<Renderer>();
  // A particle corona that already exists, saved or from an earlier enabling, keeps its settings;
  // ApplyParticles is only for one made below.
  if (SceneObject* existing = Child("ParticleCorona")) {
    coronaParticlesComp = existing->GetComponent<ParticleSystem>();
    return;
  }
  SceneObject* made = nullptr;
  if (SceneObject* prefab = coronaParticlesPrefab.get()) {
    made = &Instantiate(*prefab, &gameObject());
    made->SetName("ParticleCorona");
  } else {
    made = &gameObject().CreateChild("ParticleCorona");
  }
  made->transform().SetLocalPosition(Vector3(0));
  ParticleSystem* p = made->GetComponent<ParticleSystem>();
  if (!p) p = &made->AddComponent<ParticleSystem>();
  coronaParticlesComp = p;
  ApplyParticles();
}

void Vorn_Star::OnDisable() {
  // Removes all streams at once; their routines end at the check in StreamRoutine if they resume.
  if (SceneObject* p = Child("Prominence")) DestroyImmediate(p);
  // A force-update window cut short by the disabling must not stay open.
  if (forceUpdateRoutine_.IsRunning()) {
    StopRoutine(forceUpdateRoutine_);
    forceUpdate = false;
  }
}

void Vorn_Star::OnUpdate() {
  // Sent every frame because the star can turn. The corona gets the up axis and the jets the right
  // axis, both under the same property name.
  if (coronaMateral) coronaMateral->SetVector("_ParentRotation", Vector4(transform().up(), 0));
  if (_jetMaterial) _jetMaterial->SetVector("_ParentRotation", Vector4(transform().right(), 0));
}

void Vorn_Star::OnFixedUpdate() {
  // The chance per fixed step grows with amount and speed: the defaults 0.3 and 1 need a random
  // value below 0.03. At speed 0 no stream starts, and those in flight stop ageing.
  if (RandomSource().value() * 10 < prominenceAmount * coronaSpeed) CreateProminence();
}

void Vorn_Star::OnDestroy() {
  flareMaterial.reset();
  accretionMaterial.reset();
  _jetMaterial.reset();
}

}  // namespace bookar
