#pragma once
// The interactive items of one page experience: collected once from the
// experience's object and its descendants (inactive ones included, in
// hierarchy order), then handled together by the experience's hooks.
#include <vector>

#include "platform/scene_object.h"

namespace bookar {

template <typename Item>
std::vector<Ref<Item>> CollectItems(const Component& owner) {
  std::vector<Ref<Item>> items;
  for (Item* i : owner.GetComponentsInChildren<Item>(/*includeInactive=*/true)) items.emplace_back(i);
  return items;
}

// Skips items destroyed meanwhile.
template <typename Item, typename F>
void ForEachItem(const std::vector<Ref<Item>>& items, F&& f) {
  for (auto& r : items)
    if (Item* i = r.get()) f(*i);
}

template <typename Item>
void SetItemsActive(const std::vector<Ref<Item>>& items, bool active) {
  ForEachItem(items, [active](Item& i) { i.gameObject().SetActive(active); });
}

// Shows or hides every item's highlight (its outline).
template <typename Item>
void SetOutlinesActive(const std::vector<Ref<Item>>& items, bool active) {
  ForEachItem(items, [active](Item& i) {
    if (SceneObject* o = i.outline()) o->SetActive(active);
  });
}

}  // namespace bookar
