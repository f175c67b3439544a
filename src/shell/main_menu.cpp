/*
 * Handles the menus' buttons: choosing the viewing mode and loading scenes directly, after a
 * fade-out, or asynchronously behind a loading panel. In MainMenuManager, a phone-sized screen
 * gets the mode panel, while any other goes straight to the AR load, whose coroutine polls
 * progress once a frame and releases the new scene at the last stage. MainMenu instead shows a
 * timed warning and then loads directly. The viewing mode is kept in XRHelper's static state, not
 * in the menus.
 */
#include "shell/main_menu.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services/audio.h"
#include "platform/services/device.h"
#include "platform/services/locate.h"
#include "platform/services/ui.h"
#include "shell/screen_fade.h"
#include "vr/xr_helper.h"

namespace bookar {

namespace {

void PlayButtonSound() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play(kMenuButtonSound);
}

void Load(const std::string& sceneName) { Engine::Get().scenes().LoadScene(sceneName); }

// Fades the screen out, then loads; without a fade the load is direct.
void FadeOutAndLoad(const std::string& sceneName) {
  ScreenFade* fade = ScreenFade::Instance.get();
  if (!fade) {
    Log::Warning(Cat("There is no ScreenFade in the scene: ", sceneName, " is loaded without a fade."));
    Load(sceneName);
    return;
  }
  // The callback runs when the fade's tween completes, after this function has returned, so the
  // name is captured by copy.
  fade->FadeOut([sceneName] { Load(sceneName); });
}

}  // namespace

void PlayButtonSoundAndLoad(const std::string& sceneName) {
  PlayButtonSound();
  Load(sceneName);
}

// For example, 1080 by 2400 pixels at 400 dpi is 2.7 by 6.0 inches, a diagonal of about 6.58,
// which is under the default phone limit of 6.9.
float ScreenDiagonalInches(int width, int height, float dpi) {
  float w = static_cast<float>(width) / dpi;
  float h = static_cast<float>(height) / dpi;
  return std::sqrt(w * w + h * h);
}

// With stages 0.25, 0.5 and 0.75, a progress of 0.6 gives 2. A progress of 0.8 passes all three
// tests, so testing the lowest stage first would return 1.
int LoadingPictureFor(float progress, float stage1, float stage2, float stage3) {
  if (progress >= stage3) return 3;
  if (progress >= stage2) return 2;
  if (progress >= stage1) return 1;
  return -1;
}

// ---- MainMenuManager --------------------------------------------------------------

void MainMenuManager::OnStart() {
  // The first showing after the splash does not fade in; every return does.
  if (fadeInOnStart)
    if (ScreenFade* fade = ScreenFade::Instance.get()) fade->FadeIn();
  // Static, so it outlives this menu and the next one sees it; it is set even when there is no
  // ScreenFade.
  fadeInOnStart = true;
}

void MainMenuManager::SelectMode() {
  IScreen* screen = Service<IScreen>();
  // Without a screen service the NaN makes the comparison below false, so the hand-held path is
  // taken.
  float diagonal = screen ? ScreenDiagonalInches(screen->width(), screen->height(), screen->dpi()) : NAN;
  if (diagonal < maxPhoneDiagonal) {
    SetActiveIfSet(modePanel, true);
    return;
  }
  // Larger than a phone, or a size that is no number (a DPI of 0): hand-held.
  SetMode(false);
  GoToAR();
}

void MainMenuManager::SetMode(bool headset) {
  XRHelper::mixedMode = false;
  XRHelper::SetStereoMode(headset);
}

void MainMenuManager::SetMode() {
  XRHelper::SetStereoMode(true);
  XRHelper::mixedMode = true;
}

void MainMenuManager::GoToAR() {
  if (loadStarted_) return;  // one load, however often the button is pressed
  loadStarted_ = true;
  SetActiveIfSet(loadingPanel, true);
  if (IScreen* screen = Service<IScreen>()) screen->SetSleepTimeout(kSleepNever);
  StartRoutine(LoadSceneAsync(arScene));
}

// The name is taken by value because the coroutine's frame must own it across its suspensions; a
// reference could dangle. The one-load guard is in GoToAR, not here.
Routine MainMenuManager::LoadSceneAsync(std::string sceneName) {
  co_await NextFrame();  // the loading panel, just shown, is drawn first
  if (textures.size() < LoadingPictures::kRequired)
    Log::Error(Cat("MainMenuManager on ", gameObject().Path(), ": the loading panel needs ",
                   LoadingPictures::kRequired, " pictures, it has ", textures.size(), "; its picture stays."));
  std::shared_ptr<AsyncLoad> load = Engine::Get().scenes().LoadSceneAsync(sceneName);
  // The scene is held back until the third stage is reached, so stage3 decides when the switch may
  // happen.
  load->allowSceneActivation = false;
  while (!load->isDone) {
    int picture = LoadingPictureFor(load->progress, stage1, stage2, stage3);
    if (picture > 0) ShowPicture(picture);
    // Tests the computed stage, not the picture on show, so a textures list that is too short does
    // not hold up the load.
    if (picture == 3) load->allowSceneActivation = true;
    co_await NextFrame();
  }
  if (load->failed) loadStarted_ = false;  // the engine reported it; the button works again
}

void MainMenuManager::ShowPicture(int index) {
  // An index past the list leaves both the sprite and picture_ as they were.
  if (static_cast<std::size_t>(index) >= textures.size()) return;
  picture_ = index;
  if (UIImage* i = image.get()) i->sprite = textures[static_cast<std::size_t>(index)];
}

void MainMenuManager::LoadScene(const std::string& sceneName) {
  PlayButtonSound();
  FadeOutAndLoad(sceneName);
}

// ---- MainMenu -----------------------------------------------------------------------

void MainMenu::GoToAR() {
  // The flag is set before the coroutine starts, so presses during the five-second warning do
  // nothing.
  if (loadStarted_) return;
  loadStarted_ = true;
  StartRoutine(ShowWarningThenLoad());
}

Routine MainMenu::ShowWarningThenLoad() {
  SetActiveIfSet(arWarningPanel, true);
  co_await WaitForSeconds(5);
  SetActiveIfSet(arWarningPanel, false);
  SetActiveIfSet(loadingPanel, true);
  Load(arScene);
}

void MainMenu::LoadScene(const std::string& sceneName) { PlayButtonSoundAndLoad(sceneName); }

// The flag has the opposite sense to MainMenuManager::SetMode(bool): true turns stereo off.
// mixedMode is not assigned here.
void MainMenu::SetMode(bool fullScreen) { XRHelper::SetStereoMode(!fullScreen); }

// ---- the small menus -----------------------------------------------------------------

void SimpleSceneLoad::LoadScene(const std::string& sceneName) { Load(sceneName); }
// Unlike the other menus' loads, these two play no button sound.
void SimpleSceneLoad::LoadSceneFadeOut(const std::string& sceneName) { FadeOutAndLoad(sceneName); }

std::string ExperimentMenuManager::ScienceSceneName(int n) { return Cat(n <= 9 ? "ScienceAR_0" : "ScienceAR_", n); }
// The spelling is part of the scene name that gets requested, so correcting it here alone would
// ask for a different scene.
std::string ExperimentMenuManager::ChemistrySceneName(int n) {
  return Cat(n <= 9 ? "ChemestryAR_0" : "ChemestryAR_", n);
}

void ExperimentMenuManager::gotoARScene(int sceneNumber) { PlayButtonSoundAndLoad(ScienceSceneName(sceneNumber)); }
void ExperimentMenuManager::gotoARSceneChemestry(int sceneNumber) {
  PlayButtonSoundAndLoad(ChemistrySceneName(sceneNumber));
}
void ExperimentMenuManager::gotoScene(const std::string& sceneName) { PlayButtonSoundAndLoad(sceneName); }

void photoInstructionsManager::gotoScene(const std::string& sceneName) { PlayButtonSoundAndLoad(sceneName); }

}  // namespace bookar
