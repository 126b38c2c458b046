// Vector and matrix math against GLM. Our Matrix44f holds row vectors with
// the translation in m[12..14]; GLM holds column vectors column by column,
// so the same 16 floats are the same transform and A * B here is B * A there.
#include <cmath>
#include <cstring>
#include <random>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/quaternion.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/gfxsupport/matrix44f.h"
#include "modules/gfxsupport/vecmath.h"

namespace {

glm::mat4 ToGlm(const Matrix44f& m) { return glm::make_mat4(m.m); }

void ExpectSameFloats(const float* expected, const float* actual, int n, float tolerance) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

void ExpectMatrixEq(const glm::mat4& expected, const Matrix44f& actual, float tolerance = 1e-5f) {
  ExpectSameFloats(glm::value_ptr(expected), actual.m, 16, tolerance);
}

Matrix44f RandomMatrix(std::mt19937* rng) {
  std::uniform_real_distribution<float> d(-3, 3);
  Matrix44f m;
  for (float& v : m.m) v = d(*rng);
  return m;
}

TEST(Matrix44fTest, ProductsAndRotationsMatchGlm) {
  std::mt19937 rng(7);
  for (int i = 0; i < 50; ++i) {
    Matrix44f a = RandomMatrix(&rng), b = RandomMatrix(&rng);
    ExpectMatrixEq(ToGlm(b) * ToGlm(a), a * b, 1e-4f);
  }
  const struct {
    Vector3f axis;
    float angle;
  } rotations[] = {{{0, 0, 1}, 0.5f}, {{1, 2, 3}, -1.2f}, {{0, 5, 0}, 3.0f}};
  for (const auto& r : rotations) {
    Matrix44f m;
    m.m[12] = 9;  // the whole matrix is replaced
    m.define_Rotate(r.axis, r.angle);
    ExpectMatrixEq(glm::rotate(glm::mat4(1), r.angle, glm::vec3(r.axis.x, r.axis.y, r.axis.z)), m);
  }
  Matrix44f t;
  t.translate(1, 2, 3);
  ExpectMatrixEq(glm::translate(glm::mat4(1), glm::vec3(1, 2, 3)), t);
}

TEST(Matrix44fTest, QuaternionRotationMatchesGlmAndKeepsTheOtherElements) {
  glm::quat g = glm::normalize(glm::quat(0.8f, 0.1f, -0.4f, 0.3f));  // w, x, y, z
  Matrix44f m;
  for (int i = 0; i < 16; ++i) m.m[i] = 100.0f + i;
  m.define_Rotate(Vector4f(g.x, g.y, g.z, g.w));
  glm::mat3 r = glm::mat3_cast(g);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) EXPECT_NEAR(r[row][col], m.m[4 * row + col], 1e-6f);
  for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(100.0f + i, m.m[i]);
}

TEST(Matrix44fTest, InverseMatchesGlmOnRandomMatricesAndLeavesSingularOnesAlone) {
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    Matrix44f m = RandomMatrix(&rng);
    glm::mat4 expected = glm::inverse(ToGlm(m));
    m.inverse();
    ExpectMatrixEq(expected, m, 2e-3f * std::max(1.0f, std::fabs(glm::value_ptr(expected)[0])));
  }
  Matrix44f singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5);
  Matrix44f before(&singular);
  singular.inverse();
  EXPECT_EQ(0, std::memcmp(before.m, singular.m, sizeof(before.m)));

  Matrix44f rotation;
  rotation.define_Rotate(Vector3f(1, 1, 0), 0.7f);
  Matrix44f transposed(&rotation);
  transposed.transpose();
  rotation.inverse();
  ExpectSameFloats(transposed.m, rotation.m, 16, 1e-6f);
}

TEST(Matrix44fTest, OrthoIsGlmLeftHandedZeroToOneWithTheYDownSign) {
  Matrix44f m;
  m.define_OrthoOffCenterLH(0, 640, 480, 0, -1, 10000);
  const float expected[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1.0f / 10001, 0,
                              -1, -1, 1.0f / 10001, 1};
  ExpectSameFloats(expected, m.m, 16, 1e-9f);
  glm::mat4 g = glm::orthoLH_ZO(10.0f, 300.0f, 20.0f, 200.0f, -1.0f, 100.0f);
  m.define_OrthoOffCenterLH(10, 300, 20, 200, -1, 100);
  // On purpose: m13 is (t + b) / (t - b), GLM's -(t + b) / (t - b).
  g[3][1] = -g[3][1];
  ExpectMatrixEq(g, m);
}

TEST(Matrix44fTest, ProjectionIsGlmFrustumWithTheCentreTermsNegatedAndGuardsItsArguments) {
  Matrix44f m;
  m.define_ProjectionMatrixOffCenter(-2, 3, -1, 4, 1, 100, false);
  glm::mat4 g = glm::frustumRH_NO(-2.0f, 3.0f, -1.0f, 4.0f, 1.0f, 100.0f);
  // On purpose: m8 = (l + r) / (l - r) and m9 = (t + b) / (b - t).
  g[2][0] = -g[2][0];
  g[2][1] = -g[2][1];
  ExpectMatrixEq(g, m);

  Matrix44f mirrored;
  mirrored.define_ProjectionMatrixOffCenter(-2, 3, -1, 4, 1, 100, true);
  EXPECT_FLOAT_EQ(-m.m[0], mirrored.m[0]);
  EXPECT_FLOAT_EQ(-m.m[8], mirrored.m[8]);

  const struct {
    float l, r, b, t, zn, zf;
  } refused[] = {{-1, 1, -1, 1, 1, 1.005f}, {2, 1, -1, 1, 1, 10}, {-1, 1, 2, 1, 1, 10}};
  for (const auto& a : refused) {
    Matrix44f kept(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Matrix44f before(&kept);
    kept.define_ProjectionMatrixOffCenter(a.l, a.r, a.b, a.t, a.zn, a.zf, false);
    EXPECT_EQ(0, std::memcmp(before.m, kept.m, sizeof(before.m)));
  }
}

TEST(Matrix44fTest, ViewMatrixFillsRowsWithAMirroredSideAxis) {
  Vector3f eye(1, 2, 3), target(-2, 0, 1), up(0, 3, 0);
  Matrix44f m;
  m.define_ViewMatrix(eye, target, up);
  EXPECT_NEAR(1.0f, up.magnitude(), 1e-6f);  // the caller's up comes back normalised
  glm::mat4 g = glm::lookAtRH(glm::vec3(1, 2, 3), glm::vec3(-2, 0, 1), glm::vec3(0, 1, 0));
  // GLM keeps side, up and -forward in columns; here they fill rows, and the
  // side axis is up x forward (GLM's forward x up), so it and its
  // translation term change sign.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(-g[i][0], m.m[i], 1e-5f);
    EXPECT_NEAR(g[i][1], m.m[4 + i], 1e-5f);
    EXPECT_NEAR(g[i][2], m.m[8 + i], 1e-5f);
  }
  EXPECT_NEAR(-g[3][0], m.m[12], 1e-5f);
  EXPECT_NEAR(g[3][1], m.m[13], 1e-5f);
  EXPECT_NEAR(g[3][2], m.m[14], 1e-5f);
}

TEST(Matrix44fTest, ViewMatrixFallbacksAndRefusal) {
  {
    Vector3f eye(1, 1, 1), target(1, 1, 1), up(0, 1, 0);
    Matrix44f m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Matrix44f before(&m);
    m.define_ViewMatrix(eye, target, up);
    EXPECT_EQ(0, std::memcmp(before.m, m.m, sizeof(before.m)));
  }
  {
    // up along the view direction: (0, 1, 0) serves as up.
    Vector3f eye(0, 0, 0), target(0, 0, -5), up(0, 0, 2);
    Matrix44f m;
    m.define_ViewMatrix(eye, target, up);
    EXPECT_NEAR(1, m.m[5], 1e-6f);
  }
  {
    // the view direction along y: (0, 0, 1) serves.
    Vector3f eye(0, 0, 0), target(0, 4, 0), up(0, 1, 0);
    Matrix44f m;
    m.define_ViewMatrix(eye, target, up);
    EXPECT_NEAR(1, m.m[6], 1e-6f);
  }
}

TEST(Matrix44fTest, LocalOperationsMultiplyOnTheLeft) {
  Matrix44f a;
  Vector3f axis(0, 0, 1);
  a.rotate(&axis, 0.3f);
  a.translate_local(1, 2, 3);
  glm::mat4 g = glm::rotate(glm::mat4(1), 0.3f, glm::vec3(0, 0, 1)) * glm::translate(glm::mat4(1), glm::vec3(1, 2, 3));
  ExpectMatrixEq(g, a);

  Matrix44f s;
  s.scale_local(2, 3, 4);
  ExpectMatrixEq(glm::scale(glm::mat4(1), glm::vec3(2, 3, 4)), s);

  Vector3f p(1, 2, 3);
  Matrix44f t;
  t.translate(10, 0, 0);
  t.m[15] = 2;
  p *= t;
  EXPECT_FLOAT_EQ(5.5f, p.x);
  EXPECT_FLOAT_EQ(1.0f, p.y);
}

TEST(QuatTest, ProductRotationAndInverseMatchGlm) {
  quat a(normalize(vec4(0.2f, -0.5f, 0.1f, 0.8f))), b(normalize(vec4(-0.3f, 0.4f, 0.6f, 0.5f)));
  glm::quat ga(a.w, a.x, a.y, a.z), gb(b.w, b.x, b.y, b.z);
  quat p = a * b;
  glm::quat gp = ga * gb;
  const float expected[4] = {gp.x, gp.y, gp.z, gp.w};
  ExpectSameFloats(expected, &p.x, 4, 1e-6f);

  vec3 v(1, 2, 3);
  vec3 r = v * a;
  glm::vec3 gr = ga * glm::vec3(1, 2, 3);
  EXPECT_NEAR(gr.x, r.x, 1e-5f);
  EXPECT_NEAR(gr.y, r.y, 1e-5f);
  EXPECT_NEAR(gr.z, r.z, 1e-5f);

  quat id = a.inverse() * a;
  EXPECT_NEAR(0, id.x, 1e-6f);
  EXPECT_NEAR(1, id.w, 1e-6f);

  quat unnormalised(0, 0, 3, 4);
  quat q = quat() * unnormalised;
  EXPECT_FLOAT_EQ(0.6f, q.z);
  EXPECT_FLOAT_EQ(0.8f, q.w);
}

TEST(QuatTest, SlerpMatchesGlmMixWithoutTakingTheShortArc) {
  quat from, to(0, 0.7071068f, 0, 0.7071068f);
  quat half = slerp(from, to, 0.5f);
  glm::quat g = glm::mix(glm::quat(1, 0, 0, 0), glm::quat(0.7071068f, 0, 0.7071068f, 0), 0.5f);
  EXPECT_NEAR(g.y, half.y, 1e-6f);
  EXPECT_NEAR(g.w, half.w, 1e-6f);
  // A negative dot product turns the long way round.
  quat longWay = slerp(quat(), quat(0, 0, 0.7071068f, -0.7071068f), 0.5f);
  EXPECT_NEAR(0.9238795f, longWay.z, 1e-5f);
  EXPECT_NEAR(0.3826834f, longWay.w, 1e-5f);
}

TEST(QuatTest, ShortestArcBetweenDirections) {
  quat q(vec3(1, 0, 0), vec3(0, 1, 0));
  glm::quat g = glm::rotation(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
  EXPECT_NEAR(g.z, q.z, 1e-6f);
  EXPECT_NEAR(g.w, q.w, 1e-6f);
  // Opposite directions: a half turn about a perpendicular axis.
  quat h(vec3(0, 0, 2), vec3(0, 0, -1));
  EXPECT_NEAR(0, h.w, 1e-6f);
  vec3 turned = vec3(0, 0, 1) * h;
  EXPECT_NEAR(-1, turned.z, 1e-5f);
}

TEST(VecTest, Mat4ProductsAndDynamicVectors) {
  float rows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  mat4 m(rows);
  vec4 v = vec4(1, 0, -1, 2) * m;
  EXPECT_EQ(6, v.x);   // 1 - 3 + 8
  EXPECT_EQ(14, v.y);  // 5 - 7 + 16

  float storage[4] = {1, 2, 3, 4};
  mat m2(2, storage);
  vec a(2);
  a[0] = 1;
  a[1] = 1;
  vec r = a * m2;
  EXPECT_EQ(3, r[0]);
  EXPECT_EQ(7, r[1]);
  vec three(3);
  three[0] = 5;
  vec zero = three * m2;  // sizes differ
  EXPECT_EQ(3, zero.size());
  EXPECT_EQ(0, zero[0]);
  three *= m2;
  EXPECT_EQ(5, three[0]);
  EXPECT_EQ(0, dot(a, three));
  EXPECT_EQ(2, dot(a, a));
  EXPECT_EQ(0, m2.getvalue(-1, 0));
  EXPECT_EQ(0, m2.getvalue(0, 2));
  vec copy(three);
  copy = a;
  EXPECT_EQ(2, copy.size());
  EXPECT_EQ(0.25f, clamp(0.25f, 0, 1));
  EXPECT_EQ(1, clamp(3, 0, 1));
  EXPECT_EQ(0, clamp(-3, 0, 1));
  EXPECT_EQ(vec2(1.5f, 3).y, mix(vec2(1, 2), vec2(2, 4), 0.5f).y);
}

}  // namespace
