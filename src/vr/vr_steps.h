#pragma once
// Small steps that the hand-overs into VR and the VR scene controllers share:
// fades that always go on, the scene load at the end of each flow, and the
// countdown number.
#include <functional>
#include <string>

namespace bookar {

class ScreenFade;

// The scene's fade when it can run (it has its panel image); a fade without
// one would never call back.
ScreenFade* UsableFade();
// Fades the screen out (in) and then runs `then`; at once when the scene has
// no usable fade, so a flow never stops for want of one.
void FadeOutThen(std::function<void()> then);
void FadeInThen(std::function<void()> then);
// Loads `scene` in the next frame; an unknown name is logged as an error
// naming `who` (a scene must never be left without a way on).
void LoadSceneByName(const std::string& scene, const std::string& who);
// A countdown value as the labels show it: rounded half to even, no decimals.
std::string CountdownNumber(float seconds);

}  // namespace bookar
