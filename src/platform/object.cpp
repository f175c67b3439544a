#include "platform/object.h"

namespace bookar {

Object::Object() : life_(std::make_shared<LifeToken>()) { life_->target = this; }
Object::~Object() { life_->target = nullptr; }

}  // namespace bookar
