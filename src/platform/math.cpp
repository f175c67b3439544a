/*
 * Vector, rotation and matrix helpers over glm, taking and returning angles in degrees. Euler
 * builds a rotation from three axis turns, and ToEuler reads the angles back out of the matrix for
 * that same order. The blends in the math namespace clamp t to 0 to 1, while the colour blend does
 * not. Near-zero axes and directions give a fixed result instead of a division by zero.
 */
#include "platform/math.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace bookar {

Color Lerp(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

namespace math {

Quaternion Identity() { return Quaternion(1, 0, 0, 0); }

Quaternion AngleAxis(float degrees, const Vector3& axis) {
  float len = glm::length(axis);
  if (len < 1e-12f) return Identity();
  return glm::angleAxis(degrees * kDegToRad, axis / len);
}

Quaternion Euler(const Vector3& d) {
  // Applied z first, then x, then y: q = qy * qx * qz.
  return AngleAxis(d.y, kUp) * AngleAxis(d.x, kRight) * AngleAxis(d.z, kForward);
}

// Maps any finite angle to 0 up to but excluding 360: -90 gives 270 and 725 gives 5.
float NormalizeAngle(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 360.0f) a -= 360.0f;  // fmod of values just under 0
  // Values within float noise of a full turn read as 0.
  if (360.0f - a < 1e-4f) a = 0;
  return a;
}

Vector3 ToEuler(const Quaternion& qIn) {
  Quaternion q = glm::normalize(qIn);
  glm::mat3 m = glm::mat3_cast(q);  // column-major: m[col][row]
  auto R = [&](int row, int col) { return m[col][row]; };
  // For qy * qx * qz this entry is -sin(x). Rounding can push it just past 1, where asin would
  // return NaN, hence the clamp.
  float sx = std::clamp(-R(1, 2), -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  // Both atan2 calls below take arguments scaled by cos(x), which fades to noise near 90 degrees;
  // the limit is reached about a quarter of a degree away.
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(R(0, 2), R(2, 2));
    z = std::atan2(R(1, 0), R(1, 1));
  } else {
    // Gimbal lock: y and z turn about the same axis; put it all in y.
    z = 0;
    y = std::atan2(-R(2, 0), R(0, 0));
  }
  return {NormalizeAngle(x * kRadToDeg), NormalizeAngle(y * kRadToDeg),
          NormalizeAngle(z * kRadToDeg)};
}

Vector3 Rotate(const Quaternion& q, const Vector3& v) { return q * v; }

float Angle(const Quaternion& a, const Quaternion& b) {
  // q and -q are the same rotation, so the sign of the dot product is dropped and the result stays
  // within 0 to 180.
  float d = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
  d = std::min(d, 1.0f);
  return 2.0f * std::acos(d) * kRadToDeg;
}

float Angle(const Vector3& from, const Vector3& to) {
  float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
  // A zero-length vector has no direction; the angle is then 0.
  if (denom < 1e-15f) return 0;
  float c = std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
  return std::acos(c) * kRadToDeg;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
  return glm::slerp(a, b, Clamp01(t));
}

Quaternion Lerp(const Quaternion& a, const Quaternion& bIn, float t) {
  t = Clamp01(t);
  Quaternion b = glm::dot(a, bIn) < 0 ? -bIn : bIn;  // shorter way round
  Quaternion r(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
               a.z + (b.z - a.z) * t);
  // A straight blend falls short of unit length: halfway between rotations 90 degrees apart it is
  // about 0.92.
  return glm::normalize(r);
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * Clamp01(t); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
  if (glm::length(forward) < 1e-12f) return Identity();
  Vector3 f = glm::normalize(forward);
  Vector3 r = glm::cross(up, f);  // left-handed: right = up x forward
  if (glm::length(r) < 1e-6f) {
    // Up parallel to forward: pick any perpendicular right.
    Vector3 alt = std::abs(f.y) < 0.9f ? kUp : kForward;
    // Switching the helper axis when forward is itself near vertical keeps this cross product from
    // vanishing.
    r = glm::cross(alt, f);
  }
  r = glm::normalize(r);
  Vector3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);  // columns: right, up, forward
  return glm::normalize(glm::quat_cast(m));
}

Vector3 RotateAround(const Vector3& point, const Vector3& pivot, const Vector3& axis,
                     float degrees) {
  return pivot + AngleAxis(degrees, axis) * (point - pivot);
}

Matrix4 TRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
  // Acts on a point from right to left: scale, then rotate, then move.
  Matrix4 m = glm::translate(Matrix4(1.0f), position) * glm::mat4_cast(rotation);
  return glm::scale(m, scale);
}

Quaternion RotationFromMatrix(const Matrix4& m) {
  glm::mat3 r(m);
  for (int i = 0; i < 3; ++i) {
    float len = glm::length(r[i]);
    // Scale stretches the columns, and quat_cast expects unit ones; a collapsed column is left as
    // it is.
    if (len > 1e-12f) r[i] /= len;
  }
  return glm::normalize(glm::quat_cast(r));
}

bool Approximately(float a, float b, float eps) { return std::abs(a - b) <= eps; }

bool Approximately(const Vector3& a, const Vector3& b, float eps) {
  return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps && std::abs(a.z - b.z) <= eps;
}

bool SameRotation(const Quaternion& a, const Quaternion& b, float degrees) {
  return Angle(a, b) <= degrees;
}

}  // namespace math
}  // namespace bookar
