#pragma once
// The menus: the main menu with the screen-size rule, the viewing-mode
// choice and the AR scene's asynchronous load behind a loading picture,
// and the small menu controllers the scenes' buttons call.
#include <memory>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/class_wide_state.h"
#include "platform/object.h"
#include "platform/scene_object.h"

namespace bookar {

struct AsyncLoad;
class UIImage;

// The loading panel's pictures: index 0 is the one the panel starts with,
// 1 to 3 are shown at the three progress stages. The loader refuses fewer
// than four.
struct LoadingPictures : std::vector<std::shared_ptr<const SpriteAsset>> {
  static constexpr std::size_t kRequired = 4;
};

// The menu button sound.
inline constexpr const char* kMenuButtonSound = "Item1A";

// The diagonal in inches of a screen of these pixels at this DPI (single
// precision, as the rule compares it; not finite when the DPI is 0).
float ScreenDiagonalInches(int width, int height, float dpi);
// Which loading picture a progress value shows: 3, 2, 1 at the stages, or
// -1 (unchanged) below the first. Highest stage first.
int LoadingPictureFor(float progress, float stage1, float stage2, float stage3);

class MainMenuManager : public Component {
 public:
  std::string arScene;
  Ref<SceneObject> loadingPanel;
  Ref<SceneObject> modePanel;
  static inline bool fadeInOnStart = false;
  static inline const bool resetWithEngine_ = ClassWideState::Add([] { fadeInOnStart = false; });
  float maxPhoneDiagonal = 6.9f;
  Ref<UIImage> image;
  LoadingPictures textures;
  float stage1 = 0.25f, stage2 = 0.5f, stage3 = 0.75f;

  void SelectMode();
  void SetMode(bool headset);
  void SetMode();
  void GoToAR();
  Routine LoadSceneAsync(std::string sceneName);
  void LoadScene(const std::string& sceneName);

  // Runtime: the AR scene's load once started (one per menu), and the
  // picture shown last (0 until a stage is reached).
  bool loadStarted() const { return loadStarted_; }
  int loadingPicture() const { return picture_; }

 protected:
  void OnStart() override;

 private:
  void ShowPicture(int index);
  bool loadStarted_ = false;
  int picture_ = 0;
};

class MainMenu : public Component {
 public:
  std::string arScene;
  Ref<SceneObject> loadingPanel;
  Ref<SceneObject> arWarningPanel;

  void GoToAR();
  void LoadScene(const std::string& sceneName);
  void SetMode(bool fullScreen);

 private:
  Routine ShowWarningThenLoad();
  bool loadStarted_ = false;
};

class SimpleSceneLoad : public Component {
 public:
  void LoadScene(const std::string& sceneName);
  void LoadSceneFadeOut(const std::string& sceneName);
};

class ExperimentMenuManager : public Component {
 public:
  void gotoARScene(int sceneNumber);
  void gotoARSceneChemestry(int sceneNumber);
  void gotoScene(const std::string& sceneName);

  // "ScienceAR_07", "ScienceAR_12", "ChemestryAR_03".
  static std::string ScienceSceneName(int sceneNumber);
  static std::string ChemistrySceneName(int sceneNumber);
};

class photoInstructionsManager : public Component {
 public:
  void gotoScene(const std::string& sceneName);
};

// Plays the menu button sound (when there is an audio manager), then loads.
void PlayButtonSoundAndLoad(const std::string& sceneName);

}  // namespace bookar
