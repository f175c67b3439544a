#include "platform/math.h"

#include <gtest/gtest.h>

namespace bookar {
namespace {

using math::Euler;

void ExpectVec(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_TRUE(math::Approximately(a, b, eps)) << "(" << a.x << ", " << a.y << ", " << a.z
                                               << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}

TEST(Math, EulerAxesFollowTheLeftHandedConvention) {
  struct Case { Vector3 euler; Vector3 v; Vector3 expected; };
  const Case cases[] = {
      {{0, 90, 0}, math::kForward, {1, 0, 0}},    // turning right about y: forward becomes right
      {{90, 0, 0}, math::kForward, {0, -1, 0}},   // pitching down about x
      {{0, 0, 90}, math::kRight, {0, 1, 0}},      // rolling about z
      {{0, 180, 0}, math::kRight, {-1, 0, 0}},
      // z first, then x, then y: roll right onto up, pitch up onto forward, yaw forward onto right.
      {{90, 90, 90}, math::kRight, {1, 0, 0}},
      {{90, 90, 90}, math::kForward, {0, -1, 0}},
      {{90, 90, 0}, math::kUp, {1, 0, 0}},
  };
  for (auto& c : cases) ExpectVec(math::Rotate(Euler(c.euler), c.v), c.expected);
}

TEST(Math, EulerOrderIsZThenXThenY) {
  Vector3 e{30, 40, 50};
  Quaternion composed = math::AngleAxis(40, math::kUp) * math::AngleAxis(30, math::kRight) *
                        math::AngleAxis(50, math::kForward);
  EXPECT_TRUE(math::SameRotation(Euler(e), composed));
}

TEST(Math, EulerReadBackIsNormalisedToAFullTurn) {
  struct Case { Vector3 in; Vector3 out; };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},         {{10, 20, 30}, {10, 20, 30}},
      {{-90, 0, 0}, {270, 0, 0}},     {{0, -45, 0}, {0, 315, 0}},
      {{0, 360, 0}, {0, 0, 0}},       {{0, 725, 0}, {0, 5, 0}},
      {{45, 300, 200}, {45, 300, 200}}, {{0, 0, -10}, {0, 0, 350}},
  };
  for (auto& c : cases) ExpectVec(math::ToEuler(Euler(c.in)), c.out, 2e-3f);
  // An x beyond 90 reads back as the equivalent angles.
  Vector3 back = math::ToEuler(Euler({100, 0, 0}));
  EXPECT_TRUE(math::SameRotation(Euler(back), Euler({100, 0, 0})));
  for (float a : {back.x, back.y, back.z}) {
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 360);
  }
  // Gimbal lock keeps the rotation.
  Vector3 lock = math::ToEuler(Euler({90, 30, 10}));
  EXPECT_TRUE(math::SameRotation(Euler(lock), Euler({90, 30, 10})));
}

TEST(Math, AnglesBetweenRotationsAndDirections) {
  EXPECT_NEAR(math::Angle(Euler(0, 0, 0), Euler(0, 90, 0)), 90, 1e-3);
  EXPECT_NEAR(math::Angle(Euler(0, 10, 0), Euler(0, -10, 0)), 20, 1e-3);
  EXPECT_NEAR(math::Angle(math::kForward, math::kRight), 90, 1e-4);
  EXPECT_NEAR(math::Angle(math::kForward, -math::kForward), 180, 1e-3);
  EXPECT_EQ(math::Angle(Vector3(0), math::kUp), 0);
}

TEST(Math, ProductsComposeRightToLeft) {
  // (a * b) * v == a * (b * v): b acts first.
  Quaternion a = Euler(0, 90, 0), b = Euler(90, 0, 0);
  ExpectVec((a * b) * math::kForward, a * (b * math::kForward));
  ExpectVec((a * b) * math::kForward, {0, -1, 0});
  ExpectVec((b * a) * math::kForward, {1, 0, 0});
}

TEST(Math, InterpolationHalfwayAndClamped) {
  Quaternion from = Euler(0, 0, 0), to = Euler(0, 90, 0);
  EXPECT_TRUE(math::SameRotation(math::Slerp(from, to, 0.5f), Euler(0, 45, 0)));
  EXPECT_TRUE(math::SameRotation(math::Lerp(from, to, 0.5f), Euler(0, 45, 0)));
  EXPECT_TRUE(math::SameRotation(math::Slerp(from, to, 2.0f), to));
  EXPECT_NEAR(glm::length(math::Lerp(from, to, 0.3f)), 1.0f, 1e-5);
  // Normalised lerp takes the short way even when the target's sign is flipped.
  EXPECT_TRUE(math::SameRotation(math::Lerp(from, -to, 0.5f), Euler(0, 45, 0)));
  ExpectVec(math::Lerp(Vector3(0), Vector3(10), 0.25f), Vector3(2.5f));
}

TEST(Math, LookRotationWithUpHint) {
  EXPECT_TRUE(math::SameRotation(math::LookRotation(math::kRight), Euler(0, 90, 0)));
  EXPECT_TRUE(math::SameRotation(math::LookRotation({0, -1, 0}, math::kForward), Euler(90, 0, 0)));
  Quaternion q = math::LookRotation({1, 1, 1}, math::kUp);
  ExpectVec(q * math::kForward, glm::normalize(Vector3(1, 1, 1)));
  EXPECT_NEAR((q * math::kRight).y, 0, 1e-5);  // no roll: right stays level
  // Forward along the up hint still gives a valid rotation.
  ExpectVec(math::LookRotation(math::kUp, math::kUp) * math::kForward, math::kUp);
  EXPECT_TRUE(math::SameRotation(math::LookRotation(Vector3(0)), math::Identity()));
}

TEST(Math, RotateAroundAPoint) {
  ExpectVec(math::RotateAround({2, 0, 0}, {1, 0, 0}, math::kUp, 90), {1, 0, -1});
  ExpectVec(math::RotateAround({1, 1, 0}, {0, 1, 0}, math::kForward, 180), {-1, 1, 0});
}

TEST(Math, MatrixRoundTrip) {
  Quaternion r = Euler(10, 20, 30);
  Matrix4 m = math::TRS({1, 2, 3}, r, {2, 2, 2});
  ExpectVec(math::TranslationFromMatrix(m), {1, 2, 3});
  EXPECT_TRUE(math::SameRotation(math::RotationFromMatrix(m), r));
}

}  // namespace
}  // namespace bookar
