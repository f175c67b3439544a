#pragma once
// Every spatial convention of the engine lives here: left-handed, y up,
// z forward, angles in degrees, Euler angles applied z first, then x, then y.
// Quaternion products compose right to left as written: (a * b) * v rotates
// v by b first, then by a. GLM provides storage and arithmetic; its rotation
// formulas give the same numbers in a left-handed frame (only the visual
// sense of a positive angle differs), so they are used as they are.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace bookar {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat;  // w, x, y, z
using Matrix4 = glm::mat4;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

Color Lerp(const Color& a, const Color& b, float t);  // unclamped

namespace math {

inline constexpr float kDegToRad = 0.017453292519943295f;
inline constexpr float kRadToDeg = 57.29577951308232f;

inline const Vector3 kForward{0, 0, 1};
inline const Vector3 kUp{0, 1, 0};
inline const Vector3 kRight{1, 0, 0};

Quaternion Identity();
Quaternion AngleAxis(float degrees, const Vector3& axis);
// Rotation by Euler angles in degrees: z, then x, then y.
Quaternion Euler(const Vector3& degrees);
inline Quaternion Euler(float x, float y, float z) { return Euler(Vector3{x, y, z}); }
// The Euler angles of a rotation, each in [0, 360).
Vector3 ToEuler(const Quaternion& q);
float NormalizeAngle(float degrees);  // to [0, 360)

Vector3 Rotate(const Quaternion& q, const Vector3& v);
// Smallest angle in degrees between two rotations / two directions.
float Angle(const Quaternion& a, const Quaternion& b);
float Angle(const Vector3& from, const Vector3& to);

Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);  // t clamped to [0, 1]
Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);   // normalised lerp, clamped
Vector3 Lerp(const Vector3& a, const Vector3& b, float t);            // clamped
float Lerp(float a, float b, float t);                                // clamped
float Clamp01(float v);

// Rotation whose forward (+z) is `forward` and whose up is as close to `up`
// as possible. A zero forward gives the identity.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3{0, 1, 0});

// A point rotated about an axis through `pivot`.
Vector3 RotateAround(const Vector3& point, const Vector3& pivot, const Vector3& axis,
                     float degrees);

Matrix4 TRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
// Rotation part of a matrix that may carry scale.
Quaternion RotationFromMatrix(const Matrix4& m);
inline Vector3 TranslationFromMatrix(const Matrix4& m) { return Vector3(m[3]); }

bool Approximately(float a, float b, float eps = 1e-5f);
bool Approximately(const Vector3& a, const Vector3& b, float eps = 1e-4f);
// Equal as rotations (q and -q are the same rotation).
bool SameRotation(const Quaternion& a, const Quaternion& b, float degrees = 1e-2f);

}  // namespace math
}  // namespace bookar
