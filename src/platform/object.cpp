#include "platform/object.h"

namespace bookar {

Object::Object() : life_(std::make_shared<LifeToken>()) { life_->target = this; }
Object::~Object() {
  if (life_->target) MarkDestroyed();  // freed without being destroyed first
}

}  // namespace bookar
