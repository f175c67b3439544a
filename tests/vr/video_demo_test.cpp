// The sample book's magnets videos through the runner, as `make demo` runs
// them: the page's film (decoded from its file) and timeline screens, the
// page lost mid-film, the narrated scene that starts over, the gallery and
// the single-video scene with the film the page hands over.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "platform/content/registry.h"
#include "support/dump_query.h"
#include "support/sample_run.h"
#include "vr/registration.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class VideoDemoTest : public testing::SampleBookRun {};

const json* Component(const json& dump, const std::string& path, const std::string& type) {
  return testing::DumpedComponent(dump, path, type);
}
bool Active(const json& dump, const std::string& path) {
  const json* o = testing::FindDumped(dump["objects"], path);
  return o && (*o)["active"].get<bool>();
}
json Video(const json& dump, const std::string& player) {
  for (const json& v : dump["videos"])
    if (v["player"] == player) return v;
  return nullptr;
}
int Count(const std::string& log, const std::string& text) {
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST_F(VideoDemoTest, TheScreensAndTheThreeVideoScenesPlayAndReturn) {
  std::string log;
  auto d = Run("Menu", "video-demo.script", {11, 16.5, 18.5, 32, 38.5, 56, 62, 73, 78}, &log);

  // The film screen: decoded from its file, the frame following the time.
  EXPECT_EQ(d[11]["scene"], "ScienceAR_02");
  json film = Video(d[11], "Magnets/FilmScreen");
  ASSERT_FALSE(film.is_null()) << d[11]["videos"];
  EXPECT_EQ(film["state"], "playing");
  EXPECT_EQ(film["frameCount"], 24);
  EXPECT_EQ(film["frame"].get<int>(), static_cast<int>(std::floor(film["time"].get<double>() * 8 + 1e-6)));
  EXPECT_GT(film["frame"].get<int>(), 0);
  EXPECT_EQ((*Component(d[11], "Magnets/FilmScreen", "Renderer"))["properties"]["_MainTex"]["texture"], "MagnetFilm");
  EXPECT_TRUE(Active(d[11], "Magnets/BarMagnet"));
  EXPECT_NE(log.find("Video player on 'FilmScreen' prepared \"MagnetFilm\": 3 s, 24 frames of 32x24 at 8 fps"),
            std::string::npos);
  EXPECT_EQ(Count(log, "] VIDEO FINISHED PLAYING\n"), 1) << "the second showing is cut short by the page loss";

  // The timeline screen: its director plays; the film screen is off.
  EXPECT_EQ((*Component(d[16.5], "Magnets/FieldScreen", "PlayableDirector"))["state"], "Playing");
  EXPECT_EQ((*Component(d[16.5], "Magnets/FilmScreen", "InteractiveVideo"))["videoPlaying"], false);
  EXPECT_EQ((*Component(d[16.5], "Magnets/FilmScreen", "Renderer"))["enabled"], false);
  // The page lost mid-film: screens and model off, the film stopped.
  EXPECT_FALSE(Active(d[18.5], "Magnets/FilmScreen"));
  EXPECT_FALSE(Active(d[18.5], "Magnets/FieldScreen"));
  EXPECT_FALSE(Active(d[18.5], "Magnets/BarMagnet"));
  EXPECT_EQ(Video(d[18.5], "Magnets/FilmScreen")["state"], "idle");

  // The narrated scene plays its voice-over, then again after a restart.
  EXPECT_EQ(d[32]["scene"], "MagnetsVR");
  EXPECT_EQ((*Component(d[32], "Narration", "PlayableDirector"))["state"], "Playing");
  EXPECT_TRUE(Active(d[32], "Caption"));
  EXPECT_EQ(d[38.5]["scene"], "MagnetsVR");
  EXPECT_EQ((*Component(d[38.5], "Narration", "PlayableDirector"))["state"], "Playing");
  EXPECT_LT((*Component(d[38.5], "Narration", "PlayableDirector"))["time"].get<double>(), 3) << "started over";

  // The gallery: the film, then the lab, which stopped it first.
  EXPECT_EQ(d[56]["scene"], "VideoGallery");
  EXPECT_EQ(Video(d[56], "Gallery/CrystalLab")["state"], "playing");
  EXPECT_EQ(Video(d[56], "Gallery/MagnetFilm")["state"], "idle");
  std::size_t stop = log.find("MagnetFilmis playing: True");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_LT(stop, log.find("Video player on 'CrystalLab' prepared \"LabCrystals\""));
  EXPECT_EQ(d[62]["scene"], "ScienceAR_02");

  // The single-video scene plays the handed-over film, then returns once.
  EXPECT_EQ(d[73]["scene"], "FilmVR");
  json handed = Video(d[73], "Film/Screen");
  EXPECT_EQ(handed["clip"], "MagnetFilm") << "not the scene's own title card";
  EXPECT_EQ(handed["state"], "playing");
  EXPECT_EQ(d[78]["scene"], "ScienceAR_02");
  EXPECT_EQ(Count(log, "TRIGGERING"), 1);
}

}  // namespace
}  // namespace bookar
