/*
 * Leads a page from AR into another scene. A selected item stores the target scene and its
 * content, then TransitionToVR quiets the page and calls RunTransitionEffect; control continues
 * through AfterEffect, an optional warning with Countdown, and Load. The waiting steps hold a Ref,
 * since the page can disappear between them. StereoVRHelper::transitioning is raised at the start
 * and has to be lowered on each way out: by Load, by OnDestroy, or by a callback that finds the
 * page gone.
 */
#include "vr/vr_transition.h"

#include "accounts/progress_manager.h"
#include "ar/item_group.h"
#include "ar/shared_page_objects.h"
#include "platform/engine.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/services/audio.h"
#include "platform/services/locate.h"
#include "platform/services/particles.h"
#include "platform/services/text_mesh.h"
#include "platform/services/ui.h"
#include "platform/tween.h"
#include "vr/lab_vr.h"
#include "vr/stereo_vr_helper.h"
#include "vr/vr_steps.h"
#include "vr/xr_helper.h"

namespace bookar {

namespace {
void PlayVortex() {
  if (IAudioManager* audio = Service<IAudioManager>()) audio->Play("Vortex");
}
void DisconnectBackButton() {
  if (ARBackButtonAnchor* a = ARBackButtonAnchor::Instance.get()) a->DisconnectFromExperience();
}
// The page is lost: the particles stop following it.
void DisconnectParticles() {
  if (ParticleManager* pm = ParticleManager::Instance.get()) {
    Engine::Get().tweens().Cancel(&pm->gameObject());
    pm->DisconnectFromExperience();
  }
}
}  // namespace

// ---- the shared hand-over ------------------------------------------------------

void HandOverExperience::OnDestroy() {
  // Lowers the flag only if this page's own hand-over is unfinished, so destroying an idle page
  // does not disturb another page's transition.
  if (handingOver_) StereoVRHelper::transitioning = false;
}

void HandOverExperience::RunTransitionEffect() {
  handingOver_ = true;
  ParticleManager* pm = ParticleManager::Instance.get();
  // Picks the first missing piece in this order for the warning; the order also keeps pm from
  // being dereferenced when null.
  const char* missing = !pm                 ? "particle manager"
                        : !pm->transition   ? "transition effect on the particle manager"
                        : !UsableFade()     ? "screen fade"
                                            : nullptr;
  if (missing) {
    Log::Warning(Cat("Hand-over from ", gameObject().Path(), ": the scene has no ", missing, "; loading \"",
                     SceneToLoad(), "\" at once."));
    // Called although nothing has faded, because subclasses use it to store what the next scene
    // reads, as VideoExperience360 does with its clip.
    ScreenIsBlack();
    Load();
    return;
  }
  Ref<HandOverExperience> self(this);
  pm->TransitionEffect([self] {
    if (HandOverExperience* h = self.get())
      h->AfterEffect();
    else
      StereoVRHelper::transitioning = false;  // the page went with its scene
  });
}

void HandOverExperience::AfterEffect() {
  ScreenIsBlack();
  // Without a warning the screen stays dark and the load follows directly.
  if (!Warns()) {
    Load();
    return;
  }
  // The effect is hidden and the warning shown while the screen is dark, before the fade-in
  // reveals them.
  if (ParticleManager* pm = ParticleManager::Instance.get())
    if (ParticleSystem* t = pm->transition.get()) t->gameObject().SetActive(false);
  if (SceneObject* w = VRWarning.get()) w->SetActive(true);
  Ref<HandOverExperience> self(this);
  // The countdown starts after the fade-in, so its first number is not spent behind a dark screen.
  FadeInThen([self] {
    if (HandOverExperience* h = self.get())
      h->StartCountdown();
    else
      StereoVRHelper::transitioning = false;
  });
}

void HandOverExperience::StartCountdown() {
  // On the experience, so another page experience stopping every scheduler
  // routine cannot end it; a page whose object is inactive cannot run it.
  if (!StartRoutine(Countdown())) Load();
}

Routine HandOverExperience::Countdown() {
  // A value of 3 shows 3, 2 and 1, with a wait of justASec after each, and then fades out. Zero or
  // less skips the count and goes straight to the fade.
  for (float i = warningSeconds; i > 0; i -= 1) {
    ShowCount(CountdownNumber(i));
    co_await WaitForSeconds(justASec);
  }
  Ref<HandOverExperience> self(this);
  FadeOutThen([self] {
    if (HandOverExperience* h = self.get())
      h->Load();
    else
      StereoVRHelper::transitioning = false;
  });
}

void HandOverExperience::Load() {
  // Cleared before the load, so OnDestroy leaves the shared flag alone when this page goes with
  // its scene.
  handingOver_ = false;
  StereoVRHelper::transitioning = false;
  LoadSceneByName(SceneToLoad(), Cat("Hand-over from ", gameObject().Path()));
}

// ---- VRExperience ----------------------------------------------------------------

void VRExperience::OnCreate() {
  interactiveVR = CollectItems<InteractiveVR>(*this);
  ForEachItem(interactiveVR, [this](InteractiveVR& i) { i.SetPageExperience(this); });
}

void VRExperience::TurnOnExperienceBehavior() {
  SetItemsActive(interactiveVR, true);
  // A page without items has nothing to click, so turning it on starts the hand-over.
  if (interactiveVR.empty()) TransitionToVR();
}

void VRExperience::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  SetItemsActive(interactiveVR, false);
}

void VRExperience::TargetLostBehavior() {
  DisconnectParticles();
  ToggleReticle(false);
  // Entries may be unset or already destroyed.
  for (auto& m : models)
    if (Transform* t = m.get()) t->gameObject().SetActive(false);
  ForEachItem(interactiveVR, [](InteractiveVR& i) { i.TargetLost(); });
}

void VRExperience::TransitionToVR() {
  PlayVortex();
  // Has to come before RunTransitionEffect, which may call Load and lower the flag before it
  // returns.
  StereoVRHelper::transitioning = true;
  ToggleReticle(false);
  DisconnectBackButton();
  RunTransitionEffect();
}

bool VRExperience::Warns() const { return XRHelper::IsStereo() && XRHelper::mixedMode; }

void VRExperience::ShowCount(const std::string& number) {
  for (auto* label : {&countdown1, &countdown2})
    if (Text* t = label->get()) t->text = number;
}

// ---- VRExperienceLab -------------------------------------------------------------

void VRExperienceLab::OnCreate() {
  interactiveVRLab = CollectItems<InteractiveVRLab>(*this);
  ForEachItem(interactiveVRLab, [this](InteractiveVRLab& i) { i.SetPageExperience(this); });
}

void VRExperienceLab::TurnOnExperienceBehavior() {
  if (interactiveVRLab.empty()) {
    TransitionToVR();
    return;
  }
  SetItemsActive(interactiveVRLab, true);
}

void VRExperienceLab::TurnOffExperienceBehavior() {
  ToggleReticle(false);
  SetItemsActive(interactiveVRLab, false);
}

void VRExperienceLab::TargetLostBehavior() {
  DisconnectParticles();
  ForEachItem(interactiveVRLab, [](InteractiveVRLab& i) { i.TargetLost(); });
}

void VRExperienceLab::TransitionToVR() {
  PlayVortex();
  ToggleReticle(false);
  // The manager's object can be switched off at this point, so it is activated before
  // RunTransitionEffect uses it.
  if (ParticleManager* pm = ParticleManager::Instance.get())
    if (!pm->gameObject().activeSelf()) pm->gameObject().SetActive(true);
  DisconnectBackButton();
  StereoVRHelper::transitioning = true;
  RunTransitionEffect();
}

// The lab warns in the headset setting too.
bool VRExperienceLab::Warns() const { return XRHelper::IsStereo(); }

void VRExperienceLab::ShowCount(const std::string& number) {
  if (TextMesh* t = countDown.get()) t->text = number;
}

// ---- items -------------------------------------------------------------------------

void PrepareSelection(InteractiveItem& item, PageExperience* experience) {
  if (experience)
    for (PageExperience* e : experience->gameObject().GetComponents<PageExperience>()) e->TurnOffExperience();
  // Disables the picture alone; the anchor object stays active for the disconnect in
  // TransitionToVR.
  if (ARBackButtonAnchor* a = ARBackButtonAnchor::Instance.get())
    if (UIImage* image = a->GetComponentInChildren<UIImage>()) image->SetEnabled(false);
  item.gameObject().SetActive(false);
}

void ParkProgressStep(InteractiveItem& item) {
  // SetFloaterProgress parks this item's step, to be saved later from the VR scene; the fallback
  // below clears the parked one instead.
  if (RecordProgress* r = item.GetComponent<RecordProgress>()) {
    r->SetFloaterProgress();
    return;
  }
  // A step parked by an earlier page must not be saved for this content.
  RecordProgressAssist::ResetPending();
  Log::Warning(Cat(item.gameObject().Path(), " has no RecordProgress: no progress step is parked for its VR scene."));
}

void InteractiveVR::OnCreate() {
  pageExperience = GetComponentInParent<VRExperience>(true);
  outline_ = gameObject().FirstChild();
}

void InteractiveVR::ClickedBehavior() {
  // Null both when there is no experience and when it is of another type; the steps below allow
  // for that.
  auto* e = dynamic_cast<VRExperience*>(pageExperience.get());
  PrepareSelection(*this, e);
  // Scene name, clip and progress step must be in place before TransitionToVR, which can load the
  // scene within the same call.
  if (e) e->vrScene = vrScene;
  labVideo = videoClip;
  ParkProgressStep(*this);
  if (e)
    e->TransitionToVR();
  else
    Log::Warning(Cat(gameObject().Path(), " has no VRExperience above it: nothing to hand over to."));
}

void InteractiveVRLab::OnCreate() {
  pageExperience = GetComponentInParent<VRExperienceLab>(true);
  outline_ = gameObject().FirstChild();
}

void InteractiveVRLab::ClickedBehavior() {
  auto* e = dynamic_cast<VRExperienceLab*>(pageExperience.get());
  PrepareSelection(*this, e);
  if (e) e->vrScene = vrScene;
  // Static, so the data outlives this page; written before the hand-over because the load may
  // follow at once.
  LabVRExperience::labVRData = labVRData;
  if (e)
    e->TransitionToVR();
  else
    Log::Warning(Cat(gameObject().Path(), " has no VRExperienceLab above it: nothing to hand over to."));
}

}  // namespace bookar
