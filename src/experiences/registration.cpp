/*
 * Tells the component registry how the page experiences and their interactive items are built from
 * content: the type name, base, loadable fields, callable operations, load check and state dump of
 * each. Two FieldCodec specialisations come first, because C++ wants an explicit specialisation
 * declared before the first use that would instantiate it. Loading passes a JSON value, a target
 * and a path to a codec's Read, which reports trouble through LoadContext and returns nothing;
 * Write goes the other way. The strings given to Register, Field and Operation are the names
 * content uses, so renaming one breaks content that names it, even if the C++ member keeps its
 * name.
 */
#include "experiences/registration.h"

#include "experiences/audio_experience.h"
#include "experiences/coloring_experience.h"
#include "experiences/model_experience.h"
#include "experiences/planet_experience.h"
#include "experiences/popup_experience.h"
#include "experiences/topography_experience.h"
#include "experiences/video_experience.h"
#include "platform/content/material_codec.h"
#include "experiences/timeline_experience.h"
#include "platform/content/registry.h"
#include "platform/services/particles.h"
#include "platform/services/timeline.h"
#include "platform/services/video.h"

namespace bookar {

// Reads and writes a Period as a plain JSON number. Zero is refused because a rate is found by
// dividing by the period; negative values pass, so -24 loads and 0 does not.
template <>
struct FieldCodec<Period> {
  static const char* Name() { return "a number of seconds other than 0"; }
  static void Read(const nlohmann::json& j, Period& out, LoadContext& ctx, const std::string& path) {
    float v = 0;
    // Read returns void, so comparing the error count before and after is how a failed number
    // parse is noticed. Without it, text in place of a number would leave v at 0 and add a second,
    // misleading message about a zero period.
    std::size_t before = ctx.ErrorCount();
    FieldCodec<float>::Read(j, v, ctx, path);
    if (ctx.ErrorCount() != before) return;
    // Catches 0, 0.0 and -0.0 alike, since they compare equal. On this path out keeps the value it
    // had before the call.
    if (v == 0) {
      ctx.Error(path, "a period of 0 seconds has no rate: expected a number of seconds other than 0");
      return;
    }
    out = v;
  }
  static nlohmann::json Write(const Period& p) { return p.value; }
};

// One planet of a solar system, written as an object with the record's field names.
template <>
struct FieldCodec<SolarSystemExperience::PlanetData> {
  using D = SolarSystemExperience::PlanetData;
  static const char* Name() { return "a planet record"; }
  static void Read(const nlohmann::json& j, D& out, LoadContext& ctx, const std::string& path) {
    // Anything but an object is refused before the loop, with one error for the whole record and
    // out left unchanged.
    if (!j.is_object()) {
      ctx.Error(path, std::string("expected ") + Name() + ", found " + JsonTypeName(j));
      return;
    }
    // Keys that are absent leave their member of out as it was, so the defaults of PlanetData
    // stand for fields the content omits. An error in one field does not end the loop: the
    // remaining keys are still read and their own errors reported in the same pass.
    for (auto& [key, v] : j.items()) {
      // Extends the path so an error points at the exact field: with path "p" and key "dayLength",
      // the codec reports at "p/dayLength".
      std::string at = path + "/" + key;
      if (key == "planetHolder") FieldCodec<Ref<SceneObject>>::Read(v, out.planetHolder, ctx, at);
      else if (key == "planet") FieldCodec<Ref<SceneObject>>::Read(v, out.planet, ctx, at);
      else if (key == "secondaryPlanet") FieldCodec<Ref<SceneObject>>::Read(v, out.secondaryPlanet, ctx, at);
      else if (key == "showSecondaryObject") FieldCodec<float>::Read(v, out.showSecondaryObject, ctx, at);
      else if (key == "tweenDuration") FieldCodec<float>::Read(v, out.tweenDuration, ctx, at);
      else if (key == "daysPerOrbit") FieldCodec<Period>::Read(v, out.daysPerOrbit, ctx, at);
      else if (key == "dayLength") FieldCodec<Period>::Read(v, out.dayLength, ctx, at);
      else if (key == "axisTilt") FieldCodec<float>::Read(v, out.axisTilt, ctx, at);
      else ctx.Error(at, "unknown field '" + key + "' of a planet record");
    }
  }
  // The keys here must match those tested in Read, or a written record would fail to load with an
  // unknown field error. A new member of PlanetData needs a line in both.
  static nlohmann::json Write(const D& d) {
    // nlohmann::json turns a braced list into an object when each element is a pair whose first
    // part is a string. An entry that breaks this pattern would turn the whole result into an
    // array.
    return {{"planetHolder", FieldCodec<Ref<SceneObject>>::Write(d.planetHolder)},
            {"planet", FieldCodec<Ref<SceneObject>>::Write(d.planet)},
            {"secondaryPlanet", FieldCodec<Ref<SceneObject>>::Write(d.secondaryPlanet)},
            {"showSecondaryObject", d.showSecondaryObject},
            {"tweenDuration", d.tweenDuration},
            {"daysPerOrbit", d.daysPerOrbit.value},
            {"dayLength", d.dayLength.value},
            {"axisTilt", d.axisTilt}};
  }
};

void RegisterExperienceComponents(ComponentRegistry& r) {
  r.Register<ModelExperience>("ModelExperience").Base<PageExperience>();
  r.Register<InteractiveModel>("InteractiveModel")
      .Base<InteractiveItem>()
      .Field("model", &InteractiveModel::model)
      .Field("spin", &InteractiveModel::spin)
      .Field("secondsPerRevolution", &InteractiveModel::secondsPerRevolution)
      .Field("scaleInTime", &InteractiveModel::scaleInTime)
      .Field("audioID", &InteractiveModel::audioID)
      .Field("fade", &InteractiveModel::fade)
      .Dump([](const InteractiveModel& m, nlohmann::json& j) {
        // Dump entries are live state taken from getters. They are not declared as fields, so
        // content does not set them.
        j["modelPlaying"] = m.modelPlaying();
        j["IsTriggered"] = m.IsTriggered();
      });
  r.Register<ColoringExperience>("ColoringExperience")
      .Base<PageExperience>()
      .Field("coloringPage", &ColoringExperience::coloringPage);
  r.Register<InteractiveColoringPage>("InteractiveColoringPage")
      .Base<InteractiveItem>()
      .Field("renderCamera", &InteractiveColoringPage::renderCamera)
      .Field("targetObject", &InteractiveColoringPage::targetObject)
      .Operation("TurnOffTarget", &InteractiveColoringPage::TurnOffTarget)
      .Dump([](const InteractiveColoringPage& p, nlohmann::json& j) { j["IsTriggered"] = p.IsTriggered(); });
  r.Register<AudioExperience>("AudioExperience").Base<PageExperience>();
  r.Register<InteractiveAudio>("InteractiveAudio")
      .Base<InteractiveItem>()
      .Field("audioID", &InteractiveAudio::audioID)
      .Dump([](const InteractiveAudio& a, nlohmann::json& j) { j["audioPlaying"] = a.audioPlaying(); });
  // The two materials are swapped on a screen's surface: videoPlayerMaterial when a screen with a
  // video player is clicked, seeThruMaterial when it is turned off. videoArray is not a field
  // because OnCreate collects the screens itself.
  r.Register<VideoExperience>("VideoExperience")
      .Base<PageExperience>()
      .Field("seeThruMaterial", &VideoExperience::seeThruMaterial)
      .Field("videoPlayerMaterial", &VideoExperience::videoPlayerMaterial)
      .Field("enableModels", &VideoExperience::enableModels);
  // Has no fields of its own, as InteractiveVideo::OnCreate finds the player or director on the
  // same object.
  r.Register<InteractiveVideo>("InteractiveVideo")
      .Base<InteractiveItem>()
      .Check([](const InteractiveVideo& v) -> std::string {
        const SceneObject& o = v.gameObject();
        // Either component is enough, so a screen with just a PlayableDirector passes. This
        // matches InteractiveVideo::OnCreate, which logs an error when it finds neither; change
        // the two together.
        if (o.GetComponent<VideoPlayer>() || o.GetComponent<PlayableDirector>()) return "";
        return "a video screen needs a VideoPlayer or a PlayableDirector on its object";
      })
      .Dump([](const InteractiveVideo& v, nlohmann::json& j) {
        j["videoPlaying"] = v.videoPlaying();
        j["IsTriggered"] = v.IsTriggered();
      });
  // The director is set by content, while the buttons are gathered from the children in OnCreate.
  r.Register<TimelineExperience>("TimelineExperience")
      .Base<PageExperience>()
      .Field("experienceDirector", &TimelineExperience::experienceDirector);
  // Each button carries its own timeline asset, and they share the one director of the
  // TimelineExperience above them.
  r.Register<InteractiveTimeline>("InteractiveTimeline").Base<InteractiveItem>().Field("timeline", &InteractiveTimeline::timeline);
  // Declares no fields of its own; the models it hides are held by its base class.
  r.Register<IntroExperience>("IntroExperience").Base<PageExperience>();
  // No base is named because the class derives directly from Component. The starting scale and
  // colour are not fields either: the helper takes them from its object the first time an
  // operation needs them.
  r.Register<TimelineEventHelper>("TimelineEventHelper")
      .Operation("StartParticleSystem", &TimelineEventHelper::StartParticleSystem)
      .Operation("StopParticleSystem", &TimelineEventHelper::StopParticleSystem)
      .Operation("ResetAndPlayParticleSystem", &TimelineEventHelper::ResetAndPlayParticleSystem)
      .Operation("ScaleObjectIn", &TimelineEventHelper::ScaleObjectIn)
      .Operation("ScaleObjectOut", &TimelineEventHelper::ScaleObjectOut)
      .Operation("FadeImageIn", &TimelineEventHelper::FadeImageIn)
      .Operation("FadeImageOut", &TimelineEventHelper::FadeImageOut);

  r.Register<PlanetExperience>("PlanetExperience")
      .Base<PageExperience>()
      .Field("planet", &PlanetExperience::planet)
      .Field("dayLength", &PlanetExperience::dayLength)
      .Field("tweenDuration", &PlanetExperience::tweenDuration);
  // The codec for the planet records in this experience is the PlanetData specialisation above.
  r.Register<SolarSystemExperience>("SolarSystemExperience")
      .Base<PageExperience>()
      .Field("SolarSystem", &SolarSystemExperience::SolarSystem)
      .Field("orbitSpeed", &SolarSystemExperience::orbitSpeed)
      .Field("scaleInOffset", &SolarSystemExperience::scaleInOffset)
      .Field("popInSound", &SolarSystemExperience::popInSound)
      .Field("planetData", &SolarSystemExperience::planetData)
      .Operation("AnimatePlanetsIn", &SolarSystemExperience::AnimatePlanetsIn)
      .Operation("StartRevolution", &SolarSystemExperience::StartRevolution)
      .Operation("PlayPop", &SolarSystemExperience::PlayPop);

  r.Register<PopupExperience>("PopupExperience").Base<PageExperience>();
  r.Register<InteractivePopup>("InteractivePopup")
      .Base<InteractiveItem>()
      .Field("pivot", &InteractivePopup::pivot)
      .Field("targetRotation", &InteractivePopup::targetRotation)
      .Field("popupAnimationTime", &InteractivePopup::popupAnimationTime)
      .Operation("ResetState", &InteractivePopup::ResetState);
  r.Register<ScienceExperience>("ScienceExperience")
      .Base<PageExperience>()
      .Field("playableDirector", &ScienceExperience::playableDirector)
      .Field("scienceTimeline", &ScienceExperience::scienceTimeline);
  r.Register<InteractiveSciencePopup>("InteractiveSciencePopup")
      .Base<InteractiveItem>()
      .Field("professor", &InteractiveSciencePopup::professor)
      .Field("professorAnchor", &InteractiveSciencePopup::professorAnchor)
      .Operation("MoveToAnchor", &InteractiveSciencePopup::MoveToAnchor)
      .Operation("ResetToOrigin", &InteractiveSciencePopup::ResetToOrigin)
      .Operation("ResetExperience", &InteractiveSciencePopup::ResetExperience);
  r.Register<LabExperience>("LabExperience");

  // ambiance and ding are sound names handed to the audio manager, and changeTime is the length of
  // a volume change. VolumeOverTime is left out of the operations because it also needs a sound
  // name; ChangeAmbianceVolume supplies ambiance for it.
  r.Register<TopographyExperience>("TopographyExperience")
      .Base<PageExperience>()
      .Field("ambiance", &TopographyExperience::ambiance)
      .Field("ding", &TopographyExperience::ding)
      .Field("changeTime", &TopographyExperience::changeTime)
      .Field("experience", &TopographyExperience::experience)
      .Operation("PlayAmbiance", &TopographyExperience::PlayAmbiance)
      .Operation("Ding", &TopographyExperience::Ding)
      .Operation("ChangeAmbianceVolume", &TopographyExperience::ChangeAmbianceVolume);
  // The children of the two parents are what gets shown and hidden. TrackingFound has an empty
  // body but is registered beside TrackingLost, so content can name both events.
  r.Register<GlobeEnvironmentPopup>("GlobeEnvironmentPopup")
      .Field("natureParent", &GlobeEnvironmentPopup::natureParent)
      .Field("animalParent", &GlobeEnvironmentPopup::animalParent)
      .Field("animalDelayTime", &GlobeEnvironmentPopup::animalDelayTime)
      .Operation("ShowNature", &GlobeEnvironmentPopup::ShowNature)
      .Operation("ShowAnimals", &GlobeEnvironmentPopup::ShowAnimals)
      .Operation("ScaleObject", &GlobeEnvironmentPopup::ScaleObject)
      .Operation("TrackingLost", &GlobeEnvironmentPopup::TrackingLost)
      .Operation("TrackingFound", &GlobeEnvironmentPopup::TrackingFound);
}

}  // namespace bookar
