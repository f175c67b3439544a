#include "backends/media/media_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

class MediaTest : public testing::EngineTest {
 protected:
  std::shared_ptr<IMediaDecoder> decoder = MakeMediaDecoder();
  fs::path dir;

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
    std::vector<short> samples(static_cast<std::size_t>(seconds * 8000), 0);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return path;
  }

  // `frames` frames of 16 x 8 at 10 frames per second; frame i is grey i * 20.
  std::string Avi(const std::string& name, int frames) {
    std::string path = (dir / name).string();
    cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(16, 8));
    EXPECT_TRUE(w.isOpened());
    for (int i = 0; i < frames; ++i) w.write(cv::Mat(8, 16, CV_8UC3, cv::Scalar::all(i * 20)));
    w.release();
    return path;
  }

  std::string Text(const std::string& name, const std::string& content) {
    std::string path = (dir / name).string();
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
  for (double t : {0.55, 0.6, 0.0, 5.0}) {  // forwards, backwards and past the end
    ASSERT_TRUE(reader->ReadFrame(t, img, error)) << error;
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
  EXPECT_NEAR(back.pixels[0], 200, 8);
  EXPECT_NEAR(back.pixels[2], 0, 8);

  EXPECT_FALSE(decoder->DecodeImage(Text("fake.png", "nope"), back, error));
  EXPECT_FALSE(decoder->EncodePng(Image{}, png, error));
}

// PNG chunks carry a CRC-32, so a forged header must carry a good one.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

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
    PutBe32(b, 29, Crc32(&b[12], 17));
  } else {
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
  EXPECT_TRUE(log.Contains("Audio event \"Vortex\" cannot play: cannot read its sound file \"" + broken->file +
                           "\": no such file"));

  audio.Play("Pop");
  audio.Play("Vortex");
  EXPECT_FALSE(audio.IsPlaying("Vortex"));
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
  engine.RunFrames(29);
  EXPECT_TRUE(player.isPlaying());
  auto tex = player.texture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 16);
  EXPECT_NEAR(tex->image().pixels[0], 4 * 20, 8);  // 29/60 s: the fifth frame
  engine.Step();
  EXPECT_FALSE(player.isPlaying());
}

TEST_F(MediaTest, TheCatalogueReadsDurationsThroughTheProbe) {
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
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "/audio/Bad/file");
}

}  // namespace
}  // namespace bookar
