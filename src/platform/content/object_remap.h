#pragma once
// Copying a field from a template object to its copy: handles that point
// into the template are turned to the matching part of the copy, every other
// value is copied as it is.
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/object.h"

namespace bookar {

// Template object or component -> its counterpart in the copy.
using ObjectRemap = std::unordered_map<const Object*, Object*>;

template <typename M>
void RemapRefs(M&, const ObjectRemap&) {}

template <typename T>
void RemapRefs(Ref<T>& ref, const ObjectRemap& remap) {
  if (T* target = ref.get()) {
    auto it = remap.find(target);
    if (it != remap.end())
      if (T* copy = dynamic_cast<T*>(it->second)) ref = copy;
  }
}

template <typename T>
void RemapRefs(std::vector<T>& values, const ObjectRemap& remap) {
  for (auto& v : values) RemapRefs(v, remap);
}

template <typename K, typename T>
void RemapRefs(std::map<K, T>& values, const ObjectRemap& remap) {
  for (auto& [k, v] : values) RemapRefs(v, remap);
}

}  // namespace bookar
