// Scaling, stretching, alignment, rotation, billboards, texture scrolling.
#include "effects/billboard.h"
#include "effects/rotation.h"
#include "effects/scaling.h"
#include "effects/scroll_uv.h"
#include "platform/services/material.h"
#include "platform/services/rendering.h"
#include "platform/tween.h"
#include "support/engine_test.h"

namespace bookar::testing {
namespace {

using math::Approximately;
using math::SameRotation;

// Loads a small scene holding the component under test and lets the engine run for set times. The
// transform is set before the component is added, because several of these effects remember the
// authored scale or position when they start.
class MotionTest : public EngineTest {
 protected:
  // One object with component T (its transform set first), scene started.
  template <typename T>
  T& Make(Vector3 scale = {1, 1, 1}, Vector3 position = {0, 0, 0}, Vector3 euler = {0, 0, 0}) {
    T* c = nullptr;
    LoadScene("S", [&](Scene& s) {
      auto& o = s.CreateObject("Thing");
      o.transform().SetLocalScale(scale);
      o.transform().SetLocalPosition(position);
      o.transform().SetLocalEulerAngles(euler);
      c = &o.template AddComponent<T>();
    });
    engine.Step();  // OnStart
    return *c;
  }
  // Turns seconds into frames at 60 a second. Adding 0.5 rounds to the nearest whole frame, so a
  // product just below 66 does not lose one.
  void RunSeconds(double s) { engine.RunFrames(static_cast<int>(s * 60 + 0.5)); }
};

// ---- StretchIn ----------------------------------------------------------------

TEST_F(MotionTest, StretchInStartsFlatKeepsZAndGrowsToItsAuthoredHeight) {
  // The start lowers the object by half its height, 10 - 4 / 2 = 8, and flattens it. Growing ends
  // at 10 + 4 / 2 = 12. The tests wait for one step first, as the flat state comes from OnStart.
  auto& st = Make<StretchIn>({2, 4, 3}, {1, 10, 5});
  st.timeToScaleIn = 1;
  Transform& t = st.transform();
  EXPECT_TRUE(Approximately(t.localScale(), {2, 0, 3}));  // z stays 3
  EXPECT_TRUE(Approximately(t.localPosition(), {1, 8, 5}));
  EXPECT_FLOAT_EQ(st.scalingFactor, 4);
  st.ScaleIn();
  RunSeconds(0.5);
  // Growth is even over time, so half the time gives half of 4, within a frame or so.
  EXPECT_NEAR(t.localScale().y, 2, 0.1);
  RunSeconds(1);
  EXPECT_FALSE(st.growing());
  EXPECT_TRUE(Approximately(t.localScale(), {2, 4, 3}));
  EXPECT_TRUE(Approximately(t.localPosition(), {1, 12, 5}));  // half its height above where it was authored
}

TEST_F(MotionTest, StretchInAgainRestartsInsteadOfDoublingAndSurvivesASchedulerStop) {
  // Authored at height 2 and y 0, so every complete run must end at height 2 and y 1. Runs that
  // built on one another would push both higher.
  auto& st = Make<StretchIn>({1, 2, 1});
  st.timeToScaleIn = 1;
  st.ScaleIn();
  RunSeconds(0.5);
  // Stopping all routines must not leave the component believing it is still growing; the next
  // ScaleIn has to start from flat again.
  RoutineScheduler::StopAll();  // another experience turning off
  st.ScaleIn();                 // during the growth
  EXPECT_LT(st.transform().localScale().y, 0.1f);
  RunSeconds(1.5);
  EXPECT_FLOAT_EQ(st.transform().localScale().y, 2);
  st.ScaleIn();  // after it
  RunSeconds(1.5);
  EXPECT_FLOAT_EQ(st.transform().localScale().y, 2);
  EXPECT_FLOAT_EQ(st.transform().localPosition().y, 1);
}

// A duration of zero makes ScaleIn do nothing, so the object stays at the flat height its start
// gave it and does not jump to full size.
TEST_F(MotionTest, StretchInWithNoTimeChangesNothing) {
  auto& st = Make<StretchIn>({1, 2, 1});
  st.timeToScaleIn = 0;
  st.ScaleIn();
  RunSeconds(1);
  EXPECT_FLOAT_EQ(st.transform().localScale().y, 0);
}

// ---- ScaleModel1D / ScaleModel2D --------------------------------------------------

TEST_F(MotionTest, ScaleModel1DGrowsAlongItsAxisAndASecondCallStartsOver) {
  auto& m = Make<ScaleModel1D>({2, 3, 4});
  m.axis = ScaleModel1D::Axis::x;
  m.tweenDuration = 1;
  // ScaleIn is expected to show a hidden object itself, before the growth begins.
  m.gameObject().SetActive(false);
  m.ScaleIn();
  EXPECT_TRUE(m.gameObject().activeSelf());
  EXPECT_TRUE(Approximately(m.transform().localScale(), {0, 3, 4}));
  RunSeconds(0.5);
  // Keeps the first tween's id, because the second call replaces it. The old tween has to be
  // cancelled, or two tweens would write the same scale.
  std::int64_t first = m.scaleTween;
  m.ScaleIn();
  EXPECT_FALSE(engine.tweens().IsTweening(first));
  EXPECT_TRUE(Approximately(m.transform().localScale(), {0, 3, 4}));
  RunSeconds(1.1);
  EXPECT_TRUE(Approximately(m.transform().localScale(), {2, 3, 4}));
}

TEST_F(MotionTest, ScaleModel2DAxesInAndOut) {
  struct Case {
    ScaleModel2D::Axis axis;
    Vector3 zeroed;  // the authored (2, 3, 4) with the named axes at 0
  };
  using A = ScaleModel2D::Axis;
  // Every combination of axes starts from the authored (2, 3, 4): named axes go to 0 and the
  // others to their authored value.
  for (Case c : {Case{A::X, {0, 3, 4}}, Case{A::Y, {2, 0, 4}}, Case{A::Z, {2, 3, 0}}, Case{A::XZ, {0, 3, 0}},
                 Case{A::XY, {0, 0, 4}}, Case{A::YZ, {2, 0, 0}}, Case{A::XYZ, {0, 0, 0}}}) {
    auto& m = Make<ScaleModel2D>({2, 3, 4});
    m.axis = c.axis;
    m.tweenDuration = 0.5f;
    // The stray scale shows that ScaleIn works from the remembered scale: with axis X, even y and
    // z must return from 9 to 3 and 4.
    m.transform().SetLocalScale({9, 9, 9});  // something else changed it
    m.ScaleIn();
    EXPECT_TRUE(Approximately(m.transform().localScale(), c.zeroed)) << static_cast<int>(c.axis);
    RunSeconds(0.6);
    EXPECT_TRUE(Approximately(m.transform().localScale(), {2, 3, 4})) << static_cast<int>(c.axis);
  }
}

TEST_F(MotionTest, ScaleModel2DScaleOutShrinksTheNamedAxesWithAPullBack) {
  auto& m = Make<ScaleModel2D>({2, 3, 4});
  m.axis = ScaleModel2D::Axis::XZ;
  m.tweenDuration = 1;
  m.ScaleOut();
  // Six frames are a tenth of the duration, early enough to catch the scale above its starting
  // value.
  engine.RunFrames(6);
  EXPECT_GT(m.transform().localScale().x, 2);  // easeInBack swells first
  RunSeconds(1);
  EXPECT_TRUE(Approximately(m.transform().localScale(), {0, 3, 0}));
  // Shrinking to nothing does not deactivate the object; ScaleOut changes just the scale.
  EXPECT_TRUE(m.gameObject().activeSelf());
  // Grows the named axes to 1 and not to the authored 2 and 4, while y keeps its 3.
  m.ScaleInIdentity();
  RunSeconds(1.1);
  EXPECT_TRUE(Approximately(m.transform().localScale(), {1, 3, 1}));
}

TEST_F(MotionTest, OperationsOnANeverActiveObjectUseItsAuthoredScale) {
  // A timeline event may reach an object in the same frame that first shows it.
  ScaleModel1D* one = nullptr;
  StretchIn* stretch = nullptr;
  LoadScene("S", [&](Scene& s) {
    auto& hidden = s.CreateObject("Hidden");
    hidden.SetActive(false);
    auto& a = s.CreateObject("Column", &hidden);
    a.transform().SetLocalScale({2, 3, 4});
    one = &a.AddComponent<ScaleModel1D>();
    one->tweenDuration = 0.5f;
    auto& b = s.CreateObject("Tower", &hidden);
    b.transform().SetLocalScale({1, 2, 1});
    stretch = &b.AddComponent<StretchIn>();
    stretch->timeToScaleIn = 1;
  });
  engine.Step();
  // The parent is still inactive, so neither component has had its start. Each must take the
  // authored scale at this call, and the start that follows must not take it again from an object
  // already at or near zero.
  one->ScaleIn();
  stretch->ScaleIn();
  scene().FindPath("Hidden")->SetActive(true);
  RunSeconds(1.5);
  EXPECT_TRUE(Approximately(one->transform().localScale(), {2, 3, 4}));
  EXPECT_FLOAT_EQ(stretch->scalingFactor, 2);  // not re-taken from the half-grown height at its start
  EXPECT_TRUE(Approximately(stretch->transform().localScale(), {1, 2, 1}));
}

// ---- Scales, AlignObject ------------------------------------------------------------

TEST_F(MotionTest, ScalesGrowsForOneAndAHalfSecondsThenSnapsBack) {
  // Each axis goes from 1 to 4 in 1.5 s, which is 2 a second. After that it starts again from 1,
  // so 0.75 s into the next round it is near 1 + 0.75 x 2 = 2.5.
  auto& s = Make<Scales>();
  EXPECT_FLOAT_EQ(s.MaxScaleX, 4);
  RunSeconds(1.5);
  EXPECT_NEAR(s.transform().localScale().x, 4, 0.05);
  EXPECT_NEAR(s.transform().localScale().z, 4, 0.05);
  engine.RunFrames(2);
  // Two frames into the new round add less than 0.07, so a value under 1.1 proves the snap back.
  EXPECT_LT(s.transform().localScale().x, 1.1f);
  RunSeconds(0.75);
  EXPECT_NEAR(s.transform().localScale().y, 2.5, 0.1);
}

// The axis setting picks the coordinates taken from the target and the others stay. XZ turns (1,
// 2, 3) into (5, 2, 7), and a later Y call changes only the middle one.
TEST_F(MotionTest, AlignObjectLogsThenFollowsTheNamedAxes) {
  AlignObject* a = nullptr;
  SceneObject* target = nullptr;
  LoadScene("S", [&](Scene& s) {
    target = &s.CreateObject("Target");
    target->transform().SetPosition({5, 6, 7});
    auto& o = s.CreateObject("Follower");
    o.transform().SetPosition({1, 2, 3});
    a = &o.AddComponent<AlignObject>();
    a->target = &target->transform();
    a->axis = AlignObject::Axis::XZ;
  });
  engine.Step();
  EXPECT_TRUE(log.Contains("Follower Position is: (1, 2, 3)"));
  RunSeconds(6);
  EXPECT_TRUE(Approximately(a->transform().position(), {1, 2, 3}));  // move is off
  a->move = true;
  RunSeconds(0.1);
  EXPECT_TRUE(Approximately(a->transform().position(), {5, 2, 7}));
  // AlignAxis works at once, without waiting for a frame, and with the axis it is given instead of
  // the component's own setting.
  a->AlignAxis(AlignObject::Axis::Y);
  EXPECT_TRUE(Approximately(a->transform().position(), {5, 6, 7}));
}

// ---- rotation ------------------------------------------------------------------------

TEST_F(MotionTest, PlanetRotationTurnsWhileEnabledWhateverTheSchedulerDoes) {
  auto& p = Make<PlanetRotation>();
  // In spite of the field's name, the value acts as degrees per second here: 60 frames turn the
  // planet by 30 degrees.
  p.DegreesPerFrame = 30;
  RunSeconds(1);
  EXPECT_TRUE(SameRotation(p.transform().localRotation(), math::Euler(0, 30, 0), 0.5f));
  // The planet must not depend on the shared scheduler: stopping it here must not keep the
  // rotation from resuming when enabled again.
  RoutineScheduler::StopAll();
  p.SetEnabled(false);
  RunSeconds(1);
  EXPECT_TRUE(SameRotation(p.transform().localRotation(), math::Euler(0, 30, 0), 0.5f));
  p.SetEnabled(true);
  p.SetEnabled(false);
  p.SetEnabled(true);  // a quick off and on never runs it twice
  // One more second adds 30 to reach 60. Had the quick toggling started a second rotation, the
  // angle would be 90.
  RunSeconds(1);
  EXPECT_TRUE(SameRotation(p.transform().localRotation(), math::Euler(0, 60, 0), 0.5f));
}

TEST_F(MotionTest, RotateSpinsAboutTheWorldVerticalKeepingItsTilt) {
  // The default rate is 100 degrees a second, so the heading goes from 45 to 145. The 10 degree
  // tilt survives because the turn is about the world's vertical and not the object's own.
  auto& r = Make<Rotate>({1, 1, 1}, {0, 0, 0}, {10, 45, 0});
  engine.RunFrames(59);  // with the starting frame's own update: one second
  EXPECT_TRUE(SameRotation(r.transform().rotation(), math::Euler(10, 145, 0), 0.5f));
}

TEST_F(MotionTest, RotationAndSimpleRotateTurnByTheirRates) {
  auto& r = Make<Rotation>();  // defaults: (0, 1, 0) x 2
  RunSeconds(1);
  EXPECT_TRUE(SameRotation(r.transform().rotation(), math::Euler(0, 2, 0), 0.05f));

  auto& s = Make<SimpleRotate>({1, 1, 1}, {0, 0, 0}, {0, 0, 30});
  s.rotateValue = {0, 90, 0};
  // In world space the turn is applied in front of the existing rotation, which is why the
  // expected value multiplies the quarter turn from the left.
  s.space = Space::World;
  RunSeconds(1);
  // A quarter turn about the world vertical, whatever the object's own tilt.
  EXPECT_TRUE(SameRotation(s.transform().rotation(), math::AngleAxis(90, math::kUp) * math::Euler(0, 0, 30), 0.5f));
}

TEST_F(MotionTest, SpinInTimelineTurnsItsTurnsInTheGivenTime) {
  // One and a half turns are 540 degrees. The speed is even, so half of the 2 s gives 270; the
  // extra 0.1 s below lets the tween finish and be removed.
  auto& s = Make<SpinInTimeline>();
  s.rotations = 1.5f;
  s.axis = SpinInTimeline::Axis::y;
  s.Spin(2);
  RunSeconds(1);
  EXPECT_TRUE(SameRotation(s.transform().rotation(), math::Euler(0, 270, 0), 0.5f));
  RunSeconds(1.1);
  EXPECT_TRUE(SameRotation(s.transform().rotation(), math::Euler(0, 540, 0), 0.01f));
  EXPECT_FALSE(engine.tweens().IsTweening(&s.gameObject()));
}

// ---- ScrollUV -------------------------------------------------------------------------

TEST_F(MotionTest, ScrollUVMovesItsOwnMaterialsOffsetUnwrapped) {
  // The renderer is given a shared material, but the scroll must write to the renderer's own copy.
  // The shared one is checked at the end for having stayed at 0.
  auto shared = std::make_shared<Material>("Unlit/Texture");
  ScrollUV* sc = nullptr;
  LoadScene("S", [&](Scene& s) {
    auto& o = s.CreateObject("Water");
    o.AddComponent<Renderer>().SetSharedMaterial(shared);
    sc = &o.AddComponent<ScrollUV>();
  });
  engine.Step();
  RunSeconds(2.5);
  Renderer* r = sc->GetComponent<Renderer>();
  // The default speed is one unit of x a second. The offset is left to grow, so 2.5 s gives 2.5
  // and not 0.5.
  EXPECT_NEAR(r->material()->mainTextureOffset().x, 2.5, 0.02);
  EXPECT_FLOAT_EQ(r->material()->mainTextureOffset().y, 0);
  EXPECT_FLOAT_EQ(shared->mainTextureOffset().x, 0);  // other users of the material keep still
}

// ---- billboards -------------------------------------------------------------------------

class BillboardTest : public MotionTest {
 protected:
  // Builds three billboards at the origin and a camera at (0, 5, 5), with or without the rig as
  // its parent. The camera's position is set in world space, so it is the same in both cases and
  // only the parent differs.
  void Build(bool cameraWithParent) {
    LoadScene("S", [&](Scene& s) {
      auto& rig = s.CreateObject("Rig");
      rig.transform().SetPosition({0, 0, 5});
      // billboardBase faces the main camera's parent and not the camera, so leaving the parent out
      // takes its target away.
      auto& cam = cameraWithParent ? s.CreateObject("Camera", &rig) : s.CreateObject("Camera");
      cam.SetTag("MainCamera");
      cam.AddComponent<Camera>();
      cam.transform().SetPosition({0, 5, 5});
      camera = &cam;
      auto& o = s.CreateObject("Board");
      board = &o.AddComponent<BillboardToCamera>();
      board->cameraTransform = &cam.transform();
      base = &s.CreateObject("Base").AddComponent<billboardBase>();
      video = &s.CreateObject("Video").AddComponent<videoBillboard>();
    });
    engine.Step();
  }
  SceneObject* camera = nullptr;
  BillboardToCamera* board = nullptr;
  billboardBase* base = nullptr;
  videoBillboard* video = nullptr;
};

TEST_F(BillboardTest, EachFacesItsTarget) {
  Build(true);
  engine.Step();
  // About the vertical only: the camera above does not tilt it.
  EXPECT_TRUE(SameRotation(board->transform().rotation(), math::Identity(), 0.01f));
  board->trackCompletely = true;
  engine.Step();
  // From the origin to the camera the direction is (0, 5, 5), which is 45 degrees upwards. The rig
  // at (0, 0, 5) lies level, so the base faces straight along z.
  EXPECT_TRUE(Approximately(board->transform().forward(), glm::normalize(Vector3{0, 5, 5})));
  EXPECT_TRUE(Approximately(base->transform().forward(), {0, 0, 1}));  // the rig, level with it
  EXPECT_TRUE(Approximately(video->transform().forward(), glm::normalize(Vector3{0, 5, 5})));
}

TEST_F(BillboardTest, ADegenerateFrameKeepsTheLastRotationAndAMissingCameraParentWarnsOnce) {
  // No parent for the camera, so billboardBase has nothing to face from the first frame on.
  Build(false);
  board->trackCompletely = true;
  engine.Step();
  Quaternion before = board->transform().rotation();
  // Board and camera now share one position, so the direction between them has length zero and
  // normalising it would give NaN. The board has to skip that frame's turn.
  board->transform().SetPosition({0, 5, 5});  // on the camera itself
  engine.Step();
  EXPECT_TRUE(SameRotation(board->transform().rotation(), before));
  EXPECT_FALSE(std::isnan(board->transform().rotation().w));
  engine.RunFrames(5);
  // Several frames have passed without a target by now, so a count of one shows that the warning
  // is not repeated each frame.
  EXPECT_EQ(log.Count("billboardBase on 'Base' has no main camera parent to face"), 1);
}

}  // namespace
}  // namespace bookar::testing
