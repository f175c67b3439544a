/*
 * Turns queued finger positions into touches, one queue entry per input phase, by matching finger
 * ids against the touches of the frame before.
 */
#include "platform/services/input.h"

#include "platform/services.h"

namespace bookar {

HeadlessInput::HeadlessInput(Engine& engine) : hook_(engine, FramePhase::Input, [this] { NextFrame(); }) {}

void HeadlessInput::QueueFrame(std::vector<Finger> fingers) { queue_.push_back(std::move(fingers)); }

Touch HeadlessInput::GetTouch(int index) const {
  if (index < 0 || index >= touchCount()) return {};
  return touches_[index];
}

void HeadlessInput::NextFrame() {
  std::vector<Finger> fingers;
  if (!queue_.empty()) {
    fingers = std::move(queue_.front());
    queue_.pop_front();
  }
  std::vector<Touch> next;
  next.reserve(fingers.size());
  for (const Finger& f : fingers) {
    Touch t{f.fingerId, f.position, {0, 0}, TouchPhase::Began};
    // A finger missing for one frame begins anew. One that went from (10, 10) to (13, 10) gets
    // delta (3, 0) and Moved; without movement it is Stationary.
    for (const Touch& before : touches_)
      if (before.fingerId == f.fingerId) {
        t.deltaPosition = f.position - before.position;
        t.phase = t.deltaPosition == Vector2(0, 0) ? TouchPhase::Stationary : TouchPhase::Moved;
      }
    next.push_back(t);
  }
  touches_ = std::move(next);
}

}  // namespace bookar
