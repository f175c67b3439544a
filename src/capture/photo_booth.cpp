/*
 * Runs a photo booth: live camera picture, photo, preview and saving to the gallery.
 * PhotoBoothManager steers the screen and holds the one photo taken; BetterPhotoBooth runs the
 * device camera, renders the booth camera into a texture and writes it out as PNG. Opening or
 * cycling cameras ends in SetWebCamTexture, which starts two routines, one holding off further
 * switches and one fitting the picture. A photo must be taken before it can be saved, and a
 * successful save drops it. PhotoBoothOverlay handles dragging and pinching by itself.
 */
#include "capture/photo_booth.h"

#include <cmath>
#include <cstdlib>

#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/services/audio.h"
#include "platform/services/gallery.h"
#include "platform/services/input.h"
#include "platform/services/locate.h"
#include "platform/services/media.h"
#include "platform/services/permissions.h"
#include "platform/services/ui.h"

namespace bookar {

// ---- BetterPhotoBooth -------------------------------------------------------------

void BetterPhotoBooth::OnCreate() { gameObject().SetActive(false); }

bool BetterPhotoBooth::HasMultipleCameras() const {
  IDeviceCameras* cams = Service<IDeviceCameras>();
  return cams && cams->devices().size() > 1;
}

// Calls one of the two callbacks before it returns, or neither if that one is null. A platform
// without a permission service counts as authorised.
void BetterPhotoBooth::HandlePermissions(std::function<void()> onAuthorization, std::function<void()> onDecline) {
  IPermissions* permissions = Service<IPermissions>();
  auto run = [](const std::function<void()>& f) {
    if (f) f();
  };
  if (!permissions) {  // a platform without runtime permissions
    run(onAuthorization);
    return;
  }
  switch (permissions->Check(kPermissionCamera)) {
    case PermissionStatus::Granted: run(onAuthorization); return;
    case PermissionStatus::Denied: run(onDecline); return;
    case PermissionStatus::ShouldAsk: break;
  }
  // The user is asked only when the status is still open. An empty answer counts as a refusal.
  std::vector<PermissionStatus> answer = permissions->Request({kPermissionCamera});
  if (!answer.empty() && answer[0] == PermissionStatus::Granted)
    run(onAuthorization);
  else
    run(onDecline);
}

void BetterPhotoBooth::OpenCamera(bool preferFrontFacing, std::function<void()> onPermissionsDeclined) {
  // The callback holds a Ref and checks it before use, rather than relying on a bare this pointer.
  Ref<BetterPhotoBooth> self(this);
  HandlePermissions(
      [self, preferFrontFacing] {
        BetterPhotoBooth* b = self.get();
        IDeviceCameras* cams = Service<IDeviceCameras>();
        if (!b || !cams) return;
        std::vector<WebCamDevice> devices = cams->devices();
        if (devices.empty()) {
          Log::Warning("Photo booth: the device has no camera");
          return;
        }
        // OnCreate left the object inactive; it is activated before SetWebCamTexture starts
        // routines on it.
        b->gameObject().SetActive(true);
        // Index 0 is the fallback when no camera faces the preferred way. With a back camera
        // listed first and a front one second, preferring the front gives 1.
        b->wcTexIndex = 0;
        for (std::size_t i = 0; i < devices.size(); ++i)
          if (devices[i].isFrontFacing == preferFrontFacing) {
            b->wcTexIndex = static_cast<int>(i);
            break;
          }
        b->SetWebCamTexture();
      },
      std::move(onPermissionsDeclined));
}

void BetterPhotoBooth::CloseCamera() {
  if (wcTex) wcTex->Stop();
  wcTexIndex = 0;
  gameObject().SetActive(false);
}

void BetterPhotoBooth::CycleCameras() {
  if (!canSwitchCameras) return;
  IDeviceCameras* cams = Service<IDeviceCameras>();
  std::size_t count = cams ? cams->devices().size() : 0;
  if (count == 0) {
    Log::Warning("Photo booth: no camera to switch to");
    return;
  }
  // Wraps round: with three cameras, index 2 is followed by 0. With a single camera the same one
  // is started again.
  wcTexIndex = static_cast<int>((static_cast<std::size_t>(wcTexIndex) + 1) % count);
  SetWebCamTexture();
}

// Does nothing while the cool-down runs, whoever calls it; wcTexIndex must be set beforehand.
void BetterPhotoBooth::SetWebCamTexture() {
  if (!canSwitchCameras) return;
  IDeviceCameras* cams = Service<IDeviceCameras>();
  std::vector<WebCamDevice> devices = cams ? cams->devices() : std::vector<WebCamDevice>{};
  // The index is checked against a list read just now, as the devices may have changed since it
  // was chosen. A missing camera service gives an empty list and also ends here, so cams is not
  // null below.
  if (wcTexIndex < 0 || static_cast<std::size_t>(wcTexIndex) >= devices.size()) {
    Log::Warning(Cat("Photo booth: there is no camera ", wcTexIndex));
    return;
  }
  // Stopped before the next one is created, so that the old and new cameras do not run together.
  if (wcTex) wcTex->Stop();
  wcTex = cams->CreateTexture(devices[static_cast<std::size_t>(wcTexIndex)].name);
  if (!wcTex) {
    Log::Warning(Cat("Photo booth: camera \"", devices[static_cast<std::size_t>(wcTexIndex)].name, "\" cannot start"));
    return;
  }
  if (RawImage* img = webcamImage.get()) img->texture = wcTex;
  wcTex->Play();
  StartRoutine(CoolDown());
  StartRoutine(FitCamera());
}

// Holds off switching for one second, both in CycleCameras and in SetWebCamTexture, so quick taps
// do not restart cameras on top of each other.
Routine BetterPhotoBooth::CoolDown() {
  canSwitchCameras = false;
  co_await WaitForSeconds(1);
  canSwitchCameras = true;
}

// The texture knows only its device's name, so the facing is looked up in the device list. A
// camera no longer listed counts as not front facing.
bool BetterPhotoBooth::RunningIsFrontFacing() const {
  IDeviceCameras* cams = Service<IDeviceCameras>();
  if (!cams || !wcTex) return false;
  for (const WebCamDevice& d : cams->devices())
    if (d.name == wcTex->deviceName()) return d.isFrontFacing;
  return false;
}

Routine BetterPhotoBooth::FitCamera() {
  co_await WaitForEndOfFrame();
  // Fetched after the wait, not before it, because the image, the canvas or the texture may have
  // gone in the meantime.
  RawImage* img = webcamImage.get();
  RectTransform* canvas = photoBoothCanvas.get();
  if (!img || !canvas || !wcTex) co_return;
  int r = wcTex->videoRotationAngle();
  // Turns the image against the camera's rotation, so the picture stands upright.
  img->transform().SetLocalEulerAngles({0, 0, static_cast<float>(-r)});
  // The quarter turn nearest the rotation, the first of 0, 90, 180, 270 on a tie.
  int norm = ((r % 360) + 360) % 360;
  int best = 0;
  // 360 is tried as well, so that angles just short of a full turn count as upright: 350 is 10
  // away from 360 but 80 away from 270. A rotation of -90 has already become 270.
  for (int q : {90, 180, 270, 360})
    if (std::abs(norm - q) < std::abs(norm - best)) best = q;
  Vector2 target = canvas->size;
  // After a quarter turn the image's own width runs along the canvas height, so the two sides
  // change places.
  if (best == 90 || best == 270) target = {target.y, target.x};
  float W = target.x;
  float w = static_cast<float>(wcTex->width()), h = static_cast<float>(wcTex->height());
  // The width is divided by below.
  if (w <= 0) {
    Log::Warning(Cat("Photo booth: camera \"", wcTex->deviceName(), "\" reports a picture of width ", wcTex->width(),
                     "; the picture is not fitted"));
    co_return;
  }
  RectTransform* rt = img->GetComponent<RectTransform>();
  if (!rt) rt = &img->gameObject().AddComponent<RectTransform>();
  // The height works out as h * W / w, which fills the width and keeps the picture's proportions.
  // A 640 by 480 picture on a width of 1080 gets 480 + 440 / 640 * 480 = 810. The height is not
  // limited to the canvas.
  rt->size = {W, h + (W - w) / w * h};
  // The front camera is shown mirrored from side to side, and a picture delivered upside down is
  // flipped back.
  img->transform().SetLocalScale(
      {RunningIsFrontFacing() ? -1.0f : 1.0f, wcTex->videoVerticallyMirrored() ? -1.0f : 1.0f, 1.0f});
}

// Draws the booth camera once into a texture of its own and copies the pixels out, so the photo
// has the size of that camera's view. Returns null, with a warning, when there is no camera or its
// view is empty.
std::shared_ptr<Texture2D> BetterPhotoBooth::TakePhoto() {
  Camera* cam = photoBoothCamera.get();
  if (!cam) {
    Log::Warning("Photo booth: no booth camera to take the photo with");
    return nullptr;
  }
  int W = cam->pixelWidth(), H = cam->pixelHeight();
  if (W <= 0 || H <= 0) {
    Log::Warning(Cat("Photo booth: the booth camera's view is ", W, "x", H, "; no photo"));
    return nullptr;
  }
  auto target = std::make_shared<RenderTexture>(W, H, 24);
  // The camera's usual target is remembered and put back after the copy; otherwise the camera
  // would go on drawing into the photo's target.
  std::shared_ptr<RenderTexture> normal = cam->targetTexture;
  cam->targetTexture = target;
  cam->Render();
  auto photo = std::make_shared<Texture2D>(target->width(), target->height());
  photo->name = "Photo";
  // Must follow Render, which fills the target, and come before Release, which gives it up.
  photo->ReadPixels(*target, 0, 0, W, H, 0, 0);
  cam->targetTexture = normal;
  target->Release();
  return photo;
}

// True only when the gallery reports the picture as saved; the failures found here are logged with
// their reason.
bool BetterPhotoBooth::WriteTextureToGallery(const std::shared_ptr<Texture>& tex) {
  if (!tex) {
    Log::Warning("Photo booth: no photo to save");
    return false;
  }
  IMediaDecoder* encoder = Service<IMediaDecoder>();
  IGallery* gallery = Service<IGallery>();
  if (!encoder || !gallery) {
    Log::Error("Photo booth: cannot save the photo: this platform has no gallery");
    return false;
  }
  std::vector<std::uint8_t> png;
  std::string error;
  if (!encoder->EncodePng(tex->image(), png, error)) {
    Log::Error(Cat("Photo booth: cannot encode the photo as PNG: ", error));
    return false;
  }
  // The {0} goes to the gallery as it stands; nothing here fills it in.
  GallerySaveResult saved = gallery->SaveImage(png, albumName, savedImageName + " {0}.png");
  if (saved) Log::Info(Cat("Photo saved to ", saved.path.string()));
  return saved.saved;
}

// ---- PhotoBoothManager ----------------------------------------------------------

void PhotoBoothManager::OnStart() {
  if (IAudioManager* audio = Service<IAudioManager>(); audio && audio->IsPlaying("menuMusic")) audio->Stop("menuMusic");
  ShowSaveFailed(false);
  // With no decline callback, a refused permission just leaves the booth inactive.
  if (BetterPhotoBooth* b = betterPhotoBooth.get()) b->OpenCamera(true, nullptr);
}

void PhotoBoothManager::ButtonSFX() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play("btn");
}

void PhotoBoothManager::LoadScene(const std::string& sceneName) { Engine::Get().scenes().LoadScene(sceneName); }

void PhotoBoothManager::TakePhoto() {
  BetterPhotoBooth* b = betterPhotoBooth.get();
  if (!b) return;
  // The photo before is released: only one is ever held.
  photoCache = b->TakePhoto();
  ShowSaveFailed(false);
  if (RawImage* img = photoPreviewImage.get()) img->texture = photoCache;
  // A failed shot leaves photoCache null, which hides the preview instead of showing an empty one.
  if (SceneObject* p = photoPreview.get()) p->SetActive(photoCache != nullptr);
}

// Both the cache and the preview image hold the photo, so both must let go before its memory can
// be freed.
void PhotoBoothManager::ClosePreview() {
  photoCache.reset();
  ShowSaveFailed(false);
  if (SceneObject* p = photoPreview.get()) p->SetActive(false);
  if (RawImage* img = photoPreviewImage.get()) img->texture.reset();
}

void PhotoBoothManager::RetakePhoto() { ClosePreview(); }

void PhotoBoothManager::SavePhoto() {
  if (!photoCache) {
    Log::Warning("Photo booth: there is no photo to save");
    return;
  }
  BetterPhotoBooth* b = betterPhotoBooth.get();
  // Closing the preview also drops the photo, so a second save finds nothing and only logs a
  // warning.
  if (b && b->WriteTextureToGallery(photoCache)) {
    ClosePreview();
    return;
  }
  // Kept: the preview stays up with the photo, and the child is told.
  ShowSaveFailed(true);
}

void PhotoBoothManager::ShowSaveFailed(bool shown) {
  Text* label = saveFailedLabel.get();
  if (!label) return;
  if (shown) label->text = kSaveFailedText;
  label->gameObject().SetActive(shown);
}

void PhotoBoothManager::OpenOverlayMenu() {
  if (SceneObject* m = overlayMenu.get()) m->SetActive(true);
}

// Choosing a picture also closes the menu. A null sprite is accepted and leaves the overlay image
// without one.
void PhotoBoothManager::SetOverlay(std::shared_ptr<const SpriteAsset> sprite) {
  if (UIImage* img = overlayImage.get()) img->sprite = std::move(sprite);
  if (SceneObject* m = overlayMenu.get()) m->SetActive(false);
}

// Takes the picture that the source object itself shows. If it has no image, the current overlay
// and the open menu are left as they are.
void PhotoBoothManager::SetOverlayFrom(SceneObject* source) {
  UIImage* img = source ? source->GetComponent<UIImage>() : nullptr;
  if (!img) {
    Log::Warning(Cat("Photo booth: ", source ? source->name() : std::string("nothing"), " shows no overlay picture"));
    return;
  }
  SetOverlay(img->sprite);
}

// ---- PhotoBoothOverlay ----------------------------------------------------------

void PhotoBoothOverlay::OnCreate() { mainCamera = Camera::main(); }

// An event trigger on this object takes precedence over touches; with neither, the pointer is at
// 0, 0. Without a camera the screen position is returned unconverted, so the caller always gets a
// point.
Vector3 PhotoBoothOverlay::PointerWorld() const {
  Vector2 pointer{0, 0};
  if (const EventTrigger* t = GetComponent<EventTrigger>())
    pointer = t->pointerPosition;
  else if (IInput* in = Service<IInput>(); in && in->touchCount() > 0)
    pointer = in->GetTouch(0).position;
  Camera* cam = mainCamera.get();
  if (!cam) return {pointer.x, pointer.y, 0};
  return cam->ScreenToWorldPoint({pointer.x, pointer.y, 0});
}

// The distance to the pointer is kept, so the overlay does not jump to the finger. With the
// overlay at x 5 and the finger at 4 the offset is 1; moving the finger to 7 puts the overlay at
// 8.
void PhotoBoothOverlay::OnBeginDrag() { dragOffset = transform().position() - PointerWorld(); }

void PhotoBoothOverlay::OnDrag() {
  Vector3 p = PointerWorld() + dragOffset;
  transform().SetPosition({p.x, p.y, 0});
  // World z 0 need not be local z 0 under a moved parent, so the local depth is cleared in a
  // second step.
  Vector3 local = transform().localPosition();
  transform().SetLocalPosition({local.x, local.y, 0});
}

void PhotoBoothOverlay::OnUpdate() {
  IInput* in = Service<IInput>();
  if (!in || in->touchCount() < 2) return;
  Touch t0 = in->GetTouch(0), t1 = in->GetTouch(1);
  Vector2 p0 = t0.position - t0.deltaPosition, p1 = t1.position - t1.deltaPosition;
  // Positive when the fingers close, hence the minus signs below. At a speed of 0.005, spreading
  // from 100 to 120 gives -20 and adds 0.1 to the scale.
  float d = glm::length(p0 - p1) - glm::length(t0.position - t1.position);
  Vector3 s = transform().localScale() + Vector3(-d * orthoZoomSpeed, -d * orthoZoomSpeed, 0);
  // The scale is held between 0.2 and 3. Only x is tested, and at a limit y is set to match it.
  if (s.x <= 0.2f)
    s = {0.2f, 0.2f, 1};
  else if (s.x > 3)
    s = {3, 3, 1};
  transform().SetLocalScale(s);
  // The speed follows the size, so the next pinch changes a large overlay by the same share as a
  // small one: 0.005 at scale 1, 0.01 at scale 2.
  orthoZoomSpeed = s.x * 0.5f * 0.01f;
}

}  // namespace bookar
