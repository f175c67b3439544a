#pragma once
// The timeline director: plays a timeline asset whose tracks are bound by
// name to scene objects.
//
// While playing, its time advances by each frame's game time (only while its
// object is active). Activation tracks keep their object active exactly while
// start <= time < end; event clips fire once per play, in time order, when
// their time has been reached. Playing starts from 0 and evaluates time 0 at
// once (objects and clips at 0 react in the same frame). At the timeline's
// end the director evaluates the end (a clip that runs to the end stays
// active), stops by itself and its time returns to 0. Stopping or pausing
// leaves every bound object as it is.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/scene_object.h"

namespace bookar {

enum class PlayState { Stopped, Playing, Paused };
const char* PlayStateName(PlayState s);

class PlayableDirector : public Component {
 public:
  // Calls an event clip's operation on its target (set per engine, by the
  // component registry). Without one, event clips are skipped with a warning.
  using EventResolver = std::function<void(SceneObject& target, const TimelineTrack::EventClip& clip)>;
  static void SetEventResolver(Engine& engine, EventResolver resolver);
  static const EventResolver& GetEventResolver(Engine& engine);

  // Track name -> bound object.
  std::map<std::string, Ref<SceneObject>> bindings;
  void SetBinding(const std::string& track, SceneObject* object) { bindings[track].reset(object); }

  const std::shared_ptr<const TimelineAsset>& playableAsset() const { return asset_; }
  // Another asset stops the director first; null removes the asset.
  void SetPlayableAsset(std::shared_ptr<const TimelineAsset> asset);

  // From the start when stopped, resumes when paused, nothing while playing
  // or without an asset.
  void Play();
  void Play(std::shared_ptr<const TimelineAsset> asset);
  void Stop();
  void Pause();
  void Resume();

  PlayState state() const { return state_; }
  double time() const { return time_; }
  double duration() const { return asset_ ? asset_->duration : 0.0; }

 protected:
  void OnUpdate() override;

 private:
  struct Pending {
    double time;
    std::size_t track, clip;
  };
  // Applies time t; returns false when a clip's call stopped, restarted or
  // destroyed this director.
  bool Evaluate(double t, bool atEnd);
  void Finish();

  std::shared_ptr<const TimelineAsset> asset_;
  PlayState state_ = PlayState::Stopped;
  double time_ = 0;
  std::vector<Pending> pending_;
  std::size_t next_ = 0;
  std::uint64_t heldFrame_ = 0;  // no advance in the frame playing (re)started
  std::uint64_t generation_ = 0;
};

}  // namespace bookar
