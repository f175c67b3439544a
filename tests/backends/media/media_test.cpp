/*
 * Checks a media decoder against real sound, video and picture files that the tests write
 * themselves, so the expected lengths, sizes and pixels are known in advance. The fixture's
 * helpers write a file into a scratch directory and return its path, which goes either straight to
 * the decoder or into an asset that an audio manager or video player then uses. Tests of the
 * second kind register the decoder as an engine service first, then step the engine and compare
 * playback with the frame arithmetic. Damaged, missing or oversized input has to come back as a
 * failure with an error text or as a logged warning.
 */
#include "backends/media/media_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/content/asset_catalogue.h"
#include "platform/services.h"
#include "platform/services/audio.h"
#include "platform/services/video.h"
#include "support/engine_test.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;

// Google Test builds a new fixture for each test, so no decoder or file carries over from one test
// to the next.
class MediaTest : public testing::EngineTest {
 protected:
  std::shared_ptr<IMediaDecoder> decoder = MakeMediaDecoder();
  fs::path dir;

  // The directory is named after the running test, which keeps different tests apart when they run
  // in parallel. It is emptied before use because a run that was aborted never reached the
  // destructor.
  MediaTest() {
    dir = fs::temp_directory_path() /
          ("bookar_media_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~MediaTest() override { fs::remove_all(dir); }

  // A mono sound of `seconds` at 8 kHz.
  std::string Wav(const std::string& name, double seconds) {
    std::string path = (dir / name).string();
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_TRUE(f) << sf_strerror(nullptr);
    // Half a second gives 4000 samples, and 4000 / 8000 is exactly 0.5, so the duration can be
    // compared without a tolerance. Zero seconds gives a file with a header and no samples.
    std::vector<short> samples(static_cast<std::size_t>(seconds * 8000), 0);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the header and flushes the data, so it must happen before the path is
    // handed to a decoder.
    sf_close(f);
    return path;
  }

  // `frames` frames of 16 x 8 at 10 frames per second; frame i is grey i * 20.
  std::string Avi(const std::string& name, int frames) {
    std::string path = (dir / name).string();
    cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(16, 8));
    EXPECT_TRUE(w.isOpened());
    // cv::Mat takes rows before columns, the reverse of the cv::Size above. Ten frames end at grey
    // 180; from frame 13 on, 13 * 20 = 260 would saturate at 255 and frames could no longer be
    // told apart.
    for (int i = 0; i < frames; ++i) w.write(cv::Mat(8, 16, CV_8UC3, cv::Scalar::all(i * 20)));
    // Releasing the writer finishes the AVI file; reading it earlier could find it incomplete.
    w.release();
    return path;
  }

  std::string Text(const std::string& name, const std::string& content) {
    std::string path = (dir / name).string();
    // The stream is a temporary, destroyed at the end of this statement, so the content is on disk
    // before the path is returned.
    std::ofstream(path) << content;
    return path;
  }
};

TEST_F(MediaTest, SoundDurationsComeFromTheFile) {
  double seconds = 0;
  std::string error;
  ASSERT_TRUE(decoder->AudioDuration(Wav("half.wav", 0.5), seconds, error)) << error;
  EXPECT_DOUBLE_EQ(seconds, 0.5);

  EXPECT_FALSE(decoder->AudioDuration((dir / "nope.wav").string(), seconds, error));
  EXPECT_EQ(error, "no such file");
  EXPECT_FALSE(decoder->AudioDuration(Text("noise.wav", "not a sound at all"), seconds, error));
  EXPECT_FALSE(error.empty());
}

TEST_F(MediaTest, VideosReportTheirLengthSizeAndFrames) {
  std::string file = Avi("clip.avi", 10);
  VideoInfo info;
  std::string error;
  ASSERT_TRUE(decoder->ProbeVideo(file, info, error)) << error;
  EXPECT_DOUBLE_EQ(info.duration, 1.0);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 8);
  EXPECT_DOUBLE_EQ(info.frameRate, 10);

  auto reader = decoder->OpenVideo(file, error);
  ASSERT_TRUE(reader) << error;
  Image img;
  // One reader serves all four times, so the order matters: the step from 0.6 back to 0.0 needs a
  // backward seek, and 5.0 lies beyond the one-second clip.
  for (double t : {0.55, 0.6, 0.0, 5.0}) {  // forwards, backwards and past the end
    ASSERT_TRUE(reader->ReadFrame(t, img, error)) << error;
    // Time 0.55 gives 5.5 and so frame 5, grey 100; time 5.0 gives 50, held to the last frame, 9,
    // grey 180. The small addend stops a product just under a whole number from truncating to the
    // frame before. Frames are 20 greys apart, so a tolerance of 8 cannot mistake a neighbour for
    // the right one.
    int frame = std::min(static_cast<int>(t * 10 + 1e-6), 9);
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.channels, 4);
    EXPECT_NEAR(img.pixels[0], frame * 20, 8) << t;  // JPEG frames are close, not exact
    EXPECT_EQ(img.pixels[3], 255);
  }

  EXPECT_FALSE(decoder->ProbeVideo(Text("clip.mp4", "garbage"), info, error));
  EXPECT_FALSE(decoder->OpenVideo((dir / "none.avi").string(), error));
  EXPECT_EQ(error, "no such file");
}

TEST_F(MediaTest, PngRoundTripsAndJpegDecodes) {
  Image rgba{3, 2, 4, {}};
  // The bytes run from 0 to 230 and all differ, alpha included (30, 70, up to 230). Swapped
  // channels, flipped rows or colours multiplied by alpha would therefore break the exact
  // comparison below.
  for (int i = 0; i < 3 * 2 * 4; ++i) rgba.pixels.push_back(static_cast<std::uint8_t>(i * 10));
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(decoder->EncodePng(rgba, png, error)) << error;
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  std::string file = (dir / "photo.png").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  Image back;
  ASSERT_TRUE(decoder->DecodeImage(file, back, error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, rgba.pixels);

  std::string jpg = (dir / "page.jpg").string();
  cv::imwrite(jpg, cv::Mat(4, 6, CV_8UC3, cv::Scalar(0, 0, 200)));  // red, in OpenCV's order
  ASSERT_TRUE(decoder->DecodeImage(jpg, back, error)) << error;
  EXPECT_EQ(back.width, 6);
  // Red must come first in the decoded image although OpenCV stores it third. Without the channel
  // swap, the 200 would turn up at index 2.
  EXPECT_NEAR(back.pixels[0], 200, 8);
  EXPECT_NEAR(back.pixels[2], 0, 8);

  EXPECT_FALSE(decoder->DecodeImage(Text("fake.png", "nope"), back, error));
  EXPECT_FALSE(decoder->EncodePng(Image{}, png, error));
}

// PNG chunks carry a CRC-32, so a forged header must carry a good one.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  // Starting from all ones and inverting at the end are both part of the CRC-32 that PNG uses;
  // leaving out either gives a checksum that a reader rejects.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Bits are taken lowest first, hence the right shift and the reflected polynomial. Going bit
    // by bit needs no table, which is enough for the 17 bytes summed here.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Overwrites four bytes in place, highest first, as PNG stores its integers: 100000 becomes 00 01
// 86 A0. The vector is not grown, so `at + 3` must already be a valid index.
void PutBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A picture whose header claims `w` x `h`, its pixels cut short.
std::vector<std::uint8_t> ForgedPicture(const std::string& ext, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b;
  cv::imencode(ext, cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), b);
  if (ext == ".png") {
    PutBe32(b, 16, w);  // IHDR: length, "IHDR", width, height, ...
    PutBe32(b, 20, h);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored right after them at 29. It has to be computed after both sizes are written, or it
    // would match the old header.
    PutBe32(b, 29, Crc32(&b[12], 17));
  } else {
    // The search starts after the two-byte start marker, and its bound keeps `i + 8` inside the
    // buffer. JPEG sizes have 16 bits, so a claim can be at most 65535; 60000 is written as EA 60.
    // Stopping at the first match leaves later bytes alone.
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
        b[i + 5] = static_cast<std::uint8_t>(h >> 8), b[i + 6] = static_cast<std::uint8_t>(h);
        b[i + 7] = static_cast<std::uint8_t>(w >> 8), b[i + 8] = static_cast<std::uint8_t>(w);
        break;
      }
  }
  b.resize(b.size() / 2);
  return b;
}

TEST_F(MediaTest, FilesThatCannotBeUsedAreClearErrors) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* ext;
    const char* expected;
  };
  // The expected texts are matched as substrings, so a message may say more after them. The
  // 20000x4 picture has only 80,000 pixels, far fewer than the others claim, so its refusal shows
  // that one long side is enough.
  const Case pictures[] = {
      {"a PNG claiming 100000x100000", ForgedPicture(".png", 100000, 100000), ".png",
       "the picture is too large (100000x100000 pixels"},
      {"a JPEG claiming 60000x60000", ForgedPicture(".jpg", 60000, 60000), ".jpg",
       "the picture is too large (60000x60000 pixels"},
      {"a PNG claiming 20000x4", ForgedPicture(".png", 20000, 4), ".png", "the picture is too large (20000x4 pixels"},
      {"an empty file", {}, ".png", "an empty file"},
  };
  for (const Case& c : pictures) {
    SCOPED_TRACE(c.what);
    // Cases with the same extension reuse one file name, so the file is truncated on opening and
    // no bytes of the previous case remain.
    std::string file = (dir / (std::string("p") + c.ext)).string();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                                  static_cast<std::streamsize>(c.bytes.size()));
    Image img;
    std::string error;
    EXPECT_FALSE(decoder->DecodeImage(file, img, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  double seconds = -1;
  std::string error;
  EXPECT_FALSE(decoder->AudioDuration(Wav("silent.wav", 0), seconds, error));
  EXPECT_EQ(error, "the sound has no samples");
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. The
  // decoder has to refuse it by file type before such an open, or the test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  EXPECT_FALSE(decoder->AudioDuration((dir / "pipe.wav").string(), seconds, error));
  EXPECT_EQ(error, "not a regular file");
}

TEST_F(MediaTest, TheHeadlessAudioManagerAndVideoPlayerTimeRealFiles) {
  engine.services().Set<IMediaDecoder>(decoder);
  engine.Step();

  HeadlessAudioManager audio;
  auto sound = std::make_shared<AudioEventAsset>();
  sound->name = "Pop";
  sound->file = Wav("pop.wav", 0.25);
  audio.AddEvent(sound);
  auto broken = std::make_shared<AudioEventAsset>();
  broken->name = "Vortex";
  broken->file = (dir / "vortex.wav").string();
  audio.AddEvent(broken);
  // Nothing has been played yet, so this warning comes from adding the event.
  EXPECT_TRUE(log.Contains("Audio event \"Vortex\" cannot play: cannot read its sound file \"" + broken->file +
                           "\": no such file"));

  audio.Play("Pop");
  audio.Play("Vortex");
  EXPECT_FALSE(audio.IsPlaying("Vortex"));
  // At 60 frames a second, 0.25 s is 15 frames: after 14 the sound is still playing (about 0.233
  // s), and the next step ends it.
  engine.RunFrames(14);
  EXPECT_TRUE(audio.IsPlaying("Pop"));
  engine.Step();
  EXPECT_FALSE(audio.IsPlaying("Pop"));

  auto clip = std::make_shared<VideoClipAsset>();
  clip->name = "lab";
  clip->file = Avi("lab.avi", 5);  // half a second
  auto& player = Create("screen").AddComponent<VideoPlayer>();
  player.SetClip(clip);
  player.Play();
  while (!player.isPrepared()) engine.Step();
  // Frames are counted from the moment the player is prepared. Half a second is 30 frames, so
  // after 29 it still plays, and the step further down brings it to its end.
  engine.RunFrames(29);
  EXPECT_TRUE(player.isPlaying());
  auto tex = player.texture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 16);
  EXPECT_NEAR(tex->image().pixels[0], 4 * 20, 8);  // 29/60 s: the fifth frame
  engine.Step();
  EXPECT_FALSE(player.isPlaying());
}

// The clip is written here: its length and rate come from the file, and each
// frame reaches the player's texture as playback time passes over it.
TEST_F(MediaTest, APlayerDecodesTheFramesOfARealClipAsItPlays) {
  engine.services().Set<IMediaDecoder>(decoder);
  auto clip = std::make_shared<VideoClipAsset>();
  clip->name = "steps";
  clip->file = Avi("steps.avi", 10);  // 1 s at 10 frames a second
  auto& player = Create("screen").AddComponent<VideoPlayer>();
  player.SetClip(clip);
  player.Prepare();
  // Preparing is not finished when the call returns, so length, rate and texture are read only
  // after the engine has been stepped until the player is ready.
  EXPECT_STREQ(player.StateName(), "preparing");
  while (!player.isPrepared()) engine.Step();
  EXPECT_DOUBLE_EQ(player.length(), 1.0);
  EXPECT_DOUBLE_EQ(player.frameRate(), 10);
  EXPECT_EQ(player.frameCount(), 10);
  // This raw pointer owns nothing; the rest of the test relies on the player keeping the same
  // texture object while it plays.
  auto* tex = dynamic_cast<Texture2D*>(player.texture().get());
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 16);
  EXPECT_EQ(tex->height(), 8);
  EXPECT_EQ(player.frame(), 0);  // prepared: the first picture is up
  EXPECT_NEAR(tex->image().pixels[0], 0, 8);

  player.Play();
  std::vector<long long> shown;
  // Taken while frame 0 is already showing, which is why the list of shown frames below starts at
  // 1.
  std::uint64_t revision = tex->revision();
  while (player.isPlaying()) {
    engine.Step();
    EXPECT_EQ(player.frame(), std::min(9LL, static_cast<long long>(std::floor(player.time() * 10 + 1e-6))));
    // A clip frame lasts about six engine steps, so many steps leave the texture as it was; only a
    // changed revision counts as a new picture.
    if (tex->revision() == revision) continue;
    revision = tex->revision();
    shown.push_back(player.frame());
    EXPECT_NEAR(tex->image().pixels[0], player.frame() * 20, 8) << player.frame();
    EXPECT_EQ(tex->image().pixels[3], 255);
  }
  // The exact list proves that no frame was skipped, repeated or shown out of order.
  EXPECT_EQ(shown, (std::vector<long long>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_DOUBLE_EQ(player.time(), 1.0);
  EXPECT_STREQ(player.StateName(), "prepared");  // at its end, the last picture stays
  EXPECT_EQ(tex->revision(), revision);
}

// Live, the frame loop never waits for the video worker: the picture may lag
// behind, but it only moves forwards and catches up with the clip's end.
TEST_F(MediaTest, LiveDecodingNeverWaitsAndCatchesUp) {
  engine.services().Set<IMediaDecoder>(decoder);
  auto settings = std::make_shared<VideoSettings>();
  settings->liveDecoding = true;
  engine.services().Set<VideoSettings>(settings);
  auto clip = std::make_shared<VideoClipAsset>();
  clip->name = "live";
  clip->file = Avi("live.avi", 10);
  auto& player = Create("screen").AddComponent<VideoPlayer>();
  player.SetClip(clip);
  player.Play();
  // A bound in wall time for the worker, not a wait: the loop only steps.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Before a first picture the frame number may be -1, the value also expected after stopping, so
  // the first comparison must allow it.
  long long last = -1;
  // Playback can end before the worker delivers the last picture, so the loop also runs on until
  // frame 9 shows. If the worker stalls, the deadline ends the loop and the checks below fail
  // instead of the test hanging.
  while ((player.isPlaying() || player.frame() < 9) && std::chrono::steady_clock::now() < deadline) {
    engine.Step();
    EXPECT_GE(player.frame(), last);
    last = player.frame();
  }
  EXPECT_TRUE(player.isPrepared());
  EXPECT_EQ(player.frame(), 9);
  ASSERT_TRUE(player.texture());
  EXPECT_NEAR(player.texture()->image().pixels[0], 9 * 20, 8);
  player.Stop();  // a decode may still be under way: it is dropped, never shown
  EXPECT_EQ(player.frame(), -1);
}

// Clips the catalogue read, whose files are then gone or damaged: the
// player says once which clip and why, and shows it as failed.
TEST_F(MediaTest, AClipThatCannotBeDecodedIsOneWarningAndAFailedState) {
  engine.services().Set<IMediaDecoder>(decoder);
  std::string good = Avi("good.avi", 10);
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::string file;
    const char* reason;  // empty: whatever the library says
  };
  const Case cases[] = {
      {"gone", (dir / "gone.avi").string(), "no such file"},
      {"not a video", Text("noise.avi", std::string(4096, 'x')), "not a video that can be decoded"},
      {"cut short", Text("cut.avi", bytes.substr(0, 400)), ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clip = std::make_shared<VideoClipAsset>();
    clip->name = c.what;
    clip->file = c.file;
    clip->duration = 1;  // as read when the book was loaded
    clip->frameRate = 10;
    clip->width = 16;
    clip->height = 8;
    std::string object = "screen" + std::to_string(++n);
    auto& player = Create(object).AddComponent<VideoPlayer>();
    player.SetClip(clip);
    // Object and clip names differ in each case, so warnings left in the log by earlier cases do
    // not match this prefix.
    std::string prefix = "Video player on '" + object + "' cannot prepare \"" + c.what +
                         "\": cannot decode its video file \"" + c.file + "\": ";
    // Counts over the whole log each time, so a repeated warning in the second attempt would raise
    // the result to 2. A line that ends at the prefix, giving no reason, does not count.
    auto warnings = [&] {
      int count = 0;
      for (const LogLine& l : log.Lines())
        if (l.text.rfind(prefix, 0) == 0 && l.text.size() > prefix.size()) count += l.level == LogLevel::Warning;
      return count;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {  // a second prepare does not warn again
      player.Play();
      engine.RunFrames(10);
      EXPECT_FALSE(player.isPrepared());
      EXPECT_FALSE(player.isPlaying());
      EXPECT_TRUE(player.failed());
      EXPECT_STREQ(player.StateName(), "failed");
      EXPECT_FALSE(player.error().empty());
      if (*c.reason) {
        EXPECT_EQ(player.error(), "cannot decode its video file \"" + c.file + "\": " + c.reason);
      }
      EXPECT_EQ(player.texture(), nullptr);
      EXPECT_EQ(warnings(), 1);
      // Stopping puts the player back before the next attempt, so the second Play is a fresh
      // request and not a continuation of the failed one.
      player.Stop();
    }
  }
}

TEST_F(MediaTest, TheCatalogueReadsDurationsThroughTheProbe) {
  // The returned paths are ignored because the JSON names the files relative to the directory
  // passed to Load.
  Wav("item.wav", 0.5);
  Avi("intro.avi", 10);
  Text("bad.wav", "x");
  std::string json = R"({"audio": {"Item1A": {"file": "item.wav"}, "Bad": {"file": "bad.wav"}},
                         "videos": {"intro": {"file": "intro.avi"}}})";
  std::string catalogue = Text("assets.json", json);
  AssetCatalogue assets;
  std::vector<LoadError> errors;
  assets.Load(catalogue, dir.string(), MakeMediaProbe(decoder), errors);
  ASSERT_TRUE(assets.Find<AudioEventAsset>("Item1A"));
  EXPECT_DOUBLE_EQ(assets.Find<AudioEventAsset>("Item1A")->duration, 0.5);
  ASSERT_TRUE(assets.Find<VideoClipAsset>("intro"));
  EXPECT_DOUBLE_EQ(assets.Find<VideoClipAsset>("intro")->duration, 1.0);
  EXPECT_EQ(assets.Find<VideoClipAsset>("intro")->width, 16);
  EXPECT_FALSE(assets.Find<AudioEventAsset>("Bad"));
  // One unreadable sound costs only its own entry: the other two assets load, and the single error
  // points to the offending JSON value.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "/audio/Bad/file");
}

}  // namespace
}  // namespace bookar
