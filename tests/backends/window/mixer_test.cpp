// The view's sound mixer, into a buffer: voices start, follow, stop, loop
// and play at their pitch and rate.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "backends/window/audio_mixer.h"
#include "support/source_dir.h"

namespace bookar::window {
namespace {

// A clip whose left channel counts frames (0, 1, 2, ...) / 1000, right constant.
std::shared_ptr<Pcm> Ramp(int frames, int rate, float right = 0.25f) {
  auto p = std::make_shared<Pcm>();
  p->rate = rate;
  for (int i = 0; i < frames; ++i) {
    p->samples.push_back(i / 1000.0f);
    p->samples.push_back(right);
  }
  return p;
}

std::vector<float> Mix(Mixer& m, std::size_t frames) {
  std::vector<float> out(frames * 2, 99.0f);  // Mix clears it first
  m.Mix(out.data(), frames);
  return out;
}

int a, b;  // voice ids

TEST(Mixer, AVoicePlaysItsClipAtItsVolumeAndEnds) {
  Mixer m(1000);
  m.Sync({{&a, Ramp(4, 1000), 0.5f, 1, false}});
  auto out = Mix(m, 6);
  std::vector<float> left{out[0], out[2], out[4], out[6], out[8], out[10]};
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(left[i], 0.5f * i / 1000.0f);
  EXPECT_FLOAT_EQ(out[1], 0.125f);
  EXPECT_FLOAT_EQ(out[8], 0);  // past the end: silence
  EXPECT_FLOAT_EQ(out[11], 0);
}

TEST(Mixer, VoicesFollowSyncsAndAddUpClamped) {
  Mixer m(1000);
  auto clip = Ramp(100, 1000, 0.75f);
  m.Sync({{&a, clip, 1, 1, false}});
  Mix(m, 10);
  // Given again: a goes on where it was; b is new and starts at its beginning.
  m.Sync({{&a, clip, 1, 1, false}, {&b, clip, 1, 1, false}});
  auto out = Mix(m, 1);
  EXPECT_FLOAT_EQ(out[0], 10 / 1000.0f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);  // 0.75 + 0.75, clamped
  // a is gone from the sounds: only b is heard.
  m.Sync({{&b, clip, 1, 1, false}});
  EXPECT_EQ(m.voiceCount(), 1u);
  out = Mix(m, 1);
  EXPECT_FLOAT_EQ(out[0], 1 / 1000.0f);
  EXPECT_FLOAT_EQ(out[1], 0.75f);
}

TEST(Mixer, PitchAndSampleRateSetTheSpeedAndALoopWraps) {
  struct Case {
    int clipRate;
    float pitch;
    std::vector<float> left;  // thousandths
  } cases[] = {
      {1000, 2, {0, 2, 4, 6}},
      {500, 1, {0, 0.5f, 1, 1.5f}},  // a clip at half the rate is stretched
      {2000, 0.5f, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    Mixer m(1000);
    m.Sync({{&a, Ramp(100, c.clipRate), 1, c.pitch, false}});
    auto out = Mix(m, 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i * 2] * 1000, c.left[i], 1e-3) << c.clipRate << " " << c.pitch;
  }
  Mixer m(1000);
  m.Sync({{&a, Ramp(3, 1000), 1, 1, true}});
  auto out = Mix(m, 7);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[i * 2] * 1000, i % 3, 1e-3);
}

TEST(DecodeSound, ReadsTheSampleBooksSoundsAndRefusesAMissingFile) {
  auto dir = ::bookar::testing::SourceDir() / "content" / "sample-book" / "audio";
  TaskResult<Pcm> decoded = DecodeSound((dir / "pop.wav").string());
  ASSERT_TRUE(decoded) << decoded.ErrorText();
  const Pcm& pcm = decoded.Value();
  EXPECT_GT(pcm.rate, 0);
  EXPECT_GT(pcm.frames(), 0u);
  EXPECT_EQ(pcm.samples.size(), pcm.frames() * 2);
  TaskResult<Pcm> missing = DecodeSound((dir / "no-such.wav").string());
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.ErrorText().find("no-such.wav"), std::string::npos);
}

}  // namespace
}  // namespace bookar::window
