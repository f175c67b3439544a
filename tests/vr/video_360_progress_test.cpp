// The 360 scene saves the step parked on the AR page once the clip has played
// to its end, on the real embedded store; after back it saves nothing.
#include "accounts/accounts_fixture.h"
#include "platform/services/video.h"
#include "vr/registration.h"
#include "vr/video_360.h"

namespace bookar::testing {
namespace {

class Video360ProgressTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    engine.scenes().Register("Book", [](Scene& s, std::string&) {
      s.CreateObject("BookRoot");
      return true;
    });
  }
  // Signed in, a step parked, then the 360 scene with a 2 s clip (no fade,
  // back button or stereo helper: each step goes on without them).
  void Enter() {
    ParentWithChildren(1);
    LoadMenu();
    SignIn();
    auto clip = std::make_shared<VideoClipAsset>();
    clip->name = "Globe";
    clip->duration = 2;
    clip->width = 8;
    clip->height = 4;
    clip->frameRate = 10;
    Video360SceneManager::video = clip;
    LoadScene("360Video", [this](Scene& s) {
      SceneObject& floater = s.CreateObject("Floater");
      floater.AddComponent<RecordProgress>();
      floater.AddComponent<RecordProgressAssist>();
      RecordProgress& item = s.CreateObject("PageItem").AddComponent<RecordProgress>();
      item.appName = kApp;
      item.expName = "B";
      item.stepNum = "globe360";
      SceneObject& sphere = s.CreateObject("Sphere");
      player = &sphere.AddComponent<VideoPlayer>();
      manager = &s.CreateObject("Manager").AddComponent<Video360SceneManager>();
      manager->player = player;
      manager->mainScene = "Book";
    });
    scene().FindPath("PageItem")->GetComponent<RecordProgress>()->SetFloaterProgress();
    store->writes.clear();
  }
  VideoPlayer* player = nullptr;
  Video360SceneManager* manager = nullptr;
};

TEST_F(Video360ProgressTest, WatchedToTheEndTheParkedStepIsSavedOnce) {
  Enter();
  ASSERT_TRUE(RunUntil([&] { return engine.scenes().ActiveSceneName() == "Book"; }, 400));
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 1);
  auto docs = Docs("AppExpProgress");
  ASSERT_EQ(docs.size(), 1u);
  DocMap fields = docs[0].ToMap();
  const std::string* text = fields["Experiments"].String();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->find("globe360"), std::string::npos) << *text;
}

TEST_F(Video360ProgressTest, AfterBackNothingIsSaved) {
  Enter();
  engine.RunFor(1);
  ASSERT_TRUE(player->isPlaying());
  manager->Back();
  ASSERT_TRUE(RunUntil([&] { return engine.scenes().ActiveSceneName() == "Book"; }, 400));
  Settle();
  EXPECT_EQ(store->writes["AppExpProgress"], 0);
}

}  // namespace
}  // namespace bookar::testing
