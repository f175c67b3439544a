#pragma once
// Input: touches and the gyroscope. The headless form plays back touches a
// script queued, one queued frame per engine frame (taken in the input
// phase), and a gyroscope attitude the script sets.
#include <deque>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/services/playback.h"

namespace bookar {

enum class TouchPhase { Began, Moved, Stationary };

struct Touch {
  int fingerId = 0;
  Vector2 position{0, 0};       // screen pixels from the bottom left
  Vector2 deltaPosition{0, 0};  // movement since the last frame
  TouchPhase phase = TouchPhase::Began;
};

class IInput {
 public:
  virtual ~IInput() = default;
  virtual int touchCount() const = 0;
  virtual Touch GetTouch(int index) const = 0;  // 0 .. touchCount - 1
  virtual bool gyroEnabled() const = 0;
  virtual void SetGyroEnabled(bool enabled) = 0;
  // The device's attitude; identity while the gyroscope is disabled.
  virtual Quaternion gyroAttitude() const = 0;
};

class HeadlessInput final : public IInput {
 public:
  explicit HeadlessInput(Engine& engine);

  struct Finger {
    int fingerId = 0;
    Vector2 position{0, 0};
  };
  // The fingers down in one coming frame. Frames are taken in queue order,
  // one per engine frame; with the queue empty no finger is down. Movement
  // and phase follow from the same finger in the frame before.
  void QueueFrame(std::vector<Finger> fingers);
  std::size_t queuedFrames() const { return queue_.size(); }

  void SetAttitude(const Quaternion& q) { attitude_ = q; }
  // The attitude the device reports once the app enables the gyroscope.
  const Quaternion& attitude() const { return attitude_; }

  int touchCount() const override { return static_cast<int>(touches_.size()); }
  Touch GetTouch(int index) const override;
  bool gyroEnabled() const override { return gyroEnabled_; }
  void SetGyroEnabled(bool enabled) override { gyroEnabled_ = enabled; }
  Quaternion gyroAttitude() const override { return gyroEnabled_ ? attitude_ : Quaternion(1, 0, 0, 0); }

 private:
  void NextFrame();
  std::deque<std::vector<Finger>> queue_;
  std::vector<Touch> touches_;
  Quaternion attitude_{1, 0, 0, 0};
  bool gyroEnabled_ = false;
  ScopedPhaseHook hook_;
};

}  // namespace bookar
