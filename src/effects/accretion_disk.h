#pragma once
// The accretion disk of a star: a stack of large flat quads in the disk
// plane, all drawn with one disk material whose shader makes the swirling
// ring. The star creates it, hands it the material and sets its properties.
#include <memory>

#include "platform/math.h"
#include "platform/scene_object.h"
#include "platform/services/material.h"

namespace bookar {

class AccretionDisk : public Component {
 public:
  std::shared_ptr<Material> material;  // shared by all quads; given by the star
  float _size = 1;
  int _segments = 15;
  float _innerRadius = 0.3f;
  float _border = 1;
  float _twist = 1;
  float _speed = 1;
  Color _color = Color::White();
  Color _color2 = Color::White();

  float size() const { return _size; }
  void size(float value);
  int segments() const { return _segments; }
  void segments(int value);
  float innerRadius() const { return _innerRadius; }
  void innerRadius(float value);
  float border() const { return _border; }
  void border(float value);
  float twist() const { return _twist; }
  void twist(float value);
  float speed() const { return _speed; }
  void speed(float value);
  Color color() const { return _color; }
  // The given alpha is ignored: it follows the quad count (15 / segments),
  // so the stacked quads add up to about the same opacity.
  void color(const Color& value);
  Color color2() const { return _color2; }
  void color2(const Color& value);

  // Builds the quads (a count of 0 or less removes them).
  void GenerateSegments();
  // Destroys every child of the disk object.
  void DeleteSegments();
  // Re-applies the settings (all but the border) and rebuilds the quads.
  void ForceUpdate();

  // The quads' scale and the colour alpha of one quad count.
  static constexpr float kQuadScale = 70;
  static float AlphaFor(int segments) { return segments > 0 ? 15.0f / segments : 0.0f; }

 protected:
  void OnCreate() override;
  void OnUpdate() override;
};

}  // namespace bookar
