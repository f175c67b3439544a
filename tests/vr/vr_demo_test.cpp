// The sample book's VR room through the runner, as `make demo` runs it:
// hand-held in and out, then the mixed setting with its countdown.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "platform/content/registry.h"
#include "vr/registration.h"

namespace bookar {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class VrDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVrState();
    data = fs::temp_directory_path() / ("bookar-vr-demo-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    setenv("BOOKAR_DATA_DIR", data.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("BOOKAR_DATA_DIR");
    fs::remove_all(data);
    ComponentRegistry::Get().Clear();
    ResetVrState();
  }
  // The state after `seconds` of the demo.
  json RunFor(double seconds, std::string* logOut = nullptr) {
    ResetVrState();
    fs::path book = fs::path(std::getenv("BOOKAR_SOURCE_DIR")) / "content" / "sample-book";
    RunOptions options;
    options.project = book.string();
    options.script = (book / "vr-demo.script").string();
    options.dumpFile = (data / "dump.json").string();
    options.seconds = seconds;
    std::ostringstream out;
    {
      BookRunner runner(options, out);
      EXPECT_TRUE(runner.Prepare()) << out.str();
      EXPECT_EQ(runner.Run(), 0) << out.str();
    }
    EXPECT_EQ(out.str().find("error:"), std::string::npos) << out.str();
    if (logOut) *logOut = out.str();
    std::ifstream dump(options.dumpFile);
    return json::parse(dump);
  }
  fs::path data;
};

const json* Find(const json& objects, const std::string& path) {
  for (const json& o : objects) {
    if (o["path"] == path) return &o;
    if (o.contains("children"))
      if (const json* c = Find(o["children"], path)) return c;
  }
  return nullptr;
}
const json* Component(const json& dump, const std::string& path, const std::string& type) {
  const json* o = Find(dump["objects"], path);
  if (!o || !o->contains("components")) return nullptr;
  for (const json& c : (*o)["components"])
    if (c["type"] == type) return &c;
  return nullptr;
}
bool Active(const json& dump, const std::string& path) {
  const json* o = Find(dump["objects"], path);
  return o && (*o)["active"].get<bool>();
}

TEST_F(VrDemoTest, HandHeldTheMonoCameraFollowsTheGyroscopeAndTheBackButtonShows) {
  json d = RunFor(6.5);
  EXPECT_EQ(d["scene"], "VRRoom");
  EXPECT_TRUE(Active(d, "MonoCamera"));
  EXPECT_FALSE(Active(d, "StereoCamera"));
  EXPECT_NEAR(Find(d["objects"], "MonoCamera")->at("rotation")[1].get<double>(), 60, 0.01) << "turned 60 right";
  EXPECT_EQ((*Component(d, "BackHolder", "VrBackButton"))["isShowing"], true);
  EXPECT_TRUE(Active(d, "BackHolder/BackButton"));
}

TEST_F(VrDemoTest, HandHeldTheBackButtonReturnsToTheArBookWithoutACountdown) {
  json d = RunFor(10.5);
  EXPECT_EQ(d["scene"], "ARBook");
  EXPECT_EQ((*Component(d, "ARCamera", "Camera"))["targetTexture"], nullptr);
}

TEST_F(VrDemoTest, MixedTheStereoCameraShowsAndTheWarningCountsDown) {
  json d = RunFor(20.5);
  EXPECT_EQ(d["scene"], "VRRoom");
  EXPECT_FALSE(Active(d, "MonoCamera"));
  EXPECT_TRUE(Active(d, "StereoCamera"));
  const json* left = Component(d, "StereoCamera/LeftEye", "Camera");
  ASSERT_NE(left, nullptr);
  EXPECT_EQ((*left)["enabled"], true);
  EXPECT_EQ((*left)["rect"][2], 0.5) << "the default headless screen is narrower than the viewer";
  EXPECT_TRUE(Active(d, "Canvas/VRWarning"));
  const json* count = Component(d, "Canvas/VRWarning/LeftCount", "Text");
  ASSERT_NE(count, nullptr);
  EXPECT_FALSE((*count)["text"].get<std::string>().empty());
  EXPECT_EQ((*Component(d, "Canvas/VRWarning/RightCount", "Text"))["text"], (*count)["text"]);
}

TEST_F(VrDemoTest, MixedTheRunEndsBackInTheHandHeldArBook) {
  std::string log;
  json d = RunFor(27, &log);
  EXPECT_EQ(d["scene"], "ARBook");
  EXPECT_EQ((*Component(d, "ARCamera", "Camera"))["targetTexture"], nullptr) << "the AR scene stays mono";
  EXPECT_FALSE(Active(d, "StereoRig"));
  EXPECT_EQ((*Component(d, "ViewingSetting", "XRHelper"))["mixedMode"], true);
}

}  // namespace
}  // namespace bookar
