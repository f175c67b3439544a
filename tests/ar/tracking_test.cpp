#include "support/ar_fixture.h"
#include "platform/services/device.h"
#include "platform/services/file_requests.h"
#include "platform/services/permissions.h"

namespace bookar::testing {
namespace {

class TrackingTest : public ArTest {
 protected:
  // Records found/lost per page in order, by subscribing to the handlers.
  void Watch() {
    for (auto& p : pages) {
      std::string n = p.object->name();
      p.handler->TrackingFound.Subscribe([this, n] { events.push_back(n + " found"); });
      p.handler->TrackingLost.Subscribe([this, n] { events.push_back(n + " lost"); });
    }
  }
  // One frame's tracking state, by a step table's name: "none" (no page),
  // "nostate" (the frame has no state), "zero" (Page2 with a zero handle),
  // or a page seen head-on.
  void Show(const std::string& view) {
    if (view == "none") tracking->ShowNothing();
    else if (view == "nostate") tracking->DropStates(1);
    else if (view == "zero") tracking->ShowZeroHandle("Page2");
    else tracking->ShowPage(view, ScriptedArTracking::HeadOnPose());
  }
  std::vector<std::string> events;
};

TEST_F(TrackingTest, SceneStartDisablesEveryTargetAndStartsTheTracker) {
  BuildScene();
  engine.Step();
  // Each page's experiences were told "lost" twice: by the control's own start
  // and by the manager disabling every target.
  for (auto& p : pages) EXPECT_EQ(hooks.Count(p.object->name() + ":lost"), 2) << p.object->name();
  EXPECT_EQ(tracking->calls().trackerTypes, std::vector<int>{kImageTracker});
  EXPECT_EQ(tracking->calls().startCamera, 1);
  EXPECT_EQ(engine.time().vSyncCount, 0);
  EXPECT_EQ(engine.time().targetFrameRate, 60);
  EXPECT_TRUE(log.Contains("Some permission(s) are not granted..."));  // no permission service here
}

// The manager hears of a page once; the AR layer moves the page's object to
// each frame's pose while it is tracked, and leaves it where it was last seen.
TEST_F(TrackingTest, OnePageInViewForManyFramesSendsOneSuccessAndItsObjectFollowsThePage) {
  BuildScene();
  engine.Step();
  Watch();
  tracking->ShowPage("Page1", ScriptedArTracking::HeadOnPose(0.3f));
  engine.RunFrames(5);
  EXPECT_TRUE(math::Approximately(pages[0].object->transform().position(), {0, 0, 0.3f}));
  EXPECT_TRUE(math::Approximately(pages[0].object->transform().up(), {0, 0, -1}));
  Matrix4 moved = ScriptedArTracking::HeadOnPose(0.6f);
  moved[3] += Vector4(0.05f, -0.02f, 0, 0);
  tracking->ShowPage("Page1", moved);
  engine.Step();
  EXPECT_TRUE(math::Approximately(pages[0].object->transform().position(), {0.05f, -0.02f, 0.6f}));
  EXPECT_TRUE(math::Approximately(pages[1].object->transform().position(), {0, 0, 0})) << "a page not in view";
  tracking->ShowNothing();
  engine.RunFrames(3);
  EXPECT_TRUE(math::Approximately(pages[0].object->transform().position(), {0.05f, -0.02f, 0.6f}));
  EXPECT_EQ(events, (std::vector<std::string>{"Page1 found", "Page1 lost"}));
  EXPECT_EQ(log.Count("trackable = Page1"), 1);
}

TEST_F(TrackingTest, SwitchesAndGapsBetweenPages) {
  BuildScene();
  engine.Step();
  Watch();
  struct Step { const char* view; std::vector<std::string> expected; };
  const Step steps[] = {
      {"Page1", {"Page1 found"}},
      {"Page2", {"Page1 lost", "Page2 found"}},  // A's fail before B's success, in one frame
      {"nostate", {}},                           // a frame without a state changes nothing
      {"Page2", {}},
      {"zero", {"Page2 lost"}},                  // a zero-handle trackable counts as none
      {"Page3", {"Page3 found"}},
      {"Stranger", {"Page3 lost"}},              // a name no target carries counts as none
      {"none", {}},
  };
  for (auto& s : steps) {
    events.clear();
    std::string v = s.view;
    Show(v);
    engine.Step();
    EXPECT_EQ(events, s.expected) << v;
  }
  EXPECT_EQ(log.Count("The tracker reported 'Stranger', which no target of this scene carries; treated as no target."), 1);
}

// What lies on a page is drawn only while the tracker sees that page:
// never before it was first seen, and not after it was lost, wherever its
// object stands. Objects on no page are always drawn.
TEST_F(TrackingTest, APagesContentIsShownOnlyWhileTheTrackerSeesIt) {
  BuildScene();
  SceneObject& onPage1 = scene().CreateObject("Model", &scene().CreateObject("Pivot", pages[0].object));
  SceneObject& onPage2 = scene().CreateObject("Model", pages[1].object);
  SceneObject& elsewhere = scene().CreateObject("Elsewhere");
  engine.Step();
  struct Step { const char* view; bool page1, page2; };
  const Step steps[] = {
      {"none", false, false},  // never seen: not drawn where the objects were authored
      {"Page1", true, false},
      {"nostate", true, false},  // a frame without a state changes nothing
      {"Page2", false, true},
      {"zero", false, false},  // a zero-handle trackable is no page
      {"Page1", true, false},
      {"Stranger", false, false},
  };
  for (const Step& s : steps) {
    std::string v = s.view;
    Show(v);
    engine.Step();
    EXPECT_EQ(ShownByTracking(onPage1), s.page1) << v;
    EXPECT_EQ(ShownByTracking(onPage2), s.page2) << v;
    EXPECT_EQ(pages[0].handler->tracked(), s.page1) << v;
    EXPECT_TRUE(ShownByTracking(elsewhere)) << v;
  }
}

TEST_F(TrackingTest, TargetMapSkipsBlankNamesAndDataFilesAreAddedPerTarget) {
  auto streaming = std::filesystem::temp_directory_path() / "bookar-tracking-test";
  std::filesystem::create_directories(streaming / "TrackerData");
  std::ofstream(streaming / "TrackerData" / "Book.xml") << "<targets/>";
  auto app = std::make_shared<HeadlessApplication>();
  app->SetStreamingAssetsPath(streaming.string());
  engine.services().Set<IApplication>(app);
  LoadScene("AR", [&](Scene& s) {
    auto a = AddPage(s, "Page1", 1);
    a.handler->trackerDataFile = "TrackerData/Book.xml";
    AddPage(s, "  ", 1);         // blank name: never current, not disabled at start
    AddPage(s, "Page3", 1);       // no data file: in the map, contributes nothing
    AddRig(s);
  });
  engine.Step();
  EXPECT_EQ(manager->imageTrackablesMap.size(), 2u);
  EXPECT_EQ(hooks.Count("  :lost"), 1);  // only its control's own start
  ASSERT_EQ(tracking->calls().addedData.size(), 1u);
  EXPECT_EQ(tracking->calls().addedData[0], (streaming / "TrackerData" / "Book.xml").string());
  EXPECT_EQ(tracking->calls().loadTrackerData, 1);
  std::filesystem::remove_all(streaming);
}

TEST_F(TrackingTest, OnAndroidAStreamingAssetsTargetIsAddedOnlyOnceItsDataIsCopiedOut) {
  auto root = std::filesystem::temp_directory_path() / ("bookar-extract-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "package" / "TrackerData");
  std::ofstream(root / "package" / "TrackerData" / "Book.xml") << "<targets/>";
  std::ofstream(root / "package" / "TrackerData" / "Book.dat") << "data";
  auto app = std::make_shared<HeadlessApplication>();
  app->SetPlatform(RuntimePlatform::Android);
  app->SetStreamingAssetsPath((root / "package").string());
  app->SetPersistentDataPath((root / "data").string());
  engine.services().Set<IApplication>(app);
  auto files = std::make_shared<HeadlessFileRequests>(engine);
  engine.services().Set<IFileRequests>(files);
  LoadScene("AR", [&](Scene& s) {
    AddPage(s, "Page1", 1).handler->trackerDataFile = "TrackerData/Book.xml";
    AddPage(s, "Page2", 1).handler->trackerDataFile = "../../outside.xml";  // must not leave its folder
    AddRig(s);
  });
  engine.Step();
  EXPECT_TRUE(tracking->calls().addedData.empty());  // the scene start has finished; the copy has not
  EXPECT_TRUE(log.Contains("Tracker data could not be extracted: ../../outside.xml"));
  for (int i = 0; i < 4 && tracking->calls().addedData.empty(); ++i) {
    ASSERT_TRUE(files->WaitIdle());
    engine.Step();
  }
  auto copy = root / "data" / "ExtractedAssets" / "TrackerData";
  ASSERT_EQ(tracking->calls().addedData, std::vector<std::string>{(copy / "Book.xml").string()});
  EXPECT_EQ(tracking->calls().loadTrackerData, 1);
  std::ifstream dat(copy / "Book.dat");
  std::string bytes((std::istreambuf_iterator<char>(dat)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "data");  // both halves of the data set
  engine.services().Set<IFileRequests>(nullptr);
  files.reset();
  std::filesystem::remove_all(root);
}

TEST_F(TrackingTest, PauseAndResumeKeepTheCurrentTarget) {
  BuildScene();
  engine.Step();
  tracking->ShowPage("Page1", ScriptedArTracking::HeadOnPose());
  engine.Step();
  Watch();
  // The pause and the resume arrive in a frame's input phase, as the OS
  // delivers them between frames and the runner's script does: the rest of
  // that frame still runs its updates.
  bool pauseNext = true;
  int hook = engine.AddPhaseHook(FramePhase::Input, [&] { engine.SetPaused(pauseNext); });
  engine.Step();
  EXPECT_TRUE(engine.paused());
  EXPECT_EQ(tracking->calls().stopTracker, 1);
  EXPECT_EQ(tracking->calls().stopCamera, 1);
  pauseNext = false;
  engine.SetPaused(false);  // the app comes back; the manager restarts the tracker
  EXPECT_EQ(tracking->calls().startCamera, 2);
  EXPECT_EQ(tracking->calls().trackerTypes, (std::vector<int>{kImageTracker, kImageTracker}));
  EXPECT_EQ(tracking->calls().loadTrackerData, 0);
  engine.RunFrames(3);
  engine.RemovePhaseHook(hook);
  EXPECT_TRUE(events.empty()) << events.front();  // never lost, never found again
  EXPECT_EQ(manager->currentlyTargeted.get(), pages[0].handler);
  EXPECT_EQ(log.Count("trackable = Page1"), 1);
  // The next result the tracker reports is used as always.
  tracking->ShowNothing();
  engine.Step();
  EXPECT_EQ(events, std::vector<std::string>{"Page1 lost"});
}

TEST_F(TrackingTest, LeavingTheSceneReleasesTheTracker) {
  BuildScene();
  engine.Step();
  manager->SetExtendedMode();
  engine.scenes().Register("Empty", [](Scene&, std::string&) { return true; });
  engine.scenes().LoadNow("Empty");
  EXPECT_EQ(tracking->calls().options, (std::vector<int>{kTrackingExtended, kTrackingNormal}));
  EXPECT_EQ(tracking->calls().destroyTracker, 1);
  EXPECT_FALSE(tracking->CameraStarted());
}

TEST_F(TrackingTest, CreationLogLines) {
  auto perms = std::make_shared<HeadlessPermissions>();
  perms->SetStatus(kPermissionCamera, PermissionStatus::Granted);
  perms->SetStatus(kPermissionWriteStorage, PermissionStatus::Granted);
  engine.services().Set<IPermissions>(perms);
  LoadScene("NoBackground", [&](Scene& s) { s.CreateObject("Manager").AddComponent<ImageTargetManager>(); });
  EXPECT_TRUE(log.Contains("We have all the permissions!"));
  EXPECT_TRUE(log.Contains("Can't find CameraBackgroundBehaviour."));
  ASSERT_EQ(perms->requests().size(), 1u);
  EXPECT_EQ(perms->requests()[0],
            (std::vector<std::string>{"android.permission.WRITE_EXTERNAL_STORAGE", "android.permission.CAMERA"}));
}

}  // namespace
}  // namespace bookar::testing
