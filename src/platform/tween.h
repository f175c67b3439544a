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
#include <vector>

#include "platform/frame_time.h"
#include "platform/math.h"
#include "platform/object.h"

namespace bookar {

class SceneObject;
class Transform;
class TweenEngine;

enum class Ease {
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

// One tween as the engine keeps it, by value in one packed array: what every
// step reads comes first; what only beginning, ending or a look-up needs
// lies apart in `cold`.
struct TweenCold {
  std::shared_ptr<LifeToken> target;  // keeps TweenData::target valid
  std::uint64_t createdFrame = 0;
  Transform* transform = nullptr;  // the transform channels' object (guarded by target)
  std::function<void(float)> onUpdate;  // eased ratio, after the value was written
  std::function<void(Vector3)> setVector;
  std::function<void(Color)> setColor;
  std::function<void()> begin;  // Custom: takes the start value
  std::function<void()> onComplete;
};

struct alignas(64) TweenData {  // two cache lines
  bool dead = false;
  bool begun = false;    // the delay has passed and the start value was taken
  bool reversed = false;
  bool paused = false;   // held by PauseAll until ResumeAll
  bool hasOnUpdate = false;
  TweenChannel channel = TweenChannel::Custom;
  Ease ease = Ease::Linear;
  int pingPongLeft = 0;  // round trips still to run; -1 forever
  double duration = 0;
  double delay = 0;
  double elapsed = 0;
  const LifeToken* target = nullptr;  // the object acted on or owning the tween
  Vector4 from{0}, to{0};            // Float uses x, Vector and the transform channels xyz
  std::function<void(float)> apply;  // Custom: eased ratio; Float: the value
  std::int64_t id = 0;
  std::unique_ptr<TweenCold> cold = std::make_unique<TweenCold>();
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
  Tween Value(const Object* owner, float from, float to, double time, std::function<void(float)> set);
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
  Tween Add(const Object* target, double time, std::function<void()> begin,
            std::function<void(float)> apply);
  Tween AddTransform(SceneObject& object, TweenChannel channel, Vector3 to, double time);
  Tween HandleOf(const TweenData& t) { return Tween(self_, t.id); }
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
