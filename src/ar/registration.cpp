/*
 * Tells the component registry which AR component types exist, which of their members are fields
 * with a quoted name, which methods can be called as operations, and what some of them report in a
 * dump. It is one pass over the registry and keeps no state of its own. Running state such as
 * isHovering goes into dumps rather than fields, though isOn is in both. A type that extends
 * another names it through Base, and every such base is registered earlier in the pass.
 */
#include "ar/registration.h"

#include "ar/experience_control.h"
#include "ar/gaze.h"
#include "ar/image_target_manager.h"
#include "ar/shared_page_objects.h"
#include "ar/trigger_button.h"
#include "platform/content/registry.h"
#include "platform/services/particles.h"
#include "platform/services/timeline.h"
#include "platform/services/ui.h"

namespace bookar {

namespace {
// The object of a gaze-clickable, for the runner's dump; "" for none.
std::string GazePath(const GazeRef& g) {
  // The reference holds the gaze interface, so a cast across to Component is needed to reach the
  // game object. An empty reference casts to null as well and ends in the same empty text as an
  // interaction that is no component.
  auto* c = dynamic_cast<const Component*>(g.get());
  return c ? c->gameObject().Path() : "";
}
}  // namespace

void RegisterArComponents(ComponentRegistry& r) {
  // The quoted names are the ones content may use. A C++ member can be renamed without touching
  // them, but changing a quoted name breaks content that uses it.
  r.Register<ImageTargetBehaviour>("ImageTargetBehaviour")
      .Field("targetName", &ImageTargetBehaviour::targetName)
      .Field("trackerDataFile", &ImageTargetBehaviour::trackerDataFile)
      .Field("storageKind", &ImageTargetBehaviour::storageKind)
      .Unique("targetName", [](const ImageTargetBehaviour& t) { return t.targetName; });
  r.Register<ExtendedTrackableEventHandler>("ExtendedTrackableEventHandler").Base<ImageTargetBehaviour>();
  r.Register<CameraBackgroundBehaviour>("CameraBackgroundBehaviour");
  r.Register<FeaturePointDisplay>("FeaturePointDisplay").Field("showPoints", &FeaturePointDisplay::showPoints);
  r.Register<FeaturePointBehaviour>("FeaturePointBehaviour").Base<FeaturePointDisplay>();
  r.Register<ImageTargetManager>("ImageTargetManager")
      .SingleInstance()
      .Field("experiences", &ImageTargetManager::experiences)
      .Operation("SetNormalMode", &ImageTargetManager::SetNormalMode)
      .Operation("SetExtendedMode", &ImageTargetManager::SetExtendedMode)
      .Operation("SetMultiMode", &ImageTargetManager::SetMultiMode)
      .Dump([](const ImageTargetManager& m, nlohmann::json& j) {
        // With nothing targeted the key is still written, as an empty string, so a reader of the
        // dump need not handle a missing key.
        j["currentlyTargeted"] = m.currentlyTargeted ? m.currentlyTargeted->targetName : "";
      });

  r.Register<PageExperience>("PageExperience")
      .Field("enableOnIntroComplete", &PageExperience::enableOnIntroComplete)
      .Field("models", &PageExperience::models)
      .Field("VRWarning", &PageExperience::VRWarning)
      .Operation("TurnOnExperience", &PageExperience::TurnOnExperience)
      .Operation("TurnOffExperience", &PageExperience::TurnOffExperience)
      .Operation("ResetExperience", &PageExperience::ResetExperience);
  r.Register<ExperienceControl>("ExperienceControl")
      .Field("playableDirector", &ExperienceControl::playableDirector)
      .Field("usesReticle", &ExperienceControl::usesReticle)
      .Field("resetExperienceOnTargetLost", &ExperienceControl::resetExperienceOnTargetLost)
      .Operation("TrackingFound", &ExperienceControl::TrackingFound)
      .Operation("TrackingLost", &ExperienceControl::TrackingLost)
      .Dump([](const ExperienceControl& c, nlohmann::json& j) {
        // Neither value is registered as a field: they are reported here but not offered to
        // content for setting.
        j["experienceNumber"] = c.experienceNumber;
        j["IntroPlayed"] = c.IntroPlayed();
      });

  r.Register<GazeRaycast>("GazeRaycast")
      .Field("cameraTransform", &GazeRaycast::cameraTransform)
      .Field("layerMasks", &GazeRaycast::layerMasks)
      .Field("reticle", &GazeRaycast::reticle)
      .Field("debug", &GazeRaycast::debug)
      .Field("debugSphere", &GazeRaycast::debugSphere)
      .Field("dist", &GazeRaycast::dist)
      .Dump([](const GazeRaycast& g, nlohmann::json& j) {
        j["isHovering"] = g.isHovering;
        // Both gaze references are written as object paths, since a pointer has no useful JSON
        // form.
        j["currentObject"] = GazePath(g.currentObject);
        j["lastObject"] = GazePath(g.lastObject);
      });
  r.Register<GazeReticle>("GazeReticle")
      .Field("reticle", &GazeReticle::reticle)
      .Field("selectionIndicator", &GazeReticle::selectionIndicator)
      .Field("timeToComplete", &GazeReticle::timeToComplete)
      .Field("isOn", &GazeReticle::isOn)
      .Operation("ToggleOnOff", &GazeReticle::ToggleOnOff)
      .Operation("Reset", &GazeReticle::Reset)
      .Dump([](const GazeReticle& g, nlohmann::json& j) {
        j["isOn"] = g.isOn;
        j["isTweening"] = g.isTweening;
        // fillAmount is left out when there is no selection indicator, so a missing key differs
        // from an indicator whose fill is 0.
        if (auto* img = g.selectionIndicator.get()) j["fillAmount"] = img->fillAmount;
        j["gazeInteraction"] = GazePath(g.gazeInteraction);
        j["previousGazeInteraction"] = GazePath(g.previousGazeInteraction);
      });
  r.Register<ReticleInteraction>("ReticleInteraction").Field("hideOnEndHovering", &ReticleInteraction::hideOnEndHovering);

  r.Register<InteractiveItem>("InteractiveItem").Dump([](const InteractiveItem& i, nlohmann::json& j) {
    j["isHovering"] = i.isHovering;
    j["IsTriggered"] = i.IsTriggered();
  });
  r.Register<InteractiveExperienceTrigger>("InteractiveExperienceTrigger").Base<InteractiveItem>();
  // buttonArray is not a field, because ButtonExperience collects its buttons from its descendants
  // in OnCreate.
  r.Register<ButtonExperience>("ButtonExperience").Base<PageExperience>();
  r.Register<InteractiveButton>("InteractiveButton").Base<InteractiveItem>().Dump([](const InteractiveButton& b, nlohmann::json& j) {
    j["buttonPlaying"] = b.buttonPlaying();
    // InteractiveButton does not override IsTriggered, so this is the same key and value that
    // InteractiveItem's dump writes.
    j["IsTriggered"] = b.IsTriggered();
  });

  r.Register<ParticleManager>("ParticleManager")
      .SingleInstance()
      .Field("teleport", &ParticleManager::teleport)
      .Field("transition", &ParticleManager::transition);
  r.Register<ARBackButtonAnchor>("ARBackButtonAnchor").SingleInstance();
  // arBackButtonAnchor is not a field either; the button looks it up among its parents in
  // OnCreate.
  r.Register<ARBackButton>("ARBackButton").Field("sceneName", &ARBackButton::sceneName);
}

}  // namespace bookar
