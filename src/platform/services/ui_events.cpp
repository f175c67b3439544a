/*
 * Finds the UI element under a pointer and turns presses, releases and typing into clicks and
 * edits. UiElementAt picks the topmost element by its ScreenRectOf rectangle, and TargetAt climbs
 * from there to the button or field that owns it. PointerDown stores that target, and PointerUp
 * acts only if it finds the same one, so the two must come in that order.
 */
#include "platform/services/ui_events.h"

#include "platform/scene.h"
#include "platform/services.h"
#include "platform/services/device.h"

namespace bookar {

// The nearest ancestor with a RectTransform gives the parent rectangle; objects between without
// one add neither position nor scale. On an 800 x 600 screen, default anchors and size with local
// position (50, 0) put the centre at (450, 300) and the corner at (400, 250).
UiScreenRect ScreenRectOf(const SceneObject& o, float width, float height) {
  UiScreenRect parent{0, 0, width, height};
  for (SceneObject* p = o.parent(); p; p = p->parent())
    if (p->GetComponent<RectTransform>()) {
      parent = ScreenRectOf(*p, width, height);
      break;
    }
  const RectTransform* rt = o.GetComponent<RectTransform>();
  if (!rt) return parent;
  const Transform& t = o.transform();
  Vector2 lo(parent.x + rt->anchorMin.x * parent.w, parent.y + rt->anchorMin.y * parent.h);
  Vector2 hi(parent.x + rt->anchorMax.x * parent.w, parent.y + rt->anchorMax.y * parent.h);
  // Scale changes the extent about the centre, not the centre itself, and a negative scale gives a
  // negative extent.
  float w = (hi.x - lo.x + rt->size.x) * t.localScale().x, h = (hi.y - lo.y + rt->size.y) * t.localScale().y;
  float cx = (lo.x + hi.x) / 2 + t.localPosition().x, cy = (lo.y + hi.y) / 2 + t.localPosition().y;
  return {cx - w / 2, cy - h / 2, w, h};
}

namespace {
// Whether the element takes the pointer: something of it is seen or pressed.
bool TakesPointer(const SceneObject& o) {
  if (!o.GetComponent<RectTransform>()) return false;
  for (const auto& owned : o.components()) {
    const Component* c = owned.get();
    if (c->IsDestroyed() || !c->enabled()) continue;
    // interactable isn't asked: a button that can't be clicked still covers what lies below it.
    if (dynamic_cast<const Button*>(c) || dynamic_cast<const InputField*>(c)) return true;
    // A picture faded to nothing (a screen fade at rest) lets clicks through.
    if (auto* g = dynamic_cast<const Graphic*>(c); g && g->color.a > 0) return true;
  }
  return false;
}
}  // namespace

SceneObject* UiElementAt(Engine& engine, Vector2 p, float width, float height) {
  SceneObject* top = nullptr;
  auto visit = [&](SceneObject& o) {
    if (!TakesPointer(o)) return;
    UiScreenRect r = ScreenRectOf(o, width, height);
    // A mirrored element (negative scale) spans the other way.
    if (r.w < 0) r = {r.x + r.w, r.y, -r.w, r.h};
    // Contains can't match a negative extent: y = 100 with h = -40 becomes y = 60 with h = 40.
    if (r.h < 0) r = {r.x, r.y + r.h, r.w, -r.h};
    // No early exit: each later hit replaces the one before, and the last is on top.
    if (r.Contains(p)) top = &o;
  };
  for (Scene* scene : {&engine.scenes().active(), &engine.scenes().persistent()})
    for (const auto& root : scene->roots()) root->ForEachInHierarchy(visit, false);
  return top;
}

Component* UiEventSystem::TargetAt(Vector2 p) const {
  auto* screen = engine_.services().Get<IScreen>();
  if (!screen) return nullptr;
  SceneObject* hit =
      UiElementAt(engine_, p, static_cast<float>(screen->width()), static_cast<float>(screen->height()));
  // A press on a button's label reaches the button this way. If no ancestor has a target the
  // result is null, and elements further down are not tried.
  for (SceneObject* o = hit; o; o = o->parent()) {
    for (const auto& owned : o->components()) {
      Component* c = owned.get();
      if (c->IsDestroyed() || !c->enabled()) continue;
      if (dynamic_cast<Button*>(c) || dynamic_cast<InputField*>(c)) return c;
    }
  }
  return nullptr;
}

bool UiEventSystem::PastUi(Vector2 p) const {
  auto* screen = engine_.services().Get<IScreen>();
  return !screen ||
         !UiElementAt(engine_, p, static_cast<float>(screen->width()), static_cast<float>(screen->height()));
}

void UiEventSystem::PointerDown(Vector2 p) {
  pressed_.reset(TargetAt(p));
  pressPastUi_ = PastUi(p);
  pressedAt_ = p;
}

bool UiEventSystem::PointerUp(Vector2 p) {
  Component* target = pressed_.get();
  pressed_.reset();
  bool past = pressPastUi_ && PastUi(p);
  pressPastUi_ = false;
  // Worked out before Click, as past is, because the handler may move or remove elements. A target
  // destroyed since the press reads as null and gets no click.
  bool same = target && TargetAt(p) == target;
  // A click anywhere but on a field ends the edit, as the phone's keyboard closes.
  auto* field = same ? dynamic_cast<InputField*>(target) : nullptr;
  focused_.reset(field);
  // The cast relies on TargetAt returning only buttons and input fields; a third kind there needs
  // its own case here.
  if (same && !field) static_cast<Button*>(target)->Click();
  return past;
}

// Checked on each call and not cleared, so a field that is hidden and shown again is still being
// edited.
InputField* UiEventSystem::focused() const {
  InputField* f = focused_.get();
  return f && f->isActiveAndEnabled() ? f : nullptr;
}

void UiEventSystem::Type(std::string_view utf8) {
  if (InputField* f = focused()) f->text.append(utf8);
}

void UiEventSystem::Erase() {
  InputField* f = focused();
  if (!f || f->text.empty()) return;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: for C3 A9 it passes A9,
  // stops at C3 and erases both.
  std::size_t end = f->text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(f->text[end]) & 0xC0) == 0x80) --end;
  f->text.erase(end);
}

void UiEventSystem::EndEdit() { focused_.reset(); }

}  // namespace bookar
