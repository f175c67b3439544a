/*
 * Builds a disk from child quads that share one material, and keeps that material in step with the
 * disk's settings. Each setter stores its value before it touches the material, so a setting made
 * while there is no material is kept and can be sent later. Changing the segment count also
 * rebuilds the quads, and every frame the disk's forward direction goes to the shader.
 */
#include "effects/accretion_disk.h"

#include "effects/star_quads.h"
#include "platform/services/random.h"

namespace bookar {

void AccretionDisk::size(float value) {
  _size = value;
  transform().SetLocalScale(Vector3(1, 1, 1) * _size);
}

void AccretionDisk::segments(int value) {
  // The count must be stored before color() runs, since the alpha is computed from _segments: 30
  // segments give 15 / 30 = 0.5, and 0 or less gives 0.
  _segments = value;
  color(_color);  // the alpha follows the new count
  GenerateSegments();
}

void AccretionDisk::color(const Color& value) {
  _color = Color(value.r, value.g, value.b, AlphaFor(_segments));
  if (material) material->SetColor("_Color", _color);
}

void AccretionDisk::color2(const Color& value) {
  _color2 = value;
  if (material) material->SetColor("_Color2", _color2);
}

void AccretionDisk::innerRadius(float value) {
  _innerRadius = value;
  if (material) material->SetFloat("_InnerRadius", value);
}

void AccretionDisk::border(float value) {
  _border = value;
  if (material) material->SetFloat("_Border", value);
}

void AccretionDisk::twist(float value) {
  _twist = value;
  if (material) material->SetFloat("_Twist", value);
}

void AccretionDisk::speed(float value) {
  _speed = value;
  if (material) material->SetFloat("_Speed", value);
}

void AccretionDisk::DeleteSegments() { DestroyChildrenNow(gameObject()); }

void AccretionDisk::GenerateSegments() {
  // The old quads go first, so a repeated call replaces the stack instead of adding to it.
  DeleteSegments();
  IRandom& random = RandomSource();
  for (int i = 0; i < _segments; ++i) {
    SceneObject& quad = CreateEffectQuad(gameObject());
    Transform& t = quad.transform();
    t.Rotate(math::kRight, 90);  // into the disk plane
    t.SetLocalScale(Vector3(kQuadScale));
    SetUpEffectRenderer(quad, material, /*receiveShadows=*/true);
    // The cast keeps the division from being an integer one, which would give 0 for every quad.
    // With 15 segments the quads are 24 degrees apart.
    t.Rotate(math::kForward, static_cast<float>(i) / _segments * 360.0f);
    t.Rotate(math::kRight, random.value() * 5);
  }
}

void AccretionDisk::ForceUpdate() {
  if (material) {
    material->SetFloat("_InnerRadius", _innerRadius);
    material->SetFloat("_Twist", _twist);
    material->SetFloat("_Speed", _speed);
    material->SetColor("_Color", _color);
    material->SetColor("_Color2", _color2);
  }
  transform().SetLocalScale(Vector3(1, 1, 1) * _size);
  GenerateSegments();
}

void AccretionDisk::OnCreate() {
  // A disk authored on its own (not made by a star) builds itself from its fields.
  if (material && !gameObject().FirstChild()) {
    // color() swaps the authored alpha for the one that fits the count, and border() is called
    // here because ForceUpdate does not send the border.
    color(_color);
    border(_border);
    ForceUpdate();
  }
}

void AccretionDisk::OnUpdate() {
  if (material) material->SetVector("_ParentRotation", Vector4(transform().forward(), 0));
}

}  // namespace bookar
