/*
 * Runs a video player inside a stepped engine and checks when it becomes prepared, how long it
 * plays and what makes it lose its state. The fixture registers one settings object with the
 * engine and keeps a pointer to it, so a test can change preparation behaviour after the player
 * exists. Time moves only when a test steps the engine, at 1/60 s a frame, so durations are
 * checked as exact frame counts. Tests that need file contents or read errors register a fake
 * decoder before preparing.
 */
#include "platform/services/video.h"

#include "platform/services.h"
#include "platform/services/fake_decoder.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

using testing::EngineTest;
using testing::FakeDecoder;

std::shared_ptr<const VideoClipAsset> Clip(const std::string& name, double duration) {
  auto c = std::make_shared<VideoClipAsset>();
  c->name = name;
  c->file = "/videos/" + name + ".mp4";
  c->duration = duration;
  c->width = 4;
  c->height = 2;
  c->frameRate = 30;
  return c;
}

class VideoTest : public EngineTest {
 protected:
  std::shared_ptr<VideoSettings> settings = std::make_shared<VideoSettings>();
  VideoPlayer* player = nullptr;
  VideoTest() {
    engine.services().Set<VideoSettings>(settings);
    player = &Create("screen").AddComponent<VideoPlayer>();
    engine.Step();
  }
  // Frames until prepared, at most `limit`; -1 if never.
  int FramesToPrepare(int limit = 100) {
    // Steps before it looks, so the result is at least 1 even for a player that is already
    // prepared.
    for (int i = 1; i <= limit; ++i) {
      engine.Step();
      if (player->isPrepared()) return i;
    }
    return -1;
  }
};

TEST_F(VideoTest, PrepareCompletesAConfiguredNumberOfFramesLater) {
  player->SetClip(Clip("lab", 1));
  settings->prepareFrames = 4;
  player->Prepare();
  EXPECT_FALSE(player->isPrepared());
  EXPECT_EQ(FramesToPrepare(), 4);
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(VideoTest, AClipConfiguredNeverToPrepareStaysPreparingAndPlaysNothing) {
  // Matched by the clip's name, so the string here has to equal the one given to Clip.
  settings->neverPrepared.insert("stuck");
  player->SetClip(Clip("stuck", 1));
  player->Prepare();
  EXPECT_EQ(FramesToPrepare(200), -1);
  EXPECT_EQ(player->time(), 0);
  EXPECT_EQ(player->texture(), nullptr);
}

TEST_F(VideoTest, PlayingLastsTheClipsDurationAndThePlayerStaysPrepared) {
  player->SetClip(Clip("clip", 0.5));
  player->Prepare();
  FramesToPrepare();
  player->Play();
  EXPECT_TRUE(player->isPlaying());
  // 0.5 s is 30 frames: after 29 the time is 29/60 and the clip still plays, and the 30th ends it.
  engine.RunFrames(29);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->time(), 29.0 / 60, 1e-9);
  engine.Step();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(player->isPrepared());
  EXPECT_DOUBLE_EQ(player->time(), 0.5);
}

TEST_F(VideoTest, StopReleasesThePreparedState) {
  player->SetClip(Clip("clip", 10));
  player->Prepare();
  FramesToPrepare();
  player->Play();
  engine.Step();
  player->Stop();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_FALSE(player->isPrepared());
  EXPECT_EQ(player->time(), 0);
  // Preparing again takes the full time again.
  player->Prepare();
  // 3 is the count when a test leaves prepareFrames alone; a leftover prepared state would give 1.
  EXPECT_EQ(FramesToPrepare(), 3);
}

TEST_F(VideoTest, AnotherClipOrADeactivatedObjectAlsoReleasesIt) {
  player->SetClip(Clip("a", 10));
  player->Play();  // prepares first, then plays
  // True straight after Play, before any frame has run, so isPlaying does not imply isPrepared.
  EXPECT_TRUE(player->isPlaying());
  FramesToPrepare();
  player->SetClip(Clip("b", 10));
  EXPECT_FALSE(player->isPrepared());
  EXPECT_FALSE(player->isPlaying());

  // SetClip dropped the prepared state, so it is built up again; otherwise the last check would
  // hold without the deactivation.
  player->Prepare();
  FramesToPrepare();
  player->gameObject().SetActive(false);
  EXPECT_FALSE(player->isPrepared());
}

TEST_F(VideoTest, PreparingWaitsWhileTheObjectIsInactive) {
  player->SetClip(Clip("clip", 1));
  player->gameObject().SetActive(false);
  player->Prepare();
  engine.RunFrames(10);
  EXPECT_FALSE(player->isPrepared());
  player->gameObject().SetActive(true);
  // The ten inactive frames count for nothing: the full 3 are still needed.
  EXPECT_EQ(FramesToPrepare(), 3);
}

TEST_F(VideoTest, PauseHoldsTheTime) {
  player->SetClip(Clip("clip", 1));
  player->Prepare();
  FramesToPrepare();
  player->Play();
  engine.RunFrames(30);
  player->Pause();
  EXPECT_FALSE(player->isPlaying());
  // Longer than the half second left of the clip, so a clock running on through the pause would
  // show. Played frames alone add up: 30 + 29 + 1 = 60, the clip's 1 s.
  engine.RunFrames(60);
  player->Play();
  engine.RunFrames(29);
  EXPECT_TRUE(player->isPlaying());
  engine.Step();
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(VideoTest, AnUnreadableClipIsReportedAndNeverPrepares) {
  auto decoder = std::make_shared<FakeDecoder>();
  engine.services().Set<IMediaDecoder>(decoder);
  player->SetClip(Clip("missing", 0));  // duration unknown: read from the file
  player->Prepare();
  // Checked before any step: the error is logged during Prepare itself.
  EXPECT_TRUE(log.Contains("Video player on 'screen' cannot prepare \"missing\": cannot read its video "
                           "file \"/videos/missing.mp4\": no such file"));
  EXPECT_EQ(FramesToPrepare(), -1);
  player->Play();
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(VideoTest, TheCurrentPictureIsTheFrameAtThePlayersTime) {
  auto decoder = std::make_shared<FakeDecoder>();
  decoder->video["/videos/clip.mp4"] = {1, 1, 1, 30};
  engine.services().Set<IMediaDecoder>(decoder);
  player->SetClip(Clip("clip", 0));
  player->Prepare();
  FramesToPrepare();
  player->Play();
  engine.RunFrames(10);  // 1/6 s: frame 5 at 30 frames per second
  auto tex = player->texture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->image().pixels[0], 5);
  EXPECT_EQ(player->texture(), tex);  // one texture, refreshed in place
}

}  // namespace
}  // namespace bookar
