// The gyroscope's heading offset, the head-locked back button and the two
// follow components.
#include "vr_fixture.h"

namespace bookar::testing {
namespace {

// The attitude that turns the camera to `view` through the gyro product.
Quaternion AttitudeFor(const Quaternion& view) {
  // Solves view = Euler(90,0,0) * attitude * Euler(0,0,180) for the attitude. Quaternion products
  // do not commute, so each inverse has to stay on its own side. If the product in CameraRotation
  // changes, this must change with it, or every test that calls Hold feeds in the wrong pose.
  return glm::inverse(math::Euler(90, 0, 0)) * view * glm::inverse(math::Euler(0, 0, 180));
}

// Euler angles read back from a transform run from 0 to 360, so a pitch of -40 comes back as 320
// and a tiny negative error as almost 360. Folding the upper half down gives -40 and about 0,
// which EXPECT_NEAR can compare.
float Signed(float degrees) { return degrees > 180 ? degrees - 360 : degrees; }

class GyroTest : public VrTest {
 protected:
  GyroController* gyro = nullptr;
  Transform* sphere = nullptr;
  // Each call loads a new scene and points gyro at its new component, so one test can build
  // several times. The sphere is wired inside the callback because its rotation is read right
  // after Build, before any step.
  void Build(bool withSphere = false) {
    LoadScene("VR", [&](Scene& s) {
      auto& cam = s.CreateObject("Camera");
      cam.SetTag("MainCamera");
      cam.AddComponent<Camera>();
      gyro = &cam.AddComponent<GyroController>();
      if (withSphere) {
        sphere = &s.CreateObject("Sphere").transform();
        gyro->sphere = sphere;
      }
    });
  }
  // Takes the view the camera should end up with, not the raw sensor value. The transform changes
  // only on the next step.
  void Hold(const Vector3& viewEuler) { services.input->SetAttitude(AttitudeFor(math::Euler(viewEuler))); }
  Transform& cam() { return gyro->transform(); }
};

TEST_F(GyroTest, TheProductTurnsTheAttitudeIntoTheView) {
  // Flat on a table, screen up: the camera on the back looks down.
  EXPECT_TRUE(math::Approximately(GyroController::CameraRotation(math::Identity()) * math::kForward, {0, -1, 0}));
  Quaternion view = math::Euler(-20, 75, 10);
  EXPECT_TRUE(math::SameRotation(GyroController::CameraRotation(AttitudeFor(view)), view));
}

TEST_F(GyroTest, TheHeadingFacedAtTheStartBecomesForward) {
  struct Case {
    Vector3 atStart;
    float offset;
  };
  // Level and 30 degrees right or left; held tilted (pitched up 40, rolled
  // 15) at 30 right: the heading alone counts, not the 49 degrees between
  // the forward axes, so the scene does not turn sideways.
  for (Case c : {Case{{0, 30, 0}, 30}, Case{{0, -30, 0}, -30}, Case{{-40, 30, 15}, 30}, Case{{0, 0, 0}, 0}}) {
    // The pose is set before the scene exists, so the very first frame already reads it and the
    // offset is taken from this heading.
    Hold(c.atStart);
    Build();
    engine.Step();  // starts; the offset is taken one frame later
    EXPECT_EQ(gyro->angleOffset, 0);
    engine.Step();
    EXPECT_NEAR(gyro->angleOffset, c.offset, 1e-3) << c.atStart.x << " " << c.atStart.y;
    // One more step is needed for the view to use the offset. Held at (-40, 30, 15) the offset is
    // 30, so the heading reads 30 - 30 = 0 while pitch -40 and roll 15 pass through unchanged.
    engine.Step();
    Vector3 e = cam().localEulerAngles();
    EXPECT_NEAR(Signed(e.y), 0, 1e-3) << "straight ahead";
    EXPECT_NEAR(Signed(e.x), c.atStart.x, 1e-3) << "pitch follows the device";
    EXPECT_NEAR(Signed(e.z), c.atStart.z, 1e-3) << "roll follows the device";
  }
}

TEST_F(GyroTest, TurningAfterTheStartTurnsTheViewByAsMuch) {
  Hold({0, 30, 0});
  Build();
  // Start, take the offset of 30, apply it. Later turns are measured against that fixed offset: 0
  // - 30 reads as 330, and 120 - 30 as 90.
  engine.RunFrames(3);
  Hold({0, 0, 0});  // 30 degrees to the left
  engine.Step();
  EXPECT_NEAR(cam().localEulerAngles().y, 330, 1e-3);
  Hold({0, 120, 0});
  engine.Step();
  EXPECT_NEAR(cam().localEulerAngles().y, 90, 1e-3);
}

TEST_F(GyroTest, TheSphereTakesTheCorrectiveRotationAndTheGyroscopeIsSwitchedOn) {
  // A static value, set before Build because the sphere is checked without a step in between.
  GyroController::correctiveRotation = 45;
  services.input->SetGyroEnabled(false);
  Build(/*withSphere=*/true);
  EXPECT_TRUE(math::Approximately(sphere->eulerAngles(), {0, 45, 0}));
  EXPECT_TRUE(services.input->gyroEnabled());
}

class BackButtonTest : public VrTest {
 protected:
  void SetUp() override {
    VrTest::SetUp();
    BuildVrScene({});
    engine.Step();
  }
};

TEST_F(BackButtonTest, ASecondShowIsLoggedAndKeepsTheFirstAction) {
  std::vector<std::string> clicked;
  back->ShowVRBackButton([&] { clicked.push_back("a"); });
  EXPECT_TRUE(back->isShowing());
  EXPECT_TRUE(back->backButton()->gameObject().activeSelf());
  // The second action is dropped, not queued: the click below still runs only "a".
  back->ShowVRBackButton([&] { clicked.push_back("b"); });
  EXPECT_EQ(log.Count("VrBackButton is already showing."), 1);
  backClick->Clicked();
  EXPECT_EQ(clicked, (std::vector<std::string>{"a"}));

  back->HideVRBackButton();
  EXPECT_FALSE(back->isShowing());
  EXPECT_FALSE(back->backButton()->gameObject().activeSelf());
  backClick->Clicked();
  EXPECT_EQ(clicked.size(), 1u) << "a hidden button has no action";
  // Hiding cleared the showing state, so this call is accepted with its new action and the warning
  // count stays at 1.
  back->ShowVRBackButton([&] { clicked.push_back("b"); });
  backClick->Clicked();
  EXPECT_EQ(clicked, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log.Count("VrBackButton is already showing."), 1);
}

TEST_F(BackButtonTest, TheHolderTurnsTowardsTheViewHeadingAtItsSmoothingRate) {
  Transform& cam = *back->cameraTransform;
  back->centerOffset = 20;
  back->distFromCam = 1.5f;
  back->followPosition = false;
  for (float smoothing : {2.0f, 100.0f}) {
    // Both passes start from the same rotation, so the expected turn depends on the smoothing
    // alone.
    back->transform().SetRotation(math::Identity());
    back->smoothing = smoothing;
    back->ShowVRBackButton([] {});
    cam.SetRotation(math::Euler(-35, 90, 10));  // pitch and roll of the head do not count
    engine.Step();
    // The pitch is centerOffset and the heading the camera's 90; the head's own -35 and 10 are
    // left out.
    Quaternion target = math::Euler(20, 90, 0);
    Quaternion want = math::Lerp(math::Identity(), target, smoothing * static_cast<float>(kStep));
    EXPECT_TRUE(math::SameRotation(back->transform().rotation(), want)) << smoothing;
    if (smoothing == 100) { EXPECT_TRUE(math::SameRotation(back->transform().rotation(), target)) << "snaps"; }
    EXPECT_TRUE(math::Approximately(back->backButton()->localPosition(), {0, 0, 1.5f}));
    back->HideVRBackButton();
  }
  // Hidden, it stays where it is.
  Quaternion before = back->transform().rotation();
  cam.SetRotation(math::Euler(0, 200, 0));
  engine.Step();
  EXPECT_TRUE(math::SameRotation(back->transform().rotation(), before));
}

TEST_F(BackButtonTest, TheHolderMovesWithTheCameraWhetherShownOrNot) {
  back->followPosition = true;
  back->cameraTransform->SetPosition({1, 2, 3});
  engine.Step();
  EXPECT_TRUE(math::Approximately(back->transform().position(), {1, 2, 3}));
  back->followPosition = false;
  back->cameraTransform->SetPosition({4, 5, 6});
  engine.Step();
  EXPECT_TRUE(math::Approximately(back->transform().position(), {1, 2, 3}));
}

TEST_F(BackButtonTest, ASecondBackButtonRemovesItself) {
  auto& other = Create("OtherHolder");
  other.CreateChild("Button");
  // The duplicate is turned away inside AddComponent: it already counts as destroyed on the next
  // line, with no step between, and the first instance stays registered.
  auto& second = other.AddComponent<VrBackButton>();
  EXPECT_TRUE(second.IsDestroyed());
  EXPECT_EQ(VrBackButton::instance(), back);
}

class FollowTest : public VrTest {};

TEST_F(FollowTest, FollowHeadEasesTowardsItsTargetWhileSmoothFollowHolds) {
  LoadScene("F", [](Scene&) {});
  auto& target = Create("Head");
  target.transform().SetPosition({10, 0, 0});
  target.transform().SetRotation(math::Euler(0, 90, 0));
  auto& follower = Create("Follower");
  // Kept inactive until the fields are set, so the component is first enabled with its target and
  // smoothFollow = false in place.
  follower.SetActive(false);
  auto& f = follower.AddComponent<FollowHead>();
  f.followTransform = &target.transform();
  f.smoothPosition = 3;
  f.smoothRotation = 6;
  f.smoothFollow = false;
  follower.SetActive(true);
  engine.RunFrames(3);
  EXPECT_TRUE(math::Approximately(follower.transform().position(), {0, 0, 0})) << "nothing moves";

  f.smoothFollow = true;
  f.SetEnabled(false);
  f.SetEnabled(true);  // the routine starts again on enable; its first step runs at once
  float dt = static_cast<float>(engine.time().deltaTime);
  EXPECT_NEAR(follower.transform().position().x, 10 * 3 * dt, 1e-4);
  engine.Step();
  // Each step covers 3 * dt of the distance still left, not of the original 10. With a dt of 0.02,
  // for example, x goes to 0.6 and then to 0.6 + 9.4 * 0.06 = 1.164.
  float x1 = 10 * 3 * dt;
  EXPECT_NEAR(follower.transform().position().x, x1 + (10 - x1) * 3 * dt, 1e-4);
  f.SetEnabled(false);
  Vector3 stopped = follower.transform().position();
  engine.RunFrames(5);
  EXPECT_TRUE(math::Approximately(follower.transform().position(), stopped)) << "stopped while disabled";
}

TEST_F(FollowTest, FollowBodyTurnsWithTheHeadingAndRollButNeverPitches) {
  LoadScene("F", [](Scene& s) {
    auto& cam = s.CreateObject("Camera");
    cam.SetTag("MainCamera");
    cam.AddComponent<Camera>();
    auto& body = s.CreateObject("Body");
    auto& b = body.AddComponent<FollowBody>();
    b.OffsetY = 10;
    b.OffsetZ = 5;
  });
  SceneObject* cam = scene().FindPath("Camera");
  // Turned after loading, so the body must read the camera's current rotation. The offsets add to
  // it: heading 60 + 10 = 70, roll 0 + 5 = 5, and the pitch of 40 is dropped.
  cam->transform().SetRotation(math::Euler(40, 60, 0));  // pitched down 40 degrees
  engine.RunFrames(2);
  Vector3 e = scene().FindPath("Body")->transform().eulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3);
  EXPECT_NEAR(e.y, 70, 1e-3);
  EXPECT_NEAR(e.z, 5, 1e-3);
}

}  // namespace
}  // namespace bookar::testing
