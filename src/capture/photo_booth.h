#pragma once
// The photo booth: a device camera full-screen with a picture overlay that
// the child moves and resizes, photos of the whole composition, and saving
// them into an album of the gallery.
#include <functional>
#include <memory>
#include <string>

#include "platform/routine.h"
#include "platform/scene_object.h"
#include "platform/services/device_camera.h"
#include "platform/services/rendering.h"

namespace bookar {

class RawImage;
class RectTransform;
class Text;
class UIImage;
struct SpriteAsset;

class BetterPhotoBooth : public Component {
 public:
  std::string albumName = "My Album";
  std::string savedImageName = "image";
  Ref<RectTransform> photoBoothCanvas;
  Ref<RawImage> webcamImage;
  Ref<Camera> photoBoothCamera;
  bool canSwitchCameras = true;
  std::shared_ptr<WebCamTexture> wcTex;
  int wcTexIndex = 0;

  bool HasMultipleCameras() const;

  void OpenCamera(bool preferFrontFacing, std::function<void()> onPermissionsDeclined);
  void CloseCamera();
  void CycleCameras();
  // A new texture with the current composition; the caller owns it.
  std::shared_ptr<Texture2D> TakePhoto();
  // Encodes the photo as PNG into the album; false (said in the log) when
  // it is not in the album.
  bool WriteTextureToGallery(const std::shared_ptr<Texture>& tex);
  void HandlePermissions(std::function<void()> onAuthorization, std::function<void()> onDecline);

 protected:
  void OnCreate() override;

 private:
  void SetWebCamTexture();
  Routine CoolDown();
  Routine FitCamera();
  bool RunningIsFrontFacing() const;
};

class PhotoBoothManager : public Component {
 public:
  Ref<BetterPhotoBooth> betterPhotoBooth;
  std::shared_ptr<Texture2D> photoCache;
  Ref<SceneObject> photoPreview;
  Ref<RawImage> photoPreviewImage;
  Ref<SceneObject> overlayMenu;
  Ref<UIImage> overlayImage;
  // Shown, with the reason in its label, when a photo could not be saved;
  // the photo stays in the preview so the child can try again.
  Ref<Text> saveFailedLabel;

  void ButtonSFX();
  void LoadScene(const std::string& sceneName);
  void TakePhoto();
  void RetakePhoto();
  void SavePhoto();
  void OpenOverlayMenu();
  void SetOverlay(std::shared_ptr<const SpriteAsset> sprite);
  // Content binds this one: the sprite of the image on `source` (the
  // overlay menu's button).
  void SetOverlayFrom(SceneObject* source);

  static inline const std::string kSaveFailedText = "Your photo could not be saved. Please try again.";

 protected:
  void OnStart() override;

 private:
  void ClosePreview();
  void ShowSaveFailed(bool shown);
};

class PhotoBoothOverlay : public Component {
 public:
  Vector3 dragOffset{0, 0, 0};
  Ref<Camera> mainCamera;
  float orthoZoomSpeed = 0.01f;

  void OnBeginDrag();
  void OnDrag();

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  Vector3 PointerWorld() const;
};

}  // namespace bookar
