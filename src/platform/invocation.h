#pragma once
// A call of a named public operation on a component, with zero or one
// argument, as content binds it (UI button events, timeline event clips).
// The loader resolves and checks every binding before a scene starts, so a
// bound call that runs can no longer fail on a name.
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace bookar {

class SceneObject;
class Component;

using InvocationArgument = std::variant<std::monostate, bool, int, float, std::string, SceneObject*>;

struct Invocation {
  std::string description;     // "Page1/Helper.ScaleObjectIn(0.5)" for logs and dumps
  std::function<void()> call;  // bound at load time; holds only weak handles
  void operator()() const {
    if (call) call();
  }
};

// An event with any number of bound calls (a button's click, for example).
struct InvocationList {
  std::vector<Invocation> calls;
  void Invoke() const {
    auto copy = calls;  // a call may rebind the list
    for (auto& c : copy) c();
  }
  bool empty() const { return calls.empty(); }
};

}  // namespace bookar
