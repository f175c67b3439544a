#include "platform/tween.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "platform/engine.h"
#include "platform/failure.h"
#include "platform/scene_object.h"

namespace bookar {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

float Bounce(float t) {
  constexpr float n1 = 7.5625f, d1 = 2.75f;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) { t -= 1.5f / d1; return n1 * t * t + 0.75f; }
  if (t < 2.5f / d1) { t -= 2.25f / d1; return n1 * t * t + 0.9375f; }
  t -= 2.625f / d1;
  return n1 * t * t + 0.984375f;
}

float InOut(float t, float (*in)(float)) {
  return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2;
}
float PowIn2(float t) { return t * t; }
float PowIn3(float t) { return t * t * t; }
float PowIn4(float t) { return t * t * t * t; }
float PowIn5(float t) { return t * t * t * t * t; }
float SineIn(float t) { return 1 - std::cos(t * kPi / 2); }
float ExpoIn(float t) { return t == 0 ? 0 : std::pow(2.0f, 10 * t - 10); }
float CircIn(float t) { return 1 - std::sqrt(std::max(0.0f, 1 - t * t)); }
float BackIn(float t) {
  constexpr float c1 = 1.70158f, c3 = c1 + 1;
  return c3 * t * t * t - c1 * t * t;
}
float BackInOutPart(float t) {  // stronger overshoot for the in-out variant
  constexpr float c2 = 1.70158f * 1.525f;
  return t * t * ((c2 + 1) * t - c2);
}
float ElasticIn(float t) {
  if (t == 0 || t == 1) return t;
  constexpr float c4 = 2 * kPi / 3;
  return -std::pow(2.0f, 10 * t - 10) * std::sin((10 * t - 10.75f) * c4);
}
float BounceIn(float t) { return 1 - Bounce(1 - t); }
float Out(float t, float (*in)(float)) { return 1 - in(1 - t); }

// Inlined into the tween pass, where one ease per tween makes the switch a
// well-predicted jump; EaseRatio is the same code, so both give equal values.
[[gnu::always_inline]] inline float Eased(Ease e, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (t == 0) return 0;
  if (t == 1) return 1;
  switch (e) {
    case Ease::Linear: return t;
    case Ease::EaseInQuad: return PowIn2(t);
    case Ease::EaseOutQuad: return Out(t, PowIn2);
    case Ease::EaseInOutQuad: return InOut(t, PowIn2);
    case Ease::EaseInCubic: return PowIn3(t);
    case Ease::EaseOutCubic: return Out(t, PowIn3);
    case Ease::EaseInOutCubic: return InOut(t, PowIn3);
    case Ease::EaseInQuart: return PowIn4(t);
    case Ease::EaseOutQuart: return Out(t, PowIn4);
    case Ease::EaseInOutQuart: return InOut(t, PowIn4);
    case Ease::EaseInQuint: return PowIn5(t);
    case Ease::EaseOutQuint: return Out(t, PowIn5);
    case Ease::EaseInOutQuint: return InOut(t, PowIn5);
    case Ease::EaseInSine: return SineIn(t);
    case Ease::EaseOutSine: return Out(t, SineIn);
    case Ease::EaseInOutSine: return InOut(t, SineIn);
    case Ease::EaseInExpo: return ExpoIn(t);
    case Ease::EaseOutExpo: return Out(t, ExpoIn);
    case Ease::EaseInOutExpo: return InOut(t, ExpoIn);
    case Ease::EaseInCirc: return CircIn(t);
    case Ease::EaseOutCirc: return Out(t, CircIn);
    case Ease::EaseInOutCirc: return InOut(t, CircIn);
    case Ease::EaseInBack: return BackIn(t);
    case Ease::EaseOutBack: return Out(t, BackIn);
    case Ease::EaseInOutBack: return InOut(t, BackInOutPart);
    case Ease::EaseInElastic: return ElasticIn(t);
    case Ease::EaseOutElastic: return Out(t, ElasticIn);
    case Ease::EaseInOutElastic: return InOut(t, ElasticIn);
    case Ease::EaseInBounce: return BounceIn(t);
    case Ease::EaseOutBounce: return Bounce(t);
    case Ease::EaseInOutBounce: return InOut(t, BounceIn);
  }
  return t;
}
}  // namespace

float EaseRatio(Ease e, float t) { return Eased(e, t); }

bool ParseEase(const std::string& name, Ease& out) {
  static const std::map<std::string, Ease> names = {
      {"linear", Ease::Linear},
      {"easeInQuad", Ease::EaseInQuad}, {"easeOutQuad", Ease::EaseOutQuad}, {"easeInOutQuad", Ease::EaseInOutQuad},
      {"easeInCubic", Ease::EaseInCubic}, {"easeOutCubic", Ease::EaseOutCubic}, {"easeInOutCubic", Ease::EaseInOutCubic},
      {"easeInQuart", Ease::EaseInQuart}, {"easeOutQuart", Ease::EaseOutQuart}, {"easeInOutQuart", Ease::EaseInOutQuart},
      {"easeInQuint", Ease::EaseInQuint}, {"easeOutQuint", Ease::EaseOutQuint}, {"easeInOutQuint", Ease::EaseInOutQuint},
      {"easeInSine", Ease::EaseInSine}, {"easeOutSine", Ease::EaseOutSine}, {"easeInOutSine", Ease::EaseInOutSine},
      {"easeInExpo", Ease::EaseInExpo}, {"easeOutExpo", Ease::EaseOutExpo}, {"easeInOutExpo", Ease::EaseInOutExpo},
      {"easeInCirc", Ease::EaseInCirc}, {"easeOutCirc", Ease::EaseOutCirc}, {"easeInOutCirc", Ease::EaseInOutCirc},
      {"easeInBack", Ease::EaseInBack}, {"easeOutBack", Ease::EaseOutBack}, {"easeInOutBack", Ease::EaseInOutBack},
      {"easeInElastic", Ease::EaseInElastic}, {"easeOutElastic", Ease::EaseOutElastic}, {"easeInOutElastic", Ease::EaseInOutElastic},
      {"easeInBounce", Ease::EaseInBounce}, {"easeOutBounce", Ease::EaseOutBounce}, {"easeInOutBounce", Ease::EaseInOutBounce},
  };
  auto it = names.find(name);
  if (it == names.end()) return false;
  out = it->second;
  return true;
}


// ---- handle ----------------------------------------------------------------

TweenData* Tween::data() const {
  TweenEngine* e = engine();
  return e ? e->Find(id_) : nullptr;
}

bool Tween::IsRunning() const {
  const TweenData* d = data();
  return d && !d->dead();
}

Tween& Tween::SetEase(Ease e) {
  if (auto* d = data()) d->ease = e;
  return *this;
}
Tween& Tween::SetDelay(double s) {
  if (auto* d = data()) engine()->SetDelay(*d, s);
  return *this;
}
Tween& Tween::SetOnComplete(std::function<void()> f) {
  if (auto* d = data()) d->cold->onComplete = std::move(f);
  return *this;
}
Tween& Tween::SetOnUpdate(std::function<void(float)> f) {
  if (auto* d = data()) {
    d->cold->onUpdate = std::move(f);
    TweenEngine::Classify(*d);
  }
  return *this;
}
Tween& Tween::SetLoopPingPong(int roundTrips) {
  if (auto* d = data()) d->cold->pingPongLeft = roundTrips < 0 ? -1 : roundTrips;
  return *this;
}

// ---- engine ----------------------------------------------------------------

static_assert(sizeof(TweenData) <= 56, "a float tween's step reads 56 bytes");

namespace {
// Summed frame steps round: a leg within this of its end has ended.
constexpr double kTweenTimeEpsilon = 1e-9;
// The tween clock is moved back to 0 past this, so that the differences a
// step takes keep the precision of small numbers however long the run.
constexpr double kRebaseAfter = 64;

TweenData* FindIn(std::vector<TweenData>& list, std::int64_t id) {
  auto it = std::lower_bound(list.begin(), list.end(), id,
                             [](const TweenData& t, std::int64_t v) { return t.cold->id < v; });
  return it != list.end() && it->cold->id == id ? &*it : nullptr;
}

// Puts the tween on a leg that starts at `start` (going out or coming back).
void SetLeg(TweenData& t, double start) {
  const double d = t.cold->duration;
  const float inv = d > 0 ? static_cast<float>(1.0 / d) : 0.0f;
  if (!t.reversed) {
    t.origin = start;
    t.limit = d - kTweenTimeEpsilon;
    t.pace = inv;
  } else {
    t.origin = start + d;
    t.limit = -kTweenTimeEpsilon;
    t.pace = -inv;
  }
}

double LegStart(const TweenData& t) { return t.reversed ? t.origin - t.cold->duration : t.origin; }
}  // namespace

TweenData* TweenEngine::Find(std::int64_t id) {
  if (TweenData* t = FindIn(tweens_, id)) return t;
  return FindIn(pending_, id);
}

template <typename F>
void TweenEngine::ForEach(F&& f) {
  for (auto& t : tweens_) f(t);
  for (auto& t : pending_) f(t);
}

template <typename F>
void TweenEngine::ForEach(F&& f) const {
  for (auto& t : tweens_) f(t);
  for (auto& t : pending_) f(t);
}

// Only a float or custom tween with a setter and no update callback takes
// the pass's straight path.
void TweenEngine::Classify(TweenData& t) {
  const bool straight = (t.channel == TweenChannel::Float || t.channel == TweenChannel::Custom) && t.set &&
                        !t.cold->onUpdate;
  if (straight)
    t.flags &= static_cast<std::uint8_t>(~kTweenGeneric);
  else
    t.flags |= kTweenGeneric;
}

// Where a tween in the list stands on the tween clock: during a pass, those
// not yet reached are still at the time before its step.
double TweenEngine::ClockOf(const TweenData& t) const {
  if (advancing_ && std::less<const TweenData*>()(cursor_, &t)) return before_;
  return now_;
}

void TweenEngine::SetDelay(TweenData& t, double seconds) {
  const double delay = std::max(0.0, seconds);
  const double shift = delay - t.cold->delay;
  t.cold->delay = delay;
  if (!Joined(t) || t.dead()) return;  // a waiting tween counts its delay when it joins
  // Already running: its leg moves later (or earlier) by the change.
  if (t.paused())
    t.cold->held -= shift;
  else
    t.origin += shift;
  t.flags |= kTweenWaiting;
}

TweenData& TweenEngine::Add(const Object* target, double time, TweenChannel channel) {
  TweenData& d = pending_.emplace_back();
  d.cold->id = nextId_++;
  if (target) d.cold->target = target->Life();
  d.cold->duration = std::max(0.0, time);
  d.cold->createdFrame = clock_->frameCount;
  d.channel = channel;
  Classify(d);
  return d;
}

Tween TweenEngine::Add(const Object* target, double time, std::function<void()> begin,
                       std::function<void(float)> apply) {
  auto& d = Add(target, time, TweenChannel::Custom);
  d.cold->begin = std::move(begin);
  d.set.Assign(std::move(apply), d.cold->apply);
  Classify(d);
  return HandleOf(d);
}

TweenData& TweenEngine::AddFloat(const Object* owner, float from, float to, double time) {
  auto& d = Add(owner, time, TweenChannel::Float);
  d.from = from;
  d.to = to;
  return d;
}

Tween TweenEngine::Value(const Object* owner, Vector3 from, Vector3 to, double time,
                         std::function<void(Vector3)> set) {
  auto& d = Add(owner, time, TweenChannel::Vector);
  d.cold->from = Vector4(from, 0);
  d.cold->to = Vector4(to, 0);
  d.cold->setVector = std::move(set);
  return HandleOf(d);
}

Tween TweenEngine::Value(const Object* owner, Color from, Color to, double time,
                         std::function<void(Color)> set) {
  auto& d = Add(owner, time, TweenChannel::Color);
  d.cold->from = Vector4(from.r, from.g, from.b, from.a);
  d.cold->to = Vector4(to.r, to.g, to.b, to.a);
  d.cold->setColor = std::move(set);
  return HandleOf(d);
}

// The start value is read from the transform when the tween begins.
Tween TweenEngine::AddTransform(SceneObject& object, TweenChannel channel, Vector3 to, double time) {
  auto& d = Add(&object, time, channel);
  d.cold->to = Vector4(to, 0);
  d.cold->transform = &object.transform();
  return HandleOf(d);
}

Tween TweenEngine::Scale(SceneObject& object, Vector3 to, double time) {
  return AddTransform(object, TweenChannel::LocalScale, to, time);
}

Tween TweenEngine::MoveLocal(SceneObject& object, Vector3 to, double time) {
  return AddTransform(object, TweenChannel::LocalPosition, to, time);
}

Tween TweenEngine::Move(SceneObject& object, Vector3 to, double time) {
  return AddTransform(object, TweenChannel::Position, to, time);
}

Tween TweenEngine::RotateLocal(SceneObject& object, Vector3 toEuler, double time) {
  return AddTransform(object, TweenChannel::LocalEuler, toEuler, time);
}

namespace {
// Start and end values shared between a tween's begin and apply steps.
template <typename T>
struct Span {
  T from{};
  T to{};
};

Vector3 Mix(const TweenData& t, float r) {
  Vector3 from(t.cold->from), to(t.cold->to);
  return r == 1.0f ? to : from + (to - from) * r;
}

Vector3 StartValue(const TweenData& t) {
  switch (t.channel) {
    case TweenChannel::LocalScale: return t.cold->transform->localScale();
    case TweenChannel::LocalPosition: return t.cold->transform->localPosition();
    case TweenChannel::Position: return t.cold->transform->position();
    case TweenChannel::LocalEuler: return t.cold->transform->localEulerAngles();
    default: return Vector3(t.cold->from);
  }
}

// The value of a float tween for an eased ratio; unclamped, so overshooting
// curves overshoot. A custom tween (0 to 1) gets the ratio itself.
inline float FloatAt(const TweenData& t, float r) { return r == 1.0f ? t.to : t.from + (t.to - t.from) * r; }

// Writes the value for an eased ratio.
void Write(TweenData& t, float r) {
  switch (t.channel) {
    case TweenChannel::Custom:
      if (t.set) t.set(r);
      return;
    case TweenChannel::Float:
      if (t.set) t.set(FloatAt(t, r));
      return;
    case TweenChannel::Vector:
      if (t.cold->setVector) t.cold->setVector(Mix(t, r));
      return;
    case TweenChannel::Color: {
      const Vector4 &f = t.cold->from, &e = t.cold->to;
      Color from(f.x, f.y, f.z, f.w), to(e.x, e.y, e.z, e.w);
      if (t.cold->setColor) t.cold->setColor(r == 1.0f ? to : Lerp(from, to, r));
      return;
    }
    case TweenChannel::LocalScale: t.cold->transform->SetLocalScale(Mix(t, r)); return;
    case TweenChannel::LocalPosition: t.cold->transform->SetLocalPosition(Mix(t, r)); return;
    case TweenChannel::Position: t.cold->transform->SetPosition(Mix(t, r)); return;
    case TweenChannel::LocalEuler: t.cold->transform->SetLocalEulerAngles(Mix(t, r)); return;
  }
}
}  // namespace

Tween TweenEngine::RotateAround(SceneObject& object, Vector3 axis, float degrees, double time) {
  // Applies the change since the last step, so other rotations compose with it.
  auto done = std::make_shared<float>(0.0f);
  Transform* t = &object.transform();
  return Add(&object, time, [done] { *done = 0; },
             [done, t, axis, degrees](float r) {
               float target = degrees * r;
               t->Rotate(axis, target - *done, Space::Self);
               *done = target;
             });
}

Tween TweenEngine::ColorOf(const Object* owner, std::function<Color()> get,
                           std::function<void(Color)> set, Color to, double time) {
  auto span = std::make_shared<Span<Color>>();
  span->to = to;
  return Add(owner, time, [span, get] { span->from = get ? get() : Color(); },
             [span, set](float r) {
               if (set) set(r == 1.0f ? span->to : Lerp(span->from, span->to, r));
             });
}

Tween TweenEngine::AlphaOf(const Object* owner, std::function<Color()> get,
                           std::function<void(Color)> set, float to, double time) {
  auto from = std::make_shared<float>(0.0f);
  return Add(owner, time, [from, get] { *from = get ? get().a : 0; },
             [from, get, set, to](float r) {
               if (!get || !set) return;
               Color c = get();
               c.a = r == 1.0f ? to : *from + (to - *from) * r;
               set(c);
             });
}

void TweenEngine::Cancel(const Object* target) {
  if (!target) return;
  ForEach([&](TweenData& t) {
    if (t.cold->target && t.cold->target->target == target) Kill(t);
  });
}

void TweenEngine::Cancel(std::int64_t id) {
  if (TweenData* t = Find(id)) Kill(*t);
}

bool TweenEngine::IsTweening(const Object* target) const {
  if (!target) return false;
  bool found = false;
  ForEach([&](const TweenData& t) {
    found = found || (!t.dead() && t.cold->target && t.cold->target->target == target);
  });
  return found;
}

bool TweenEngine::IsTweening(std::int64_t id) const {
  const TweenData* t = const_cast<TweenEngine*>(this)->Find(id);
  return t && !t->dead();
}

std::size_t TweenEngine::RunningCount() const {
  std::size_t n = 0;
  ForEach([&](const TweenData& t) { n += t.dead() ? 0 : 1; });
  return n;
}

// A held tween keeps how far into its leg it is; a waiting one has no leg
// yet and is only marked.
void TweenEngine::PauseAll() {
  for (auto& t : tweens_)
    if (!t.dead() && !t.paused()) {
      t.cold->held = ClockOf(t) - t.origin;
      t.flags |= kTweenPaused;
    }
  for (auto& t : pending_)
    if (!t.dead()) t.flags |= kTweenPaused;
}

void TweenEngine::ResumeAll() {
  for (auto& t : tweens_)
    if (t.paused()) {
      t.origin = ClockOf(t) - t.cold->held;
      t.flags &= static_cast<std::uint8_t>(~kTweenPaused);
    }
  for (auto& t : pending_) t.flags &= static_cast<std::uint8_t>(~kTweenPaused);
}

std::size_t TweenEngine::PausedCount() const {
  std::size_t n = 0;
  ForEach([&](const TweenData& t) { n += !t.dead() && t.paused() ? 1 : 0; });
  return n;
}

// Joins the pass at the tween clock's present time: its delay starts now.
void TweenEngine::Join(TweenData& t) {
  t.reversed = false;
  SetLeg(t, now_ + t.cold->delay);
  t.flags |= kTweenWaiting;
  if (t.paused()) t.cold->held = now_ - t.origin;
}

void TweenEngine::Rebase() {
  for (auto& t : tweens_)
    if (!t.paused()) t.origin -= now_;  // a held tween keeps only its place in the leg
  now_ = 0;
}

// Every step off the straight path: ended, held, orphaned, waiting,
// beginning, other channels, update callbacks.
void TweenEngine::StepSlow(TweenData& t, double now, std::uint64_t seen) {
  if (t.dead()) return;
  if (LifeToken::Ends() != seen && t.cold->target && !t.cold->target->target) {
    Kill(t);  // its object is gone: end silently, held or not
    return;
  }
  if (t.paused()) return;
  if (t.flags & kTweenWaiting) {
    if (now + kTweenTimeEpsilon < LegStart(t)) return;  // in its delay
    t.flags &= static_cast<std::uint8_t>(~kTweenWaiting);
    if (!t.cold->begun && !Begin(t)) return;
  }
  const double run = now - t.origin;
  if (run >= t.limit) {
    EndLeg(t, now);
    return;
  }
  const float ratio = Eased(t.ease, static_cast<float>(run) * t.pace);
  Write(t, ratio);
  if (!t.dead() && t.cold->onUpdate) t.cold->onUpdate(ratio);
}

void TweenEngine::LateUpdate(TweenData& t, double run) {
  if (!t.dead() && t.cold->onUpdate) t.cold->onUpdate(EaseRatio(t.ease, static_cast<float>(run) * t.pace));
}

// The delay is over: takes the start value. False when that ended the tween.
bool TweenEngine::Begin(TweenData& t) {
  t.cold->begun = true;
  if (t.channel == TweenChannel::Custom) {
    if (t.cold->begin) t.cold->begin();
  } else if (t.cold->transform) {
    t.cold->from = Vector4(StartValue(t), 0);
  }
  return !t.dead();
}

// A leg ended: the value lands exactly on its end, then the tween turns
// round or completes.
void TweenEngine::EndLeg(TweenData& t, double now) {
  const float ratio = t.reversed ? 0.0f : 1.0f;
  Write(t, ratio);
  if (t.dead()) return;
  if (t.cold->onUpdate) t.cold->onUpdate(ratio);
  if (t.dead()) return;
  bool more = false;
  int& left = t.cold->pingPongLeft;
  if (left != 0) {
    if (!t.reversed) {
      more = true;  // back leg
    } else if (left < 0 || --left > 0) {
      more = true;
    }
  }
  if (more) {
    // The next leg starts where this one ended, carrying the overshoot; one
    // that ended a hair early starts now.
    const double end = t.reversed ? t.origin : t.origin + t.cold->duration;
    t.reversed = !t.reversed;
    SetLeg(t, std::min(now, end));
    return;
  }
  Kill(t);
  if (t.cold->onComplete) {
    auto cb = std::move(t.cold->onComplete);
    t.cold->onComplete = nullptr;
    cb();
  }
}

void TweenEngine::Advance(double dt) {
  if (now_ >= kRebaseAfter) Rebase();
  const std::uint64_t frame = clock_->frameCount;
  // Tweens started before this frame join the pass; those started in it
  // (before this phase or by a callback below) wait for the next frame.
  std::size_t joining = 0;
  while (joining < pending_.size() && pending_[joining].cold->createdFrame < frame) ++joining;
  if (joining > 0) {
    for (std::size_t j = 0; j < joining; ++j) {
      TweenData& t = pending_[j];
      // Their objects may have died before they joined: look once now.
      if (t.cold->target && !t.cold->target->target)
        Kill(t);
      else
        Join(t);
    }
    tweens_.insert(tweens_.end(), std::make_move_iterator(pending_.begin()),
                   std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(joining)));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(joining));
  }
  before_ = now_;
  now_ += dt;
  const double now = now_;
  // The objects of the tweens in the list were all seen alive when
  // LifeToken::Ends() read `targetsSeen_`; while it still does, no object has
  // died since and no token need be read.
  const std::uint64_t seen = targetsSeen_;
  targetsSeen_ = LifeToken::Ends();
  advancing_ = true;
  // Nothing is added to tweens_ during the pass (new tweens wait in
  // pending_, Clear and Cancel only mark), so it stays where it is.
  TweenData* next = tweens_.data();
  TweenData* const end = next + tweens_.size();
  cursor_ = next;
  // The loop has no handler in it: a callback that throws leaves it, ends
  // its own tween (no completion) and the pass goes on after it.
  while (next != end) {
    try {
      for (TweenData* p = next; p != end; ++p) {
        cursor_ = p;
        TweenData& t = *p;
        // The straight path: a running float tween with no death anywhere
        // since the targets were last seen.
        if (t.flags != 0 || LifeToken::Ends() != seen) [[unlikely]] {
          StepSlow(t, now, seen);
          continue;
        }
        const double run = now - t.origin;
        if (run >= t.limit) [[unlikely]] {
          EndLeg(t, now);
          continue;
        }
        // Called in place: nothing can replace a running tween's callbacks.
        t.set(FloatAt(t, Eased(t.ease, static_cast<float>(run) * t.pace)));
        // The setter may have given its tween an update callback: it runs in
        // this step too, with the ratio worked out again rather than kept
        // across the call.
        if (t.flags != 0) [[unlikely]] LateUpdate(t, run);
      }
      next = end;
    } catch (...) {
      // The tween that threw is the one at `cursor_`.
      TweenData& t = *cursor_;
      const bool ending = !t.dead();
      Kill(t);
      ReportFailure(t.cold->target ? t.cold->target->target : nullptr, "A tween's callback", CurrentExceptionText(),
                    ending ? "the tween ends" : "the tween has ended");
      next = &t + 1;
    }
  }
  advancing_ = false;
}

void TweenEngine::Sweep() {
  if (!needsSweep_ || advancing_) return;
  needsSweep_ = false;
  auto dead = [](const TweenData& t) { return t.dead(); };
  std::erase_if(tweens_, dead);
  std::erase_if(pending_, dead);
}

void TweenEngine::Clear() {
  if (advancing_) {
    ForEach([this](TweenData& t) { Kill(t); });  // freed at the sweep
    return;
  }
  tweens_.clear();  // handles kept elsewhere no longer find them: they read as ended
  pending_.clear();
  needsSweep_ = false;
}

}  // namespace bookar
