#pragma once
// Object templates: a prepared object (usually kept under an inactive
// container of the scene, so it never runs itself) copied on demand with
// everything below it. Components are copied through the component
// registry's field descriptions, so a copy carries exactly what content can
// author; handles that point into the template point into the copy.
#include "platform/scene_object.h"

namespace bookar {

// A deep copy of `original` under `parent` (at the root of the active scene
// when null), with the original's local transform, names, tags, layers and
// active states. The copy's components are created, their fields set, and
// only then is the copy activated, so their hooks see the copied values.
// A component of a type the registry does not know is left out, with a warning.
SceneObject& Instantiate(const SceneObject& original, SceneObject* parent = nullptr);

}  // namespace bookar
