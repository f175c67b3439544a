/*
 * Connects the engine's component types to the component registry, so that content can set their
 * values and call their operations by name, and a dump can show their live state. The codecs at
 * the top turn a catalogue name into a runtime material, texture or render texture, and the enum
 * tables give the spellings that content uses. The registrations further down rely on these
 * specialisations, so they have to be declared before the first use of their type. Render textures
 * pass through a table kept in the engine, which is how a camera and an image naming the same
 * entry meet. Timeline events take the opposite route: the installed resolver looks a component
 * and operation up in the registry and calls it at once.
 */
#include "platform/content/builtin_components.h"

#include <map>

#include "platform/content/material_codec.h"
#include "platform/content/registry.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/material.h"
#include "platform/services/particles.h"
#include "platform/services/physics.h"
#include "platform/services/rendering.h"
#include "platform/services/text_mesh.h"
#include "platform/services/texture.h"
#include "platform/services/timeline.h"
#include "platform/services/ui.h"
#include "platform/services/video.h"
#include "platform/services/video_material_target.h"

namespace bookar {

// Works in two steps: the asset codec resolves the name and reports what is wrong with it, then
// SharedMaterial makes a material from the asset. A JSON null gives a null asset without an error,
// so the field simply becomes null.
void FieldCodec<std::shared_ptr<Material>>::Read(const nlohmann::json& j, std::shared_ptr<Material>& out, LoadContext& ctx,
                                                const std::string& path) {
  std::shared_ptr<const MaterialAsset> asset;
  // The asset codec returns nothing, so a failure shows only as a higher error count. With 2
  // errors before the call and an unknown name, the count is 3 afterwards and the field is set to
  // null.
  std::size_t before = ctx.ErrorCount();
  FieldCodec<std::shared_ptr<const MaterialAsset>>::Read(j, asset, ctx, path);
  if (ctx.ErrorCount() != before || !asset) {
    out = nullptr;
    return;
  }
  // The catalogue pointer is copied into the lambda without ownership, so the lambda can be called
  // only while the catalogue exists. Without a catalogue, each texture name resolves to null.
  const AssetCatalogue* assets = ctx.assets();
  out = SharedMaterial(asset, [assets](const std::string& name) {
    return assets ? assets->Find<TextureAsset>(name) : nullptr;
  });
}

// The one runtime render texture of a catalogue entry in an engine: a camera
// that renders into it and the images that show it share it. Kept per engine
// (the engine of the scene being loaded); an entry whose asset or texture is
// gone is dropped, so a new asset at a freed one's address never gets its texture.
namespace {
struct SharedRenderTextures {
  // Both references are weak, so the table keeps neither the asset nor the texture alive. The
  // fields that hold the texture own it.
  struct Entry {
    std::weak_ptr<const RenderTextureAsset> asset;
    std::weak_ptr<RenderTexture> texture;
  };
  // Keyed by the asset's address and not by its name, so two assets with equal names still get
  // separate textures.
  std::map<const RenderTextureAsset*, Entry> made;
};
}  // namespace

// Returns the texture already made for this asset in this engine while somebody still holds it,
// and makes a new one otherwise. A null asset gives null, which lets callers pass on the result of
// a failed lookup unchecked.
std::shared_ptr<RenderTexture> SharedRenderTexture(const std::shared_ptr<const RenderTextureAsset>& asset,
                                                   Engine* engine) {
  if (!asset) return nullptr;
  // Used by the shared and the unshared route alike, so both give the same size, depth and name.
  // The name matters beyond display: the codecs write it back as the reference.
  auto make = [&] {
    auto t = std::make_shared<RenderTexture>(asset->width, asset->height, asset->depth);
    t->name = asset->name;
    return t;
  };
  if (!engine) return make();  // content built outside any engine shares nothing
  auto& made = engine->state<SharedRenderTextures>().made;
  // The sweep has to come before the lookup. If an asset was freed while its texture lived on, a
  // new asset at the same address would otherwise find the old entry and get a texture of the
  // wrong size.
  std::erase_if(made, [](auto& kv) { return kv.second.asset.expired() || kv.second.texture.expired(); });
  // A first request inserts an empty entry here. Its weak pointer locks to null, so the code goes
  // on to make the texture.
  auto& slot = made[asset.get()];
  if (auto t = slot.texture.lock()) return t;
  auto t = make();
  // Only weak references are stored, so the returned pointer is the sole owner at this point. If
  // the caller drops it, the next call sweeps the entry away and makes another texture.
  slot = {asset, t};
  return t;
}

namespace {
// The scene being loaded decides first, because it may belong to an engine other than the current
// one. If the fallback is null too, SharedRenderTexture makes a texture that nothing shares.
Engine* EngineOf(const LoadContext& ctx) {
  if (ctx.scene() && ctx.scene()->engine()) return ctx.scene()->engine();
  return Engine::Current();
}
}  // namespace

// The local asset pointer starts as null and stays null when the name is refused, so a failed read
// clears the field as well as reporting the error.
template <>
struct FieldCodec<std::shared_ptr<RenderTexture>> {
  static const char* Name() { return "the name of a render texture"; }
  static void Read(const nlohmann::json& j, std::shared_ptr<RenderTexture>& out, LoadContext& ctx, const std::string& path) {
    std::shared_ptr<const RenderTextureAsset> asset;
    FieldCodec<std::shared_ptr<const RenderTextureAsset>>::Read(j, asset, ctx, path);
    out = SharedRenderTexture(asset, EngineOf(ctx));
  }
  static nlohmann::json Write(const std::shared_ptr<RenderTexture>& t) { return t ? nlohmann::json(t->name) : nlohmann::json(); }
};

// A picture from the catalogue, or a render texture (what a camera sees).
template <>
struct FieldCodec<std::shared_ptr<Texture>> {
  static const char* Name() { return "the name of a texture or a render texture"; }
  static void Read(const nlohmann::json& j, std::shared_ptr<Texture>& out, LoadContext& ctx, const std::string& path) {
    // Cleared first, so that JSON null, a wrong JSON type and an unknown name leave no texture
    // from an earlier value.
    out = nullptr;
    if (j.is_null()) return;
    const AssetCatalogue* assets = ctx.assets();
    if (!j.is_string()) {
      ctx.Error(path, "expected " + std::string(Name()) + ", found " + JsonTypeName(j));
      return;
    }
    std::string name = j.get<std::string>();
    // The order decides a name clash: a picture wins, and the render texture of the same name is
    // looked up only when no picture was found.
    if (auto t = assets ? assets->Find<TextureAsset>(name) : nullptr) out = Texture2D::FromAsset(t);
    else if (auto rt = assets ? assets->Find<RenderTextureAsset>(name) : nullptr) out = SharedRenderTexture(rt, EngineOf(ctx));
    else ctx.Error(path, "dangling reference: no texture or render texture named '" + name + "' in the asset catalogue");
  }
  static nlohmann::json Write(const std::shared_ptr<Texture>& t) { return t ? nlohmann::json(t->name) : nlohmann::json(); }
};

// One table serves both directions: reading compares the text with the names, writing looks for
// the value. A value missing here could not be named in content. The table is built on first use
// and handed out by reference.
template <>
struct EnumNames<CameraClearFlags> {
  static const std::vector<std::pair<CameraClearFlags, const char*>>& Get() {
    static const std::vector<std::pair<CameraClearFlags, const char*>> names = {
        {CameraClearFlags::Skybox, "Skybox"},
        {CameraClearFlags::SolidColor, "SolidColor"},
        {CameraClearFlags::Depth, "Depth"},
        {CameraClearFlags::Nothing, "Nothing"}};
    return names;
  }
};

template <>
struct EnumNames<InputField::ContentType> {
  static const std::vector<std::pair<InputField::ContentType, const char*>>& Get() {
    static const std::vector<std::pair<InputField::ContentType, const char*>> names = {
        {InputField::ContentType::Standard, "Standard"}, {InputField::ContentType::Password, "Password"}};
    return names;
  }
};

// Gathers the material's values into one object keyed by property name. Floats are bare numbers,
// while colours, vectors and textures are wrapped in an object whose key tells the kind. If two
// kinds share a name, the later loop replaces the earlier entry.
nlohmann::json DumpMaterialProperties(const Material& m) {
  nlohmann::json p = nlohmann::json::object();
  for (auto& [name, v] : m.floats()) p[name] = v;
  for (auto& [name, c] : m.colors()) p[name] = {{"color", FieldCodec<Color>::Write(c)}};
  for (auto& [name, v] : m.vectors()) p[name] = {{"vector", FieldCodec<Vector4>::Write(v)}};
  for (auto& [name, t] : m.textures()) p[name] = {{"texture", t ? nlohmann::json(t->name) : nlohmann::json()}};
  // Placements come last because they extend an entry rather than replace it. A texture entry
  // {"texture": "Wood"} with scale 2, 2 and offset 0, 0 becomes {"texture": "Wood", "scale": [2,
  // 2], "offset": [0, 0]}.
  for (auto& [name, place] : m.placements()) {
    nlohmann::json& e = p[name];
    // The lookup above creates a null entry when the name is new, and a float of that name would
    // be a bare number. Either must become an object before keys can be added.
    if (!e.is_object()) e = nlohmann::json::object();
    e["scale"] = FieldCodec<Vector2>::Write(place.scale);
    e["offset"] = FieldCodec<Vector2>::Write(place.offset);
  }
  return p;
}

namespace {
// Wraps a setter member function in the callable shape that Property takes. Both types are deduced
// from the member pointer, so the call site names neither.
template <typename T, typename V>
std::function<void(T&, const V&)> Setter(void (T::*fn)(V)) {
  return [fn](T& t, const V& v) { (t.*fn)(v); };
}
}  // namespace

// Field exposes a data member directly, Property goes through a setter and a getter, Operation
// makes a method callable by name, and Dump adds live state to the output. The strings are what
// content files contain, so changing one breaks the files that use it. Base types are registered
// ahead of the types that name them.
void RegisterEngineComponents(ComponentRegistry& r) {
  r.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("volume", &AudioSource::volume)
      .Field("loop", &AudioSource::loop)
      .Property<float>("pitch", [](AudioSource& a, const float& p) { a.SetPitch(p); },
                       [](const AudioSource& a) { return a.pitch(); })
      .Operation("Play", &AudioSource::Play)
      .Operation("Stop", &AudioSource::Stop);
  // The clip is a Property because it must pass through SetClip, whereas the audio clip above is a
  // plain member. The two prepared and playing flags appear in the dump only and cannot be set
  // from content.
  r.Register<VideoPlayer>("VideoPlayer")
      .Field("isLooping", &VideoPlayer::isLooping)
      .Property<std::shared_ptr<const VideoClipAsset>>(
          "clip", [](VideoPlayer& v, const std::shared_ptr<const VideoClipAsset>& c) { v.SetClip(c); },
          [](const VideoPlayer& v) { return v.clip(); })
      .Operation("Prepare", &VideoPlayer::Prepare)
      .Operation("Play", &VideoPlayer::Play)
      .Operation("Pause", &VideoPlayer::Pause)
      .Operation("Stop", &VideoPlayer::Stop)
      .Dump([](const VideoPlayer& v, nlohmann::json& j) {
        j["isPrepared"] = v.isPrepared();
        j["isPlaying"] = v.isPlaying();
      });
  r.Register<VideoMaterialTarget>("VideoMaterialTarget")
      .Field("player", &VideoMaterialTarget::player)
      .Field("targetRenderer", &VideoMaterialTarget::targetRenderer)
      .Field("targetMaterialProperty", &VideoMaterialTarget::targetMaterialProperty);
  // The cast on Play selects the form without arguments, since an overloaded name alone does not
  // say which function is meant.
  r.Register<PlayableDirector>("PlayableDirector")
      .Field("bindings", &PlayableDirector::bindings)
      .Property<std::shared_ptr<const TimelineAsset>>(
          "playableAsset", [](PlayableDirector& d, const std::shared_ptr<const TimelineAsset>& a) { d.SetPlayableAsset(a); },
          [](const PlayableDirector& d) { return d.playableAsset(); })
      .Operation("Play", static_cast<void (PlayableDirector::*)()>(&PlayableDirector::Play))
      .Operation("Stop", &PlayableDirector::Stop)
      .Operation("Pause", &PlayableDirector::Pause)
      .Operation("Resume", &PlayableDirector::Resume)
      .Dump([](const PlayableDirector& d, nlohmann::json& j) {
        j["state"] = PlayStateName(d.state());
        j["time"] = d.time();
      });

  // The centre is registered once on Collider, and the box and the sphere refer to that entry
  // through Base, adding only their own dimensions.
  r.Register<Collider>("Collider").Field("center", &Collider::center);
  r.Register<BoxCollider>("BoxCollider").Base<Collider>().Field("size", &BoxCollider::size);
  r.Register<SphereCollider>("SphereCollider").Base<Collider>().Field("radius", &SphereCollider::radius);

  r.Register<Renderer>("Renderer")
      .Field("mesh", &Renderer::mesh)
      .Field("castShadows", &Renderer::castShadows)
      .Field("receiveShadows", &Renderer::receiveShadows)
      .Property<std::shared_ptr<Material>>("sharedMaterial", Setter(&Renderer::SetSharedMaterial),
                                           [](const Renderer& r) { return r.sharedMaterial(); })
      .Dump([](const Renderer& r, nlohmann::json& j) {
        // A disabled renderer adds no material details, so their absence in a dump does not mean
        // that it has no material.
        if (!r.enabled()) return;
        // The material in use, read as it is: dumping must not give the renderer an instance of its own.
        if (auto& m = r.sharedMaterial()) {
          j["material"] = m->name;
          // Written only when the material has the property, so a dump does not show a colour that
          // was never there.
          if (m->HasProperty(Material::kColor)) j["color"] = FieldCodec<Color>::Write(m->color());
          j["shader"] = m->shader;
          j["properties"] = DumpMaterialProperties(*m);
        }
      });
  // The targetTexture and clearFlags fields use the render texture codec and the enum table
  // defined above.
  r.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane)
      .Field("rect", &Camera::rect)
      .Field("backgroundColor", &Camera::backgroundColor)
      .Field("targetTexture", &Camera::targetTexture)
      .Field("clearFlags", &Camera::clearFlags)
      .Field("cullingMask", &Camera::cullingMask)
      .Field("depth", &Camera::depth)
      .Operation("Render", &Camera::Render)
      .Dump([](const Camera& c, nlohmann::json& j) {
        j["enabled"] = c.enabled();
        j["rect"] = FieldCodec<Vector4>::Write(c.rect);
        // The key is present even without a target, as null, so a reader can tell a camera without
        // a target from a missing entry.
        j["targetTexture"] = c.targetTexture ? nlohmann::json(c.targetTexture->name) : nlohmann::json();
      });

  r.Register<Light>("Light").Field("color", &Light::color).Field("intensity", &Light::intensity);

  // The registration is kept in a variable because the macro lines below add to it one statement
  // at a time, before the operations and the dump are attached.
  auto particles = r.Register<ParticleSystem>("ParticleSystem");
// These values sit one level down, inside a module struct, where a single member pointer from
// ParticleSystem cannot reach, so each gets a setter and a getter lambda. The two names are joined
// to form the content name: main and loop give "main.loop", which reads and writes p.main.loop.
// The type argument selects the codec, so it has to suit the member.
#define BOOKAR_MODULE_FIELD(module, field, type)                                                       \
  particles.Property<type>(#module "." #field, [](ParticleSystem& p, const type& v) { p.module.field = v; }, \
                           [](const ParticleSystem& p) { return p.module.field; })
  BOOKAR_MODULE_FIELD(main, playOnAwake, bool);
  BOOKAR_MODULE_FIELD(main, loop, bool);
  BOOKAR_MODULE_FIELD(main, duration, float);
  BOOKAR_MODULE_FIELD(main, startLifetime, float);
  BOOKAR_MODULE_FIELD(main, startSpeed, float);
  BOOKAR_MODULE_FIELD(main, startSizeMultiplier, float);
  BOOKAR_MODULE_FIELD(main, startColor, Color);
  BOOKAR_MODULE_FIELD(main, simulationSpeed, float);
  BOOKAR_MODULE_FIELD(emission, enabled, bool);
  BOOKAR_MODULE_FIELD(emission, rateOverTime, float);
  BOOKAR_MODULE_FIELD(shape, enabled, bool);
  BOOKAR_MODULE_FIELD(shape, radius, float);
  BOOKAR_MODULE_FIELD(noise, enabled, bool);
  BOOKAR_MODULE_FIELD(noise, strength, float);
  BOOKAR_MODULE_FIELD(noise, frequency, float);
  BOOKAR_MODULE_FIELD(trails, enabled, bool);
  BOOKAR_MODULE_FIELD(trails, minVertexDistance, float);
  BOOKAR_MODULE_FIELD(trails, widthOverTrailMultiplier, float);
#undef BOOKAR_MODULE_FIELD
  // The dump nests what content writes with a dot: "main.startSpeed" is found under main, then
  // startSpeed. It shows a selection of the registered values; the shape, for instance, lists its
  // radius but not its enabled flag.
  particles.Operation("Play", &ParticleSystem::Play).Operation("Clear", &ParticleSystem::Clear).Dump([](const ParticleSystem& p, nlohmann::json& j) {
    j["isPlaying"] = p.isPlaying();
    j["main"] = {{"startSpeed", p.main.startSpeed}, {"startSizeMultiplier", p.main.startSizeMultiplier},
                 {"startColor", FieldCodec<Color>::Write(p.main.startColor)}, {"simulationSpeed", p.main.simulationSpeed}};
    j["isEmitting"] = p.isEmitting();
    j["emission"] = {{"enabled", p.emission.enabled}, {"rateOverTime", p.emission.rateOverTime}};
    j["shape"] = {{"radius", p.shape.radius}};
    j["noise"] = {{"enabled", p.noise.enabled}, {"strength", p.noise.strength}, {"frequency", p.noise.frequency}};
    j["trails"] = {{"enabled", p.trails.enabled}, {"minVertexDistance", p.trails.minVertexDistance},
                   {"widthOverTrailMultiplier", p.trails.widthOverTrailMultiplier}};
  });

  r.Register<RectTransform>("RectTransform")
      .Field("size", &RectTransform::size)
      .Field("anchorMin", &RectTransform::anchorMin)
      .Field("anchorMax", &RectTransform::anchorMax);
  r.Register<Graphic>("Graphic").Field("color", &Graphic::color);
  // "Image" in content: the UI image (the pixel buffer type has that name in code).
  r.Register<UIImage>("Image")
      .Base<Graphic>()
      .Field("sprite", &UIImage::sprite)
      .Field("fillAmount", &UIImage::fillAmount)
      .Dump([](const UIImage& i, nlohmann::json& j) {
        j["fillAmount"] = i.fillAmount;
        j["color"] = FieldCodec<Color>::Write(i.color);
      });
  r.Register<RawImage>("RawImage").Base<Graphic>().Field("texture", &RawImage::texture);
  r.Register<Text>("Text").Base<Graphic>().Field("text", &Text::text).Field("fontSize", &Text::fontSize).Dump([](const Text& t, nlohmann::json& j) {
    j["text"] = t.text;
  });
  // Registered without Base<Graphic>, which is why it lists a colour of its own.
  r.Register<TextMesh>("TextMesh")
      .Field("text", &TextMesh::text)
      .Field("color", &TextMesh::color)
      .Field("characterSize", &TextMesh::characterSize)
      .Field("fontSize", &TextMesh::fontSize)
      .Dump([](const TextMesh& t, nlohmann::json& j) { j["text"] = t.text; });
  r.Register<InputField>("InputField")
      .Field("text", &InputField::text)
      .Field("contentType", &InputField::contentType)
      .Dump([](const InputField& f, nlohmann::json& j) {
    j["text"] = f.text;
  });
  r.Register<Button>("Button")
      .Field("onClick", &Button::onClick)
      .Field("interactable", &Button::interactable)
      .Operation("Click", &Button::Click);
  r.Register<AspectRatioFitter>("AspectRatioFitter").Field("aspectRatio", &AspectRatioFitter::aspectRatio);
  r.Register<EventTrigger>("EventTrigger")
      .Field("onBeginDrag", &EventTrigger::onBeginDrag)
      .Field("onDrag", &EventTrigger::onDrag)
      .Operation("BeginDrag", &EventTrigger::BeginDrag)
      .Operation("Drag", &EventTrigger::Drag);
}

// The resolver captures nothing and gets the target and the clip as arguments, so installing it
// ties it to no scene. The component and operation names are looked up when the resolver runs,
// against the object passed in as target.
void InstallTimelineEventResolver(Engine& engine) {
  PlayableDirector::SetEventResolver(engine, [](SceneObject& target, const TimelineTrack::EventClip& clip) {
    Invocation call;
    // The null and the empty string stand in the places of a load context and a path, as no
    // content is being loaded here. A failed binding therefore ends as a logged warning and the
    // event is skipped. A successful one is called at once and not kept.
    if (ComponentRegistry::Get().BindCall(target, clip.component, clip.operation, clip.argument, nullptr, "", call))
      call();
    else
      Log::Warning("Timeline event " + clip.component + "." + clip.operation + " found no such component on " +
                   target.Path() + ".");
  });
}

}  // namespace bookar
