// The sample book's hand-overs into VR through the runner, as `make demo`
// runs them: the room, the Earth scene, the lab and the 360 video, hand-held
// and then in the mixed setting, back to the AR book each time.
#include <unistd.h>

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
#include "vr/registration.h"
#include "support/dump_query.h"
#include "support/sample_run.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class VrDemoTest : public testing::SampleBookRun {};

const json* Find(const json& objects, const std::string& path) { return testing::FindDumped(objects, path); }
const json* FindComponent(const json& dump, const std::string& path, const std::string& type) {
  return testing::DumpedComponent(dump, path, type);
}
bool DumpedActive(const json& dump, const std::string& path) {
  const json* o = Find(dump["objects"], path);
  return o && (*o)["active"].get<bool>();
}


std::string DumpedText(const json& dump, const std::string& path, const std::string& type = "Text") {
  const json* c = FindComponent(dump, path, type);
  return c ? (*c)["text"].get<std::string>() : "<none>";
}

TEST_F(VrDemoTest, EveryHandOverLeadsInAndBackHandHeldAndMixed) {
  std::string log;
  auto d = Run("ARBook", "vr-demo.script", {7, 12, 16, 27, 33, 50, 69, 80, 92, 110, 140, 158.5}, &log);

  // Hand-held: the room item's hand-over is under way, then the room.
  EXPECT_EQ(d[7]["scene"], "ARBook");
  EXPECT_EQ(d[7]["StereoVRHelper.transitioning"], true);
  EXPECT_TRUE(DumpedActive(d[7], "SharedParticles/Transition"));
  EXPECT_FALSE(DumpedActive(d[7], "HeadsetWarning")) << "no warning hand-held";
  EXPECT_EQ(d[12]["scene"], "VRRoom");
  EXPECT_EQ(d[12]["StereoVRHelper.transitioning"], false);
  EXPECT_TRUE(DumpedActive(d[12], "MonoCamera"));
  EXPECT_FALSE(DumpedActive(d[12], "StereoCamera"));
  EXPECT_EQ(d[16]["scene"], "ARBook");

  // The Earth scene plays its timeline, then starts over.
  EXPECT_EQ(d[27]["scene"], "EarthVR");
  EXPECT_EQ((*FindComponent(d[27], "EarthManager", "PlayableDirector"))["state"], "Playing");
  EXPECT_TRUE(DumpedActive(d[27], "Caption"));
  EXPECT_EQ(d[33]["scene"], "EarthVR");
  EXPECT_LT(d[33]["frame"].get<int>() - d[27]["frame"].get<int>(), 6 * 60 + 1);
  EXPECT_EQ((*FindComponent(d[33], "EarthManager", "PlayableDirector"))["state"], "Stopped") << "reloaded, before its timeline";

  // The lab shows the handed-over pictures and plays its video on the screen.
  EXPECT_EQ(d[50]["scene"], "LabVR");
  EXPECT_EQ((*FindComponent(d[50], "Room/LeftPicture", "Renderer"))["properties"]["_MainTex"]["texture"], "LabLeft");
  EXPECT_EQ((*FindComponent(d[50], "Room/RightPicture", "Renderer"))["properties"]["_MainTex"]["texture"], "LabRight");
  EXPECT_EQ((*FindComponent(d[50], "Room/Screen", "VideoPlayer"))["isPlaying"], true);
  EXPECT_EQ((*FindComponent(d[50], "LabManager", "LabVRExperience"))["labVRData"], "CrystalLab");

  // The 360 clip on the sphere, turned by the item's correction.
  EXPECT_EQ(d[69]["scene"], "360Video");
  EXPECT_NEAR(Find(d[69]["objects"], "VideoSphere")->at("rotation")[1].get<double>(), 90, 1e-3);
  EXPECT_EQ((*FindComponent(d[69], "VideoSphere", "VideoPlayer"))["isPlaying"], true);
  EXPECT_EQ((*FindComponent(d[69], "VideoSphere", "Renderer"))["properties"]["_MainTex"]["texture"], "Globe360");
  EXPECT_NE(log.find("360 VIDEO DONE!!!!!"), std::string::npos);

  // Mixed: the Earth item's hand-over, then its warning with the countdown.
  EXPECT_EQ(d[80]["scene"], "ARBook");
  EXPECT_EQ(d[80]["StereoVRHelper.transitioning"], true);
  EXPECT_EQ(d[92]["scene"], "EarthVR");
  EXPECT_TRUE(DumpedActive(d[92], "StereoCamera"));
  EXPECT_TRUE(DumpedActive(d[92], "Canvas/VRWarning")) << "the leave-headset countdown after back";
  // The lab warns with its label in the 3-D scene; the 360 page with the panel.
  EXPECT_EQ(d[110]["scene"], "ARBook");
  EXPECT_TRUE(DumpedActive(d[110], "LabWarning"));
  EXPECT_EQ(DumpedText(d[110], "LabWarning/Count", "TextMesh"), "5");
  EXPECT_EQ(d[140]["scene"], "ARBook");
  EXPECT_TRUE(DumpedActive(d[140], "HeadsetWarning"));
  EXPECT_EQ(DumpedText(d[140], "HeadsetWarning/LeftCount"), "5");
  EXPECT_EQ(DumpedText(d[140], "HeadsetWarning/RightCount"), "5");

  EXPECT_EQ(d[158.5]["scene"], "ARBook");
  EXPECT_EQ(d[158.5]["StereoVRHelper.transitioning"], false);
  EXPECT_EQ((*FindComponent(d[158.5], "ARCamera", "Camera"))["targetTexture"], nullptr) << "the AR scene stays mono";
  EXPECT_EQ((*FindComponent(d[158.5], "ViewingSetting", "XRHelper"))["mixedMode"], true);
  std::size_t count = 0;
  for (std::size_t at = log.find("360 VIDEO DONE!!!!!"); at != std::string::npos; at = log.find("360 VIDEO DONE!!!!!", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << "watched to the end in both settings";
}

}  // namespace
}  // namespace bookar
