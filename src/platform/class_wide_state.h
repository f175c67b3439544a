#pragma once
// Class-wide fields of system classes (hand-over flags, the current page's
// controller, the signed-in parent) outlive scenes by design. They are put
// back to their first values in one place: when an engine starts with no
// other engine alive, it runs every reset added here. A class adds its reset where it declares the
// fields, so any program that can touch them has added it:
//
//   static inline bool transitioning = false;
//   static inline const bool resetWithEngine_ = ClassWideState::Add([] { transitioning = false; });
#include <vector>

namespace bookar {

class ClassWideState {
 public:
  // Returns true, for use as an initialiser; the same function counts once.
  static bool Add(void (*reset)());
  static void ResetAll();  // Engine's constructor

 private:
  static std::vector<void (*)()>& Resets();
};

}  // namespace bookar
