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
// running float tween's step reads is one cache line (TweenData); what only
// beginning, ending, other channels or a look-up need lies apart in `cold`.
struct TweenCold {
  std::int64_t id = 0;
  std::shared_ptr<LifeToken> target;  // the object acted on or owning the tween
  std::uint64_t createdFrame = 0;
  double delay = 0;
  int pingPongLeft = 0;  // round trips still to run; -1 forever
  Vector4 from{0}, to{0};  // Vector and the transform channels use xyz, Color all four
  Transform* transform = nullptr;  // the transform channels' object (guarded by target)
  std::function<void(float)> apply;  // Custom (eased ratio), or a Float setter too large for FloatSink
  std::function<void(float)> onUpdate;  // eased ratio, after the value was written
  std::function<void(Vector3)> setVector;
  std::function<void(Color)> setColor;
  std::function<void()> begin;  // Custom: takes the start value
  std::function<void()> onComplete;
};

struct alignas(64) TweenData {  // one cache line
  double elapsed = 0;      // since the delay ended (negative during it), within the leg
  double duration = 0;
  double invDuration = 0;  // 1 / duration, off the step's dependency chain
  FloatSink set;           // Float: the value; Custom: the eased ratio
  std::unique_ptr<TweenCold> cold = std::make_unique<TweenCold>();
  float from = 0, to = 0;  // Float
  bool dead = false;
  bool begun = false;    // the delay has passed and the start value was taken
  bool reversed = false;
  bool paused = false;   // held by PauseAll until ResumeAll
  bool hasOnUpdate = false;
  TweenChannel channel = TweenChannel::Custom;
  Ease ease = Ease::Linear;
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
  void Step(TweenData& t, double dt);
  bool Begin(TweenData& t);
  void EndLeg(TweenData& t, double run);
  void Kill(TweenData& t) {
    t.dead = true;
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
  bool advancing_ = false;
  bool needsSweep_ = false;  // a tween ended since the last sweep
};

}  // namespace bookar
