#include "support/ar_fixture.h"

namespace bookar::testing {
namespace {

class RecordingItem : public InteractiveItem {
 public:
  int hovers = 0, endHovers = 0, clicks = 0;
  HookLog* hooks = nullptr;

 protected:
  void OnCreate() override { pageExperience = GetComponentInParent<PageExperience>(true); }
  void HoveringBehavior() override { ++hovers; }
  void EndHoveringBehavior() override { ++endHovers; }
  void ClickedBehavior() override {
    ++clicks;
    if (hooks) hooks->calls.push_back(ObjectName() + ":clicked");
  }
};

class GazeTest : public ArTest {
 protected:
  void SetUp() override {
    ArTest::SetUp();
    LoadScene("AR", [&](Scene& s) {
      auto p = AddPage(s, "Page1", 0);
      // A second experience on the same page, to see the click's reset.
      auto& second = p.object->AddComponent<RecordingExperience>();
      second.hooks = &hooks;
      a = AddItem(s, *p.object, "A", {-0.5f, 0, 2});
      b = AddItem(s, *p.object, "B", {0.5f, 0, 2});
      auto& wall = s.CreateObject("Wall");  // a collider without an item
      wall.transform().SetPosition({0, 1, 2});
      wall.AddComponent<BoxCollider>().size = {0.2f, 0.2f, 0.2f};
      AddRig(s);
    });
    // The page is in view where it was authored (items on a page out of view are out of the gaze's reach).
    tracking->ShowPage("Page1", Matrix4(1.0f));
    engine.Step();
    hooks.calls.clear();
  }

  RecordingItem* AddItem(Scene& s, SceneObject& page, const std::string& name, Vector3 at) {
    auto& o = s.CreateObject(name, &page);
    o.transform().SetPosition(at);
    o.AddComponent<BoxCollider>().size = {0.2f, 0.2f, 0.2f};
    auto& item = o.AddComponent<RecordingItem>();
    item.hooks = &hooks;
    return &item;
  }
  void Look(RecordingItem* item) { camera->transform().LookAt(item->transform().position()); }
  void LookAway() { camera->transform().SetRotation(math::Euler(0, 180, 0)); }
  void LookAtWall() { camera->transform().LookAt({0, 1, 2}); }

  RecordingItem* a = nullptr;
  RecordingItem* b = nullptr;
};

TEST_F(GazeTest, FillStartsOnTheSecondFrameAndClicksOnceAfterTheFillTime) {
  Look(a);
  engine.Step();
  EXPECT_EQ(a->hovers, 0);  // the first frame only records the object
  EXPECT_FALSE(reticle->isTweening);
  engine.Step();
  EXPECT_EQ(a->hovers, 1);
  EXPECT_TRUE(reticle->isTweening);
  EXPECT_TRUE(log.Contains("YE1"));
  engine.RunFrames(59);
  EXPECT_EQ(a->hovers, 60);  // every frame
  EXPECT_EQ(a->clicks, 0);
  EXPECT_GT(fill->fillAmount, 0.9f);
  engine.Step();  // 1 s after the fill began
  EXPECT_EQ(a->clicks, 1);
  EXPECT_EQ(fill->fillAmount, 0);
  EXPECT_FALSE(reticle->isTweening);
  EXPECT_TRUE(reticle->previousGazeInteraction == a);
  engine.RunFrames(120);  // staying on it fills no more
  EXPECT_EQ(a->clicks, 1);
  EXPECT_EQ(log.Count("YE1"), 1);
}

TEST_F(GazeTest, LeavingBeforeTheFillCompletesCancelsIt) {
  Look(a);
  engine.RunFrames(30);
  LookAway();
  engine.Step();
  EXPECT_EQ(a->endHovers, 1);
  EXPECT_EQ(fill->fillAmount, 0);
  EXPECT_FALSE(reticle->isTweening);
  engine.RunFrames(60);
  EXPECT_EQ(a->clicks, 0);
  EXPECT_EQ(a->endHovers, 1);
}

TEST_F(GazeTest, TriggeredItemsAreHoveredButNeverFilled) {
  a->SetIsTriggered(true);
  Look(a);
  engine.RunFrames(100);
  EXPECT_EQ(a->hovers, 99);
  EXPECT_EQ(a->clicks, 0);
  EXPECT_FALSE(reticle->isTweening);
}

TEST_F(GazeTest, TheItemClickedLastFillsAgainOnlyAfterAnotherClickOrAReset) {
  Look(a);
  engine.RunFrames(62);
  ASSERT_EQ(a->clicks, 1);
  // Away and back: no fill.
  LookAway();
  engine.Step();
  Look(a);
  engine.RunFrames(100);
  EXPECT_EQ(a->clicks, 1);
  // Click B, then back to A: A fills again.
  Look(b);
  engine.RunFrames(62);
  ASSERT_EQ(b->clicks, 1);
  Look(a);
  engine.RunFrames(62);
  EXPECT_EQ(a->clicks, 2);
  // Reset clears the memory at once.
  reticle->Reset();
  engine.RunFrames(61);
  EXPECT_EQ(a->clicks, 3);
}

TEST_F(GazeTest, BackAfterEmptySpaceResumesInTheFirstFrame) {
  Look(a);
  engine.RunFrames(2);
  LookAway();
  engine.RunFrames(5);
  int before = a->hovers;
  Look(a);
  engine.Step();
  EXPECT_EQ(a->hovers, before + 1);
  EXPECT_TRUE(reticle->isTweening);
}

TEST_F(GazeTest, MovingStraightFromOneItemToAnother) {
  Look(a);
  engine.RunFrames(3);
  Look(b);
  engine.Step();
  EXPECT_EQ(a->endHovers, 1);  // in the first frame on B
  EXPECT_EQ(b->hovers, 0);
  engine.Step();
  EXPECT_EQ(b->hovers, 1);
  // A collider without an item ends the hover like empty space and clears the last object.
  LookAtWall();
  engine.Step();
  EXPECT_EQ(b->endHovers, 1);
  EXPECT_FALSE(ray->lastObject);
  Look(b);
  engine.Step();
  EXPECT_EQ(b->hovers, 1);  // needs two frames again
}

TEST_F(GazeTest, AClickResetsTheOtherExperiencesOfThePageFirst) {
  Look(a);
  engine.RunFrames(62);
  // The page's first experience is the item's own; the second one is reset, then the click runs.
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"Page1:reset", "A:clicked"}));
}

// The gaze passes through what lies on a page the tracker does not see, as
// the picture leaves it out (its experience may leave its items active, and
// they stand where the page was last seen), and rests on what is behind.
TEST_F(GazeTest, ItemsOnAPageOutOfViewAreOutOfReach) {
  auto& page2 = scene().CreateObject("Page2");
  page2.AddComponent<ExtendedTrackableEventHandler>().targetName = "Page2";
  RecordingItem* c = AddItem(scene(), page2, "C", a->transform().position() * 0.5f);  // in front of A
  Look(a);
  struct Step { const char* view; RecordingItem* hovered; };
  const Step steps[] = {
      {"Page1", a},      // Page2 never seen: through C to A
      {"Page2", c},      // Page1 lost (its experience left A active), Page2 in view
      {"none", nullptr}, // neither
      {"Page1", a},
  };
  for (const Step& s : steps) {
    std::string v = s.view;
    if (v == "none") tracking->ShowNothing();
    else tracking->ShowPage(v, Matrix4(1.0f));
    int hoversA = a->hovers, hoversC = c->hovers;
    engine.RunFrames(3);
    EXPECT_EQ(a->hovers > hoversA, s.hovered == a) << v;
    EXPECT_EQ(c->hovers > hoversC, s.hovered == c) << v;
    EXPECT_TRUE(a->gameObject().activeInHierarchy() && c->gameObject().activeInHierarchy()) << v;
  }
}

TEST_F(GazeTest, ReticleInteractionShowsAndHidesTheReticle) {
  auto& door = scene().CreateObject("Door");
  door.transform().SetPosition({0, -1, 2});
  door.AddComponent<BoxCollider>().size = {0.2f, 0.2f, 0.2f};
  auto& ri = door.AddComponent<ReticleInteraction>();
  int clicked = 0;
  ri.SetClickAction([&] { ++clicked; });
  reticle->ToggleOnOff(true);
  engine.Step();
  EXPECT_FALSE(reticle->isOn);  // hidden when it starts
  camera->transform().LookAt({0, -1, 2});
  engine.RunFrames(62);
  EXPECT_EQ(clicked, 1);
  EXPECT_TRUE(reticle->isOn);
  LookAway();
  engine.Step();
  EXPECT_FALSE(reticle->isOn);
  ri.hideOnEndHovering = false;
  ri.Hovering();
  ri.EndHovering();
  EXPECT_TRUE(reticle->isOn);
}

}  // namespace
}  // namespace bookar::testing
