#pragma once
// Tweens: a value, scale, rotation or colour changing over a duration along
// an easing curve, advanced once per frame in the tweens phase. A tween
// started in a frame takes its first step in the next frame, so a 0.5 s
// tween started at game time T reaches its target in the frame at T + 0.5.
// Tweens acting on a destroyed object end silently (no callbacks).
// Callbacks may start or cancel tweens, their own included.
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/frame_time.h"
#include "platform/math.h"
#include "platform/object.h"

namespace bookar {

class SceneObject;
class Transform;
class TweenEngine;

enum class Ease : std::uint8_t {
  Linear,
  EaseInQuad, EaseOutQuad, EaseInOutQuad,
  EaseInCubic, EaseOutCubic, EaseInOutCubic,
  EaseInQuart, EaseOutQuart, EaseInOutQuart,
  EaseInQuint, EaseOutQuint, EaseInOutQuint,
  EaseInSine, EaseOutSine, EaseInOutSine,
  EaseInExpo, EaseOutExpo, EaseInOutExpo,
  EaseInCirc, EaseOutCirc, EaseInOutCirc,
  EaseInBack, EaseOutBack, EaseInOutBack,
  EaseInElastic, EaseOutElastic, EaseInOutElastic,
  EaseInBounce, EaseOutBounce, EaseInOutBounce,
};

// Eased ratio for t in [0, 1]; 0 and 1 map to exactly 0 and 1.
float EaseRatio(Ease ease, float t);
// By name as content writes it ("linear", "easeOutBack", ...); false if unknown.
bool ParseEase(const std::string& name, Ease& out);

// What a tween writes each step. Value and transform tweens interpolate
// between `from` and `to` here and write through one setter; `Custom` runs
// `apply` with the eased ratio.
enum class TweenChannel : std::uint8_t {
  Custom, Float, Vector, Color, LocalScale, LocalPosition, Position, LocalEuler
};

// What a float tween calls each step: a function pointer and, for a small
// trivially copyable callable (a lambda holding one pointer or reference,
// the common setters), the callable itself inline, so the step reads no
// other memory. Larger callables are kept in a std::function elsewhere
// (TweenCold::apply) and reached through the inline pointer.
class FloatSink {
 public:
  explicit operator bool() const { return call_ != nullptr; }
  void operator()(float v) { call_(storage_, v); }

  // `spill` keeps a callable that does not fit inline; it must stay where it is.
  template <typename F>
  void Assign(F&& f, std::function<void(float)>& spill) {
    using D = std::decay_t<F>;
    if constexpr (std::is_trivially_copyable_v<D> && sizeof(D) <= sizeof(storage_) &&
                  alignof(D) <= alignof(void*) && !std::is_pointer_v<D>) {
      ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
      call_ = [](void* s, float v) { (*std::launder(reinterpret_cast<D*>(s)))(v); };
    } else {
      spill = std::forward<F>(f);
      if (!spill) return;
      std::function<void(float)>* held = &spill;
      ::new (static_cast<void*>(storage_)) std::function<void(float)>*(held);
      call_ = [](void* s, float v) { (**std::launder(reinterpret_cast<std::function<void(float)>**>(s)))(v); };
    }
  }

 private:
  void (*call_)(void*, float) = nullptr;
  alignas(void*) unsigned char storage_[sizeof(void*)];
};

// One tween as the engine keeps it, by value in one packed array: what a
// running float tween's step reads lies in TweenData (56 bytes); what only
// beginning, ending, other channels or a look-up need lies apart in `cold`.
struct TweenCold {
  std::int64_t id = 0;
  std::shared_ptr<LifeToken> target;  // the object acted on or owning the tween
  std::uint64_t createdFrame = 0;
  double duration = 0;
  double delay = 0;
  double held = 0;       // while held by PauseAll: how far into its leg it was (now - origin)
  int pingPongLeft = 0;  // round trips still to run; -1 forever
  bool begun = false;    // the delay has passed and the start value was taken
  Vector4 from{0}, to{0};  // Vector and the transform channels use xyz, Color all four
  Transform* transform = nullptr;  // the transform channels' object (guarded by target)
  std::function<void(float)> apply;  // Custom (eased ratio), or a Float setter too large for FloatSink
  std::function<void(float)> onUpdate;  // eased ratio, after the value was written
  std::function<void(Vector3)> setVector;
  std::function<void(Color)> setColor;
  std::function<void()> begin;  // Custom: takes the start value
  std::function<void()> onComplete;
};

// Why a tween leaves the pass's straight path (TweenData::flags); a running
// float or custom tween with a setter and no update callback has none.
enum TweenFlag : std::uint8_t {
  kTweenDead = 1,
  kTweenPaused = 2,   // held by PauseAll until ResumeAll
  kTweenWaiting = 4,  // not yet begun, or in its delay
  kTweenGeneric = 8,  // another channel, no setter, or an update callback
};

struct TweenData {
  // The leg against the engine's tween clock `now` (the sum of the frame
  // steps, moved back to 0 now and then so it stays small): the linear
  // ratio is (now - origin) * pace, and the leg ends once now - origin
  // reaches `limit`. Going out, `origin` is the leg's start and `pace`
  // 1/duration; coming back (ping-pong), `origin` is the leg's end and
  // `pace` -1/duration, so the ratio falls to 0. A step only reads this.
  double origin = 0;
  double limit = 0;
  FloatSink set;             // Float: the value; Custom: the eased ratio
  float pace = 0;
  float from = 0, to = 1;    // Float; a Custom tween keeps 0 and 1 (its value is the ratio)
  std::uint8_t flags = kTweenWaiting;
  Ease ease = Ease::Linear;
  TweenChannel channel = TweenChannel::Custom;
  bool reversed = false;     // on a ping-pong's way back
  std::unique_ptr<TweenCold> cold = std::make_unique<TweenCold>();

  bool dead() const { return (flags & kTweenDead) != 0; }
  bool paused() const { return (flags & kTweenPaused) != 0; }
};

// Handle for configuring a tween just started: it finds the tween by id, so
// it reads as ended once the tween has ended or its engine is gone.
class Tween {
 public:
  Tween() = default;
  Tween(std::shared_ptr<TweenEngine*> engine, std::int64_t id) : engine_(std::move(engine)), id_(id) {}
  Tween& SetEase(Ease e);
  Tween& SetDelay(double seconds);
  Tween& SetOnComplete(std::function<void()> f);
  Tween& SetOnUpdate(std::function<void(float ratio)> f);
  // Goes there and back `roundTrips` times (-1 for ever) before completing.
  Tween& SetLoopPingPong(int roundTrips = -1);
  std::int64_t id() const { return id_; }
  bool IsRunning() const;

 private:
  TweenEngine* engine() const { return engine_ ? *engine_ : nullptr; }
  TweenData* data() const;
  std::shared_ptr<TweenEngine*> engine_;  // null once the engine is gone
  std::int64_t id_ = 0;
};

class TweenEngine {
 public:
  explicit TweenEngine(const Time& clock) : clock_(&clock) {}
  ~TweenEngine() { *self_ = nullptr; }
  TweenEngine(const TweenEngine&) = delete;
  TweenEngine& operator=(const TweenEngine&) = delete;

  // Values; `owner` (optional) ties the tween to an object for cancel and
  // destruction.
  // `set` is any callable taking the float; small ones are kept inline (FloatSink).
  template <typename F>
    requires std::is_invocable_v<std::decay_t<F>&, float>
  Tween Value(const Object* owner, float from, float to, double time, F&& set) {
    TweenData& d = AddFloat(owner, from, to, time);
    d.set.Assign(std::forward<F>(set), d.cold->apply);
    Classify(d);
    return HandleOf(d);
  }
  Tween Value(const Object* owner, Vector3 from, Vector3 to, double time, std::function<void(Vector3)> set);
  Tween Value(const Object* owner, Color from, Color to, double time, std::function<void(Color)> set);

  // Object tweens; the start value is taken when the tween begins (after its delay).
  Tween Scale(SceneObject& object, Vector3 to, double time);
  Tween MoveLocal(SceneObject& object, Vector3 to, double time);
  Tween Move(SceneObject& object, Vector3 to, double time);
  // Local rotation to the given Euler angles (each angle interpolated).
  Tween RotateLocal(SceneObject& object, Vector3 toEuler, double time);
  // Turns about a local axis by `degrees` in total.
  Tween RotateAround(SceneObject& object, Vector3 axis, float degrees, double time);
  // Any colour behind a getter and a setter (UI images use this for colour and alpha).
  Tween ColorOf(const Object* owner, std::function<Color()> get, std::function<void(Color)> set,
                Color to, double time);
  Tween AlphaOf(const Object* owner, std::function<Color()> get, std::function<void(Color)> set,
                float to, double time);

  void Cancel(const Object* target);  // every tween acting on or owned by it; no callbacks
  void Cancel(std::int64_t id);
  bool IsTweening(const Object* target) const;
  bool IsTweening(std::int64_t id) const;
  // Holds the tweens running now; tweens started later run (a fade that
  // follows a pause, the next scene's tweens). A held tween on an object
  // that is destroyed still ends.
  void PauseAll();
  void ResumeAll();
  std::size_t PausedCount() const;

  void Advance(double dt);  // tweens phase
  void Sweep();             // drops ended tweens
  void Clear();
  std::size_t RunningCount() const;

 private:
  friend class Tween;
  TweenData& Add(const Object* target, double time, TweenChannel channel);
  TweenData& AddFloat(const Object* owner, float from, float to, double time);
  Tween Add(const Object* target, double time, std::function<void()> begin,
            std::function<void(float)> apply);
  Tween AddTransform(SceneObject& object, TweenChannel channel, Vector3 to, double time);
  Tween HandleOf(const TweenData& t) { return Tween(self_, t.cold->id); }
  TweenData* Find(std::int64_t id);
  template <typename F> void ForEach(F&& f);
  template <typename F> void ForEach(F&& f) const;
  static void Classify(TweenData& t);
  bool Joined(const TweenData& t) const {
    const std::less<const TweenData*> before;
    return !before(&t, tweens_.data()) && before(&t, tweens_.data() + tweens_.size());
  }
  double ClockOf(const TweenData& t) const;
  void SetDelay(TweenData& t, double seconds);
  void Join(TweenData& t);
  void Rebase();
  void StepSlow(TweenData& t, double now, std::uint64_t seen);
  void LateUpdate(TweenData& t, double run);
  bool Begin(TweenData& t);
  void EndLeg(TweenData& t, double now);
  void Kill(TweenData& t) {
    t.flags |= kTweenDead;
    needsSweep_ = true;
  }

  const Time* clock_;
  // Stepped in the order they were started, so ids ascend in each list.
  // Tweens started since the last pass wait in `pending_` (a callback
  // starting one never moves the tween it runs in) and join at the first
  // pass of a later frame.
  std::vector<TweenData> tweens_;
  std::vector<TweenData> pending_;
  std::shared_ptr<TweenEngine*> self_ = std::make_shared<TweenEngine*>(this);
  std::int64_t nextId_ = 1;
  std::uint64_t targetsSeen_ = ~std::uint64_t{0};  // LifeToken::Ends() at the last pass
  // The tween clock: the sum of the steps so far, and before this pass's
  // step. During a pass the tweens up to `cursor_` stand at `now_`, the
  // rest still at `before_` (PauseAll or ResumeAll in a callback).
  double now_ = 0;
  double before_ = 0;
  TweenData* cursor_ = nullptr;
  bool advancing_ = false;
  bool needsSweep_ = false;  // a tween ended since the last sweep
};

}  // namespace bookar
