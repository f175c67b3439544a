#include "experiences/registration.h"

#include "experiences/audio_experience.h"
#include "experiences/model_experience.h"
#include "experiences/timeline_experience.h"
#include "platform/content/registry.h"
#include "platform/services/particles.h"
#include "platform/services/timeline.h"

namespace bookar {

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
        j["modelPlaying"] = m.modelPlaying();
        j["IsTriggered"] = m.IsTriggered();
      });
  r.Register<AudioExperience>("AudioExperience").Base<PageExperience>();
  r.Register<InteractiveAudio>("InteractiveAudio")
      .Base<InteractiveItem>()
      .Field("audioID", &InteractiveAudio::audioID)
      .Dump([](const InteractiveAudio& a, nlohmann::json& j) { j["audioPlaying"] = a.audioPlaying(); });
  r.Register<TimelineExperience>("TimelineExperience")
      .Base<PageExperience>()
      .Field("experienceDirector", &TimelineExperience::experienceDirector);
  r.Register<InteractiveTimeline>("InteractiveTimeline").Base<InteractiveItem>().Field("timeline", &InteractiveTimeline::timeline);
  r.Register<IntroExperience>("IntroExperience").Base<PageExperience>();
  r.Register<TimelineEventHelper>("TimelineEventHelper")
      .Operation("StartParticleSystem", &TimelineEventHelper::StartParticleSystem)
      .Operation("StopParticleSystem", &TimelineEventHelper::StopParticleSystem)
      .Operation("ResetAndPlayParticleSystem", &TimelineEventHelper::ResetAndPlayParticleSystem)
      .Operation("ScaleObjectIn", &TimelineEventHelper::ScaleObjectIn)
      .Operation("ScaleObjectOut", &TimelineEventHelper::ScaleObjectOut)
      .Operation("FadeImageIn", &TimelineEventHelper::FadeImageIn)
      .Operation("FadeImageOut", &TimelineEventHelper::FadeImageOut);
}

}  // namespace bookar
