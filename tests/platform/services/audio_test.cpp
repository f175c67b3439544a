/*
 * Drives the headless audio manager through whole engine frames and checks what is heard, at which
 * volume and for how long. The fixture registers the manager as the engine's audio service. A test
 * adds events built by a helper, plays them by name and steps the engine. Steps are 1/60 s of game
 * time, so durations are checked by counting frames. The last test plays a clip through a
 * component instead.
 */
#include "platform/services/audio.h"

#include "platform/services.h"
#include "platform/services/fake_decoder.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;
using testing::FakeDecoder;

// The file path is built from the name, so "Pop" becomes "/sounds/Pop.wav", the key a test must
// use in the fake decoder's table. A duration of 0 makes the manager ask the decoder for the real
// length.
std::shared_ptr<const AudioEventAsset> Event(const std::string& name, double duration, bool loop = false,
                                             float volume = 1, float pitch = 1) {
  auto a = std::make_shared<AudioEventAsset>();
  a->name = name;
  a->file = "/sounds/" + name + ".wav";
  a->duration = duration;
  a->loop = loop;
  a->volume = volume;
  a->pitch = pitch;
  return a;
}

class AudioTest : public EngineTest {
 protected:
  std::shared_ptr<HeadlessAudioManager> audio = std::make_shared<HeadlessAudioManager>();
  AudioTest() {
    engine.services().Set<IAudioManager>(audio);
    engine.Step();
  }
};

TEST_F(AudioTest, ASoundPlaysForItsClipsDurationInGameTime) {
  audio->AddEvent(Event("Item1A", 0.5));
  ASSERT_TRUE(audio->Play("Item1A"));
  EXPECT_TRUE(audio->IsPlaying("Item1A"));
  engine.RunFrames(29);
  EXPECT_TRUE(audio->IsPlaying("Item1A"));
  engine.Step();  // 30 frames of 1/60 s
  EXPECT_FALSE(audio->IsPlaying("Item1A"));
}

TEST_F(AudioTest, UnknownEventsCountAsNotPlayingAndWarnOnce) {
  EXPECT_EQ(audio->Play("Nope"), nullptr);
  // The second request adds no second warning, yet it is still recorded: requests() lists failed
  // plays as well.
  audio->Play("Nope");
  EXPECT_FALSE(audio->IsPlaying("Nope"));
  EXPECT_EQ(log.Count("No audio event named \"Nope\""), 1);
  audio->Stop("Nope", 1);  // harmless
  EXPECT_EQ(audio->GetVolume("Nope"), 0);
  EXPECT_EQ(audio->requests(), (std::vector<std::string>{"Nope", "Nope"}));
}

TEST_F(AudioTest, AnUnreadableSoundFileIsReportedByNameAndNeverPlays) {
  auto decoder = std::make_shared<FakeDecoder>();
  decoder->audio["/sounds/Pop.wav"] = 0.25;
  // The decoder has to be registered before the events are added, because the file is read in
  // AddEvent: the failure is in the log before anything is played.
  engine.services().Set<IMediaDecoder>(decoder);
  audio->AddEvent(Event("Pop", 0));      // duration read through the decoder
  audio->AddEvent(Event("Broken", 0));   // the decoder cannot read it
  EXPECT_TRUE(log.Contains("Audio event \"Broken\" cannot play: cannot read its sound file "
                           "\"/sounds/Broken.wav\": no such file"));
  EXPECT_TRUE(audio->HasEvent("Broken"));
  EXPECT_EQ(audio->Play("Broken"), nullptr);
  EXPECT_FALSE(audio->IsPlaying("Broken"));

  audio->Play("Pop");
  // 14 frames are 0.233 s, just short of the 0.25 s from the decoder's table; the 15th frame
  // reaches it.
  engine.RunFrames(14);
  EXPECT_TRUE(audio->IsPlaying("Pop"));
  engine.Step();
  EXPECT_FALSE(audio->IsPlaying("Pop"));
}

TEST_F(AudioTest, PitchChangesHowLongASoundLastsAndSeveralCanSoundAtOnce) {
  audio->AddEvent(Event("ding", 1));
  auto a = audio->Play("ding");
  auto b = audio->Play("ding");
  b->SetPitch(2);  // twice as fast: half a second
  EXPECT_EQ(b->pitch(), 2);
  EXPECT_EQ(audio->PlayingSounds().size(), 2u);
  engine.RunFrames(30);
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_FALSE(b->IsPlaying());
  // The query by name is true while at least one sound of that event plays. Here b ended after 30
  // frames and a keeps the name playing until frame 60.
  EXPECT_TRUE(audio->IsPlaying("ding"));
  engine.RunFrames(30);
  EXPECT_FALSE(audio->IsPlaying("ding"));
}

TEST_F(AudioTest, StopWithAFadeKeepsPlayingUntilTheFadeEnds) {
  audio->AddEvent(Event("music", 10, /*loop=*/true, /*volume=*/0.8f));
  auto s = audio->Play("music");
  audio->Stop("music", 1);
  engine.RunFrames(30);
  EXPECT_TRUE(audio->IsPlaying("music"));
  // Halfway through the 1 s fade the volume is 0.8 x (1 - 0.5) = 0.4. The fade starts from the
  // event's own volume, not from 1.
  EXPECT_NEAR(s->volume(), 0.4f, 1e-4);
  audio->Stop("music", 5);  // a longer fade does not prolong the running one
  engine.RunFrames(30);
  EXPECT_FALSE(audio->IsPlaying("music"));
}

TEST_F(AudioTest, StopAllAtOnceOrFaded) {
  audio->AddEvent(Event("a", 10, true));
  audio->AddEvent(Event("b", 10));
  audio->Play("a");
  audio->Play("b");
  audio->StopAll(0.5);
  engine.RunFrames(15);
  EXPECT_TRUE(audio->IsPlaying("a"));
  // Without a fade time the sounds end inside the call, even those already fading, so no step is
  // needed before the checks.
  audio->StopAll();
  EXPECT_FALSE(audio->IsPlaying("a"));
  EXPECT_FALSE(audio->IsPlaying("b"));
}

TEST_F(AudioTest, ConfiguredVolumeChangesReachPlayingSounds) {
  audio->AddEvent(Event("amb", 10, true, 1));
  auto s = audio->Play("amb");
  audio->SetVolume("amb", 0.2f);
  EXPECT_EQ(audio->GetVolume("amb"), 0.2f);
  EXPECT_EQ(s->volume(), 0.2f);
}

TEST_F(AudioTest, AnAttachedSoundFollowsItsObjectAndEndsWithIt) {
  audio->AddEvent(Event("narration", 10));
  auto& button = Create("button");
  button.transform().SetPosition({1, 2, 3});
  auto s = audio->Play("narration", &button);
  button.transform().SetPosition({4, 5, 6});
  // No frame runs between the move and this check, so the position comes from the object's current
  // transform.
  EXPECT_EQ(s->position(), Vector3(4, 5, 6));
  Destroy(&button);
  engine.Step();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_FALSE(audio->IsPlaying("narration"));
}

// ---- audio source -------------------------------------------------------------

TEST_F(AudioTest, AnAudioSourcePlaysItsClipFromItsTime) {
  auto& src = Create("bg").AddComponent<AudioSource>();
  src.clip = Event("loop", 1);
  // Starting halfway into a 1 s clip leaves 0.5 s, which the 30 frames below use up.
  src.SetTime(0.5);
  src.Play();
  EXPECT_TRUE(src.isPlaying());
  engine.RunFrames(30);
  EXPECT_FALSE(src.isPlaying());
  // A clip that ran out is moved back without starting again.
  src.SetTime(0);
  EXPECT_FALSE(src.isPlaying());
  src.Play();
  engine.RunFrames(30);
  EXPECT_TRUE(src.isPlaying());
  EXPECT_NEAR(src.time(), 0.5, 1e-9);
  src.gameObject().SetActive(false);  // deactivation stops it
  EXPECT_FALSE(src.isPlaying());
}

}  // namespace
}  // namespace bookar
