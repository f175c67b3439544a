/*
 * Plays timelines on a director and checks when objects are shown, when events fire and when
 * playback ends. The fixture holds a director and a 1 s asset, and installs an event resolver that
 * writes down each call with its target and frame number. A test fills the asset's tracks, binds
 * them by name to scene objects, calls Play and steps the engine. Play itself applies time 0, and
 * later frames add 1/60 s each. Bindings must therefore be in place before Play, or the clips at
 * time 0 find no target.
 */
#include "platform/services/timeline.h"

#include <string>
#include <vector>

#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;

TimelineTrack Activation(const std::string& name, double start, double end) {
  TimelineTrack t;
  t.kind = TimelineTrack::Kind::Activation;
  t.name = name;
  t.start = start;
  t.end = end;
  return t;
}

// Clips keep the order given, which need not be the order in time; tests use this to show that the
// director sorts by time. "Helper" is fixed for all of them and appears in the warnings as
// "Helper.Op".
TimelineTrack Events(const std::string& name, std::vector<std::pair<double, std::string>> clips) {
  TimelineTrack t;
  t.kind = TimelineTrack::Kind::Event;
  t.name = name;
  for (auto& [time, op] : clips) t.clips.push_back({time, "Helper", op, {}});
  return t;
}

class TimelineTest : public EngineTest {
 protected:
  PlayableDirector* director = nullptr;
  std::vector<std::string> calls;
  std::shared_ptr<TimelineAsset> asset = std::make_shared<TimelineAsset>();

  TimelineTest() {
    director = &Create("page").AddComponent<PlayableDirector>();
    asset->name = "intro";
    asset->duration = 1;
    // The resolver runs in the middle of the director's evaluation. "StopDirector" uses this to
    // stop the director from inside one of its own events.
    PlayableDirector::SetEventResolver(engine, [this](SceneObject& target, const TimelineTrack::EventClip& clip) {
      calls.push_back(target.name() + "." + clip.operation + "@" + std::to_string(frame()));
      if (clip.operation == "StopDirector") director->Stop();
    });
    engine.Step();
  }
  // Steps until the director no longer plays; the frames that took.
  int FramesUntilStopped(int limit = 1000) {
    for (int i = 1; i <= limit; ++i) {
      engine.Step();
      if (director->state() != PlayState::Playing) return i;
    }
    return -1;
  }
};

TEST_F(TimelineTest, ActivationTracksShowTheirObjectWhileTheClipRuns) {
  auto& shown = Create("shown");
  auto& toEnd = Create("toEnd");
  toEnd.SetActive(false);
  asset->tracks = {Activation("shown", 0.25, 0.5), Activation("toEnd", 0.5, 1)};
  director->SetBinding("shown", &shown);
  director->SetBinding("toEnd", &toEnd);
  director->Play(asset);
  // Time 0 is applied at once.
  EXPECT_FALSE(shown.activeSelf());
  EXPECT_FALSE(toEnd.activeSelf());
  engine.RunFrames(14);  // 14/60 s
  EXPECT_FALSE(shown.activeSelf());
  engine.Step();  // 0.25 s
  EXPECT_TRUE(shown.activeSelf());
  engine.RunFrames(15);  // 0.5 s: the first clip has ended, the second begun
  // A clip includes its start but not its end: at exactly 0.5 s the first is over and the second
  // already shows.
  EXPECT_FALSE(shown.activeSelf());
  EXPECT_TRUE(toEnd.activeSelf());
  // It stops by itself at its end, and a clip that reaches the end stays shown.
  EXPECT_EQ(FramesUntilStopped(), 30);
  EXPECT_EQ(director->state(), PlayState::Stopped);
  // Time returns to 0 without being applied there; otherwise "toEnd", hidden at time 0, would
  // disappear again.
  EXPECT_EQ(director->time(), 0);
  EXPECT_TRUE(toEnd.activeSelf());
}

TEST_F(TimelineTest, EventClipsFireOncePerPlayInTimeOrder) {
  auto& helper = Create("helper");
  auto& other = Create("other");
  asset->tracks = {Events("a", {{0.5, "Late"}, {0, "AtStart"}}), Events("b", {{0.25, "Middle"}, {1, "AtEnd"}})};
  director->bindings = {{"a", Ref(&helper)}, {"b", Ref(&other)}};
  // Taken before Play, since the event at time 0 fires inside that call and carries this same
  // frame number.
  const auto start = frame();
  director->Play(asset);
  engine.RunFrames(60);
  auto at = [&](int frames) { return std::to_string(start + frames); };
  // At 60 frames per second 0.25 s is frame 15 and 0.5 s frame 30. The clip at 1 s, the very end,
  // still fires before the director stops.
  EXPECT_EQ(calls, (std::vector<std::string>{"helper.AtStart@" + at(0), "other.Middle@" + at(15),
                                             "helper.Late@" + at(30), "other.AtEnd@" + at(60)}));
  EXPECT_EQ(director->state(), PlayState::Stopped);
  calls.clear();
  director->Play();  // a new play fires them all again
  engine.RunFrames(60);
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(TimelineTest, PauseHoldsTimeResumeAndPlayContinueAndStopRestarts) {
  auto& helper = Create("helper");
  asset->tracks = {Events("a", {{0.5, "Half"}})};
  director->SetBinding("a", &helper);
  director->Play(asset);
  engine.RunFrames(15);
  director->Pause();
  EXPECT_EQ(director->state(), PlayState::Paused);
  engine.RunFrames(100);
  // 15 frames gave 0.25 s, and the 100 paused frames added nothing.
  EXPECT_NEAR(director->time(), 0.25, 1e-9);
  EXPECT_TRUE(calls.empty());
  director->Play();  // resumes
  engine.RunFrames(15);
  EXPECT_EQ(calls.size(), 1u);
  director->Stop();
  EXPECT_EQ(director->state(), PlayState::Stopped);
  EXPECT_EQ(director->time(), 0);
  director->Play();
  // After a stop the whole second runs again, 60 frames; a resume would have needed only the
  // remaining 30. The event fires a second time.
  EXPECT_EQ(FramesUntilStopped(), 60);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TimelineTest, StoppingLeavesObjectsAsTheyAre) {
  auto& shown = Create("shown");
  asset->tracks = {Activation("shown", 0, 0.5)};
  director->SetBinding("shown", &shown);
  director->Play(asset);
  engine.RunFrames(10);
  director->Stop();
  EXPECT_TRUE(shown.activeSelf());
  // The clip would have ended at 0.5 s, well within these frames, but a stopped director no longer
  // touches its objects.
  engine.RunFrames(60);
  EXPECT_TRUE(shown.activeSelf());
}

TEST_F(TimelineTest, AClipThatStopsItsDirectorEndsTheEvaluation) {
  auto& helper = Create("helper");
  // Both clips are due at the same time and thus in the same evaluation. The state must be checked
  // after every event, or "Never" would still be called.
  asset->tracks = {Events("a", {{0.1, "StopDirector"}, {0.1, "Never"}})};
  director->SetBinding("a", &helper);
  director->Play(asset);
  engine.RunFrames(60);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(director->state(), PlayState::Stopped);
}

TEST_F(TimelineTest, MissingResolverOrBindingIsWarnedAndSkipped) {
  asset->tracks = {Events("unbound", {{0, "Op"}}), Events("bound", {{0, "Op"}})};
  director->SetBinding("bound", &Create("target"));
  // Removes the fixture's resolver. The unbound track is still reported for its missing object, so
  // the binding is checked before the resolver.
  PlayableDirector::SetEventResolver(engine, nullptr);
  director->Play(asset);
  EXPECT_TRUE(log.Contains("Timeline \"intro\": event track \"unbound\" has no bound object; Helper.Op skipped"));
  EXPECT_TRUE(log.Contains("Timeline \"intro\": no event resolver; Helper.Op on 'target' skipped"));
}

TEST_F(TimelineTest, ADirectorOnAnInactiveObjectDoesNotAdvanceAndANewAssetStopsIt) {
  asset->tracks = {};
  director->Play(asset);
  engine.RunFrames(30);
  director->gameObject().SetActive(false);
  engine.RunFrames(100);
  // Inactivity is not a pause: the state stays Playing while the time rests at 0.5 s, reached in
  // the first 30 frames.
  EXPECT_EQ(director->state(), PlayState::Playing);
  EXPECT_NEAR(director->time(), 0.5, 1e-9);
  director->gameObject().SetActive(true);
  // A copy, so the director gets a different asset object with equal contents, and that alone
  // stops it.
  director->SetPlayableAsset(std::make_shared<TimelineAsset>(*asset));
  EXPECT_EQ(director->state(), PlayState::Stopped);
}

}  // namespace
}  // namespace bookar
