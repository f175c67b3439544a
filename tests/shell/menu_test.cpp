// The menus: the screen-size rule, the viewing-mode buttons, the AR scene's
// load behind the loading pictures, the experiment menus' scene names.
#include <cmath>

#include "platform/content/registry.h"
#include "platform/services/headless.h"
#include "platform/services/ui.h"
#include "shell/main_menu.h"
#include "shell/registration.h"
#include "shell/screen_fade.h"
#include "support/engine_test.h"
#include "vr/registration.h"
#include "vr/xr_helper.h"

namespace bookar::testing {
namespace {

// Only the name is filled in, because the tests tell pictures apart by name alone.
std::shared_ptr<const SpriteAsset> Sprite(const std::string& name) {
  auto s = std::make_shared<SpriteAsset>();
  s->name = name;
  return s;
}

// Puts the menu on headless services with three target scenes that record their own building. The
// menu and simple pointers refer to components inside the current scene, so a test reads them only
// while that scene is active and gets a new menu pointer from each LoadMenu call.
class MenuTest : public EngineTest {
 protected:
  void SetUp() override {
    services = InstallHeadlessServices(engine);
    // The menus ask for this event by name when a button is pressed, and the sound tests look for
    // that name among the requests.
    auto event = std::make_shared<AudioEventAsset>();
    event->name = "Item1A";
    event->duration = 0.2;
    services.audio->AddEvent(event);
    for (const char* name : {"AR", "ScienceAR_07", "Other"})
      engine.scenes().Register(name, [this, name](Scene& s, std::string&) {
        // Counting builds shows a scene loaded twice, which the active scene's name alone would
        // not reveal. The name is captured by value because the lambda runs long after the loop
        // has moved on.
        ++builds[name];
        s.CreateObject(std::string(name) + "Marker");
        return true;
      });
  }
  // Builds the menu with the given number of loading pictures, named L0 upwards. Both panels and
  // the fade start hidden, so a panel found active later was shown by the menu itself. With zero
  // pictures the image has no sprite and Picture() returns an empty text.
  void LoadMenu(std::size_t pictures = 4) {
    LoadScene("Menu", [this, pictures](Scene& s) {
      SceneObject& canvas = s.CreateObject("Canvas");
      SceneObject& fadePanel = s.CreateObject("Fade", &canvas);
      fadePanel.SetActive(false);
      fadePanel.AddComponent<UIImage>().color = Color(0, 0, 0, 0);
      canvas.AddComponent<ScreenFade>().fade = &fadePanel.transform();
      menu = &canvas.AddComponent<MainMenuManager>();
      menu->arScene = "AR";
      SceneObject& loading = s.CreateObject("Loading", &canvas);
      loading.SetActive(false);
      menu->loadingPanel = &loading;
      menu->image = &loading.AddComponent<UIImage>();
      menu->image->sprite = pictures ? Sprite("L0") : nullptr;
      for (std::size_t i = 0; i < pictures; ++i) menu->textures.push_back(Sprite("L" + std::to_string(i)));
      SceneObject& mode = s.CreateObject("Modes", &canvas);
      mode.SetActive(false);
      menu->modePanel = &mode;
    });
    engine.Step();  // the scene starts
  }
  std::string Picture() { return menu->image->sprite ? menu->image->sprite->name : ""; }
  std::string Active() { return engine.scenes().ActiveSceneName(); }

  HeadlessServiceSet services;
  MainMenuManager* menu = nullptr;
  MainMenu* simple = nullptr;
  std::map<std::string, int> builds;
};

TEST_F(MenuTest, TheScreenSizeRuleAsksPhonesForTheirModeAndSendsTabletsStraightIn) {
  // The diagonal in pixels divided by the dpi: 1080 by 1920 gives about 2203 pixels, and 2203 /
  // 420 is 5.245 inches.
  EXPECT_NEAR(ScreenDiagonalInches(1080, 1920, 420), 5.245f, 0.001f);
  EXPECT_NEAR(ScreenDiagonalInches(1600, 2560, 240), 12.579f, 0.001f);
  // A dpi of zero gives no finite size. The last case below shows that such a screen is treated as
  // a large one and goes straight to the AR scene.
  EXPECT_FALSE(std::isfinite(ScreenDiagonalInches(1080, 1920, 0)));
  struct Case { int w, h; float dpi; bool panel; };
  for (Case c : {Case{1080, 1920, 420, true}, Case{1600, 2560, 240, false}, Case{1080, 1920, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.dpi);
    builds.clear();
    LoadMenu();
    // Both settings start switched on, so the large-screen cases prove that SelectMode clears them
    // and the phone case proves that it leaves them alone until a mode is chosen.
    XRHelper::SetStereoMode(true);
    XRHelper::mixedMode = true;
    services.screen->SetSize(c.w, c.h);
    services.screen->SetDpi(c.dpi);
    menu->SelectMode();
    EXPECT_EQ(menu->modePanel->activeSelf(), c.panel);
    EXPECT_EQ(menu->loadingPanel->activeSelf(), !c.panel);
    EXPECT_EQ(XRHelper::IsStereo(), c.panel);  // hand-held, not mixed, on large screens
    EXPECT_EQ(XRHelper::mixedMode, c.panel);
    EXPECT_EQ(services.screen->sleepTimeout(), c.panel ? kSleepSystemSetting : kSleepNever);
    engine.RunFrames(6);
    EXPECT_EQ(Active(), c.panel ? "Menu" : "AR");
    // Puts the timeout back, since a large-screen case leaves it at kSleepNever and the next case
    // could then pass on the old value.
    services.screen->SetSleepTimeout(kSleepSystemSetting);
  }
}

TEST_F(MenuTest, TheModeButtonsSetTheViewingSetting) {
  LoadMenu();
  menu->SetMode(true);
  EXPECT_TRUE(XRHelper::IsStereo());
  EXPECT_FALSE(XRHelper::mixedMode);
  // Without an argument both stereo and mixed mode go on. SetMode(false) comes after it so that
  // there is something of each to switch off.
  menu->SetMode();
  EXPECT_TRUE(XRHelper::IsStereo());
  EXPECT_TRUE(XRHelper::mixedMode);
  menu->SetMode(false);
  EXPECT_FALSE(XRHelper::IsStereo());
  EXPECT_FALSE(XRHelper::mixedMode);
}

TEST_F(MenuTest, TheLoadingPictureFollowsTheProgressStages) {
  struct Case { float progress; int picture; };
  // A stage begins exactly at its threshold: 0.25 already gives picture 1 and 0.5 gives picture 2.
  // Progress of 0.1 is below the first threshold and gives -1, which is no picture index.
  for (Case c : {Case{0.1f, -1}, Case{0.25f, 1}, Case{0.3f, 1}, Case{0.5f, 2}, Case{0.6f, 2}, Case{0.75f, 3},
                 Case{0.9f, 3}, Case{1.0f, 3}})
    EXPECT_EQ(LoadingPictureFor(c.progress, 0.25f, 0.5f, 0.75f), c.picture) << c.progress;

  // The engine prepares a load over three frames: 0.3, 0.6, 0.9.
  LoadMenu();
  menu->GoToAR();
  EXPECT_TRUE(menu->loadingPanel->activeSelf());
  // The list starts with the picture shown before any frame has run, L0. Progress of 0.3, 0.6 and
  // 0.9 then gives L1, L2 and L3.
  std::vector<std::string> seen{Picture()};
  for (int i = 0; i < 8 && Active() == "Menu"; ++i) {
    engine.Step();
    // The scene is checked before the picture because menu points into the Menu scene, which the
    // step may just have replaced. Repeats are dropped, so the list holds changes and not frames.
    if (Active() == "Menu" && Picture() != seen.back()) seen.push_back(Picture());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"L0", "L1", "L2", "L3"}));
  EXPECT_EQ(Active(), "AR");  // activation was allowed at the last stage
}

TEST_F(MenuTest, RepeatedPressesStartOneLoad) {
  LoadMenu();
  // At 12.6 inches SelectMode starts the load itself, so all four presses below compete for the
  // same load, three in one frame and one a frame later.
  services.screen->SetSize(1600, 2560);
  services.screen->SetDpi(240);
  menu->SelectMode();
  menu->SelectMode();
  menu->GoToAR();
  engine.Step();
  menu->GoToAR();
  engine.RunFrames(8);
  EXPECT_EQ(Active(), "AR");
  EXPECT_EQ(builds["AR"], 1);
}

TEST_F(MenuTest, TooFewPicturesAreAnErrorNotARead) {
  // Refused by the loader...
  ComponentRegistry& registry = ComponentRegistry::Get();
  // The registry is shared by the whole process, so it is emptied before the shell components go
  // in. It is emptied again ahead of the ASSERT on the errors, which would leave the test early if
  // it failed.
  registry.Clear();
  RegisterShellComponents(registry);
  const ComponentType* type = registry.Find("MainMenuManager");
  ASSERT_NE(type, nullptr);
  const FieldDesc* field = registry.FindField(*type, "textures");
  ASSERT_NE(field, nullptr);
  std::vector<LoadError> errors;
  LoadContext ctx("menu.json", &scene(), nullptr, &errors);
  MainMenuManager& m = scene().CreateObject("M").AddComponent<MainMenuManager>();
  // Calls the field's own reader with an empty array, so no scene file is needed. The path passed
  // here must come back in the error.
  field->read(m, nlohmann::json::array(), ctx, "/objects/0/components/0/textures");
  registry.Clear();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, "/objects/0/components/0/textures");
  EXPECT_NE(errors[0].reason.find("at least 4 pictures"), std::string::npos) << errors[0].reason;

  // ...and, built in code, the load still runs with its picture unchanged.
  LoadMenu(/*pictures=*/2);
  menu->GoToAR();
  engine.RunFrames(2);
  EXPECT_TRUE(log.Contains("MainMenuManager on Canvas: the loading panel needs 4 pictures, it has 2; its picture stays."));
  engine.RunFrames(6);
  EXPECT_EQ(Active(), "AR");
}

TEST_F(MenuTest, TheMenuFadesInOnlyOnAReturn) {
  LoadMenu();
  SceneObject* panel = scene().FindPath("Canvas/Fade");
  EXPECT_FALSE(panel->activeSelf());  // the first showing: no fade-in
  // The flag is static and so outlives the scene: the first showing leaves it on, and the second
  // LoadMenu starts with a fade-in.
  EXPECT_TRUE(MainMenuManager::fadeInOnStart);
  LoadMenu();  // back from the AR scene
  // Looked up again because the reload built a new panel and the old pointer belongs to the
  // previous scene.
  panel = scene().FindPath("Canvas/Fade");
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_GT(panel->GetComponent<UIImage>()->color.a, 0.9f);
  engine.RunFrames(31);
  EXPECT_FALSE(panel->activeSelf());
}

TEST_F(MenuTest, LoadSceneFadesOutWithTheButtonSound) {
  LoadMenu();
  menu->LoadScene("Other");
  EXPECT_EQ(services.audio->requests(), std::vector<std::string>{"Item1A"});
  // The scene changes only once the fade-out is over: after 29 frames the menu is still there, and
  // by frame 32 the new scene is active.
  engine.RunFrames(29);
  EXPECT_EQ(Active(), "Menu");
  engine.RunFrames(3);
  EXPECT_EQ(Active(), "Other");
}

TEST_F(MenuTest, ExperimentMenusNameTheirScenes) {
  struct Case { int n; const char* science; const char* chemistry; };
  // Numbers are padded to two digits, so 7 becomes 07 while 10 and 12 stay as they are.
  for (Case c : {Case{0, "ScienceAR_00", "ChemestryAR_00"}, Case{3, "ScienceAR_03", "ChemestryAR_03"},
                 Case{7, "ScienceAR_07", "ChemestryAR_07"}, Case{9, "ScienceAR_09", "ChemestryAR_09"},
                 Case{10, "ScienceAR_10", "ChemestryAR_10"}, Case{12, "ScienceAR_12", "ChemestryAR_12"}}) {
    EXPECT_EQ(ExperimentMenuManager::ScienceSceneName(c.n), c.science);
    EXPECT_EQ(ExperimentMenuManager::ChemistrySceneName(c.n), c.chemistry);
  }
  LoadMenu();
  ExperimentMenuManager& experiments = scene().CreateObject("Experiments").AddComponent<ExperimentMenuManager>();
  // Unlike MainMenuManager::LoadScene there is no fade to wait for, so a single frame is enough to
  // reach the scene.
  experiments.gotoARScene(7);
  EXPECT_EQ(services.audio->requests(), std::vector<std::string>{"Item1A"});
  engine.Step();
  EXPECT_EQ(Active(), "ScienceAR_07");
}

TEST_F(MenuTest, TheSimplerMenuShowsItsWarningForFiveSeconds) {
  LoadScene("Simple", [this](Scene& s) {
    SceneObject& root = s.CreateObject("Menu");
    simple = &root.AddComponent<MainMenu>();
    simple->arScene = "AR";
    simple->arWarningPanel = &s.CreateObject("Warning", &root);
    simple->loadingPanel = &s.CreateObject("Loading", &root);
    simple->arWarningPanel->SetActive(false);
    simple->loadingPanel->SetActive(false);
  });
  XRHelper::mixedMode = true;
  // Passing true does not turn stereo on in this menu, whereas MainMenuManager::SetMode(true)
  // does.
  simple->SetMode(true);
  EXPECT_FALSE(XRHelper::IsStereo());
  EXPECT_TRUE(XRHelper::mixedMode);  // left alone
  simple->GoToAR();
  // The second press falls within the warning and must not start another wait or another load,
  // hence the single build at the end.
  simple->GoToAR();
  EXPECT_TRUE(simple->arWarningPanel->activeSelf());
  // 4.9 s and then 0.2 s more bracket the five seconds: the warning still stands at 4.9 s and the
  // AR scene is active by 5.1 s.
  engine.RunFor(4.9);
  EXPECT_TRUE(simple->arWarningPanel->activeSelf());
  EXPECT_FALSE(simple->loadingPanel->activeSelf());
  engine.RunFor(0.2);
  EXPECT_EQ(Active(), "AR");
  EXPECT_EQ(builds["AR"], 1);
}

}  // namespace
}  // namespace bookar::testing
