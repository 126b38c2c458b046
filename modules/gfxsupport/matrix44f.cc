#include "modules/gfxsupport/matrix44f.h"

#include <cmath>
#include <cstdio>
#include <cstring>

float Vector3f::magnitude() const { return std::sqrt(dot(*this)); }

void Vector3f::normalize() { *this /= magnitude(); }

Vector3f& Vector3f::operator*=(const Matrix44f& mat) {
  const float* m = mat.m;
  float w = x * m[3] + y * m[7] + z * m[11] + m[15];
  float inv = 1.0f / w;
  float nx = (x * m[0] + y * m[4] + z * m[8] + m[12]) * inv;
  float ny = (x * m[1] + y * m[5] + z * m[9] + m[13]) * inv;
  float nz = (x * m[2] + y * m[6] + z * m[10] + m[14]) * inv;
  x = nx;
  y = ny;
  z = nz;
  return *this;
}

Matrix44f::Matrix44f(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                     float m9, float m10, float m11, float m12, float m13, float m14, float m15) {
  set(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
}

void Matrix44f::set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                    float m9, float m10, float m11, float m12, float m13, float m14, float m15) {
  const float v[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
  std::memcpy(m, v, sizeof(m));
}

void Matrix44f::set(const Matrix44f* o) { std::memcpy(m, o->m, sizeof(m)); }

void Matrix44f::identity() {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix44f Matrix44f::operator*(const Matrix44f& b) const {
  Matrix44f r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[4 * i + k] * b.m[4 * k + j];
      r.m[4 * i + j] = sum;
    }
  }
  return r;
}

Matrix44f& Matrix44f::operator*=(const Matrix44f& b) {
  *this = *this * b;
  return *this;
}

void Matrix44f::translate(float x, float y, float z) {
  m[12] += x;
  m[13] += y;
  m[14] += z;
}

void Matrix44f::translate_local(float x, float y, float z) {
  Matrix44f t;
  t.m[12] = x;
  t.m[13] = y;
  t.m[14] = z;
  *this = t * *this;
}

void Matrix44f::scale(float x, float y, float z) {
  for (int row = 0; row < 3; ++row) {
    m[4 * row] *= x;
    m[4 * row + 1] *= y;
    m[4 * row + 2] *= z;
  }
}

void Matrix44f::scale_local(float x, float y, float z) {
  const float s[3] = {x, y, z};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[4 * row + col] *= s[row];
}

void Matrix44f::define_Rotate(const Vector3f& axis, float angle) {
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  Vector3f n = axis;
  n.normalize();
  float x = n.x, y = n.y, z = n.z;
  set(x * x * t + c, y * x * t + z * s, z * x * t - y * s, 0,
      x * y * t - z * s, y * y * t + c, z * y * t + x * s, 0,
      x * z * t + y * s, y * z * t - x * s, z * z * t + c, 0,
      0, 0, 0, 1);
}

void Matrix44f::define_Rotate(const Vector4f& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + w * z);
  m[2] = 2 * (x * z - w * y);
  m[4] = 2 * (x * y - w * z);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + w * x);
  m[8] = 2 * (x * z + w * y);
  m[9] = 2 * (y * z - w * x);
  m[10] = 1 - 2 * (x * x + y * y);
}

namespace {

Matrix44f RotationOf(const Vector3f& axis, float angle) {
  Matrix44f r;
  r.define_Rotate(axis, angle);
  return r;
}

Matrix44f RotationOf(const Vector4f& q) {
  Matrix44f r;
  r.define_Rotate(q);
  return r;
}

}  // namespace

void Matrix44f::rotate(const Vector3f* axis, float angle) { *this = *this * RotationOf(*axis, angle); }

void Matrix44f::rotate(const Vector4f* q) { *this = *this * RotationOf(*q); }

void Matrix44f::rotate_local(const Vector3f* axis, float angle) { *this = RotationOf(*axis, angle) * *this; }

void Matrix44f::rotate_local(const Vector4f* q) { *this = RotationOf(*q) * *this; }

void Matrix44f::transpose() {
  for (int r = 0; r < 4; ++r) {
    for (int c = r + 1; c < 4; ++c) {
      float t = m[4 * r + c];
      m[4 * r + c] = m[4 * c + r];
      m[4 * c + r] = t;
    }
  }
}

void Matrix44f::inverse() {
  const float* a = m;
  // 2x2 minors of rows 0-1 (s) and rows 2-3 (c).
  float s0 = a[0] * a[5] - a[4] * a[1];
  float s1 = a[0] * a[6] - a[4] * a[2];
  float s2 = a[0] * a[7] - a[4] * a[3];
  float s3 = a[1] * a[6] - a[5] * a[2];
  float s4 = a[1] * a[7] - a[5] * a[3];
  float s5 = a[2] * a[7] - a[6] * a[3];
  float c5 = a[10] * a[15] - a[14] * a[11];
  float c4 = a[9] * a[15] - a[13] * a[11];
  float c3 = a[9] * a[14] - a[13] * a[10];
  float c2 = a[8] * a[15] - a[12] * a[11];
  float c1 = a[8] * a[14] - a[12] * a[10];
  float c0 = a[8] * a[13] - a[12] * a[9];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (det == 0) return;
  float k = 1.0f / det;
  float b[16] = {
      (a[5] * c5 - a[6] * c4 + a[7] * c3) * k,    (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k,
      (a[13] * s5 - a[14] * s4 + a[15] * s3) * k, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k,
      (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k,   (a[0] * c5 - a[2] * c2 + a[3] * c1) * k,
      (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k, (a[8] * s5 - a[10] * s2 + a[11] * s1) * k,
      (a[4] * c4 - a[5] * c2 + a[7] * c0) * k,    (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k,
      (a[12] * s4 - a[13] * s2 + a[15] * s0) * k, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k,
      (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k,   (a[0] * c3 - a[1] * c1 + a[2] * c0) * k,
      (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k, (a[8] * s3 - a[9] * s1 + a[10] * s0) * k};
  std::memcpy(m, b, sizeof(m));
}

void Matrix44f::define_OrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  std::memset(m, 0, sizeof(m));
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = 1 / (zf - zn);
  m[12] = (l + r) / (l - r);
  m[13] = (t + b) / (t - b);
  m[14] = zn / (zn - zf);
  m[15] = 1;
}

void Matrix44f::define_ProjectionMatrixOffCenter(float l, float r, float b, float t, float zn, float zf,
                                                 bool mirror) {
  if (std::fabs(zf - zn) < 0.01f || l > r || b > t) return;
  float d = zf - zn;
  std::memset(m, 0, sizeof(m));
  m[0] = mirror ? 2 * zn / (l - r) : 2 * zn / (r - l);
  m[5] = 2 * zn / (t - b);
  m[8] = mirror ? (l + r) / (r - l) : (l + r) / (l - r);
  m[9] = (t + b) / (b - t);
  m[10] = -(zf + zn) / d;
  m[11] = -1;
  m[14] = -2 * zn * zf / d;
}

void Matrix44f::define_ViewMatrix(Vector3f& eye, Vector3f& target, Vector3f& up) {
  Vector3f f = target - eye;
  float fl = f.magnitude();
  if (fl < 1e-6f) return;
  f /= fl;
  up.normalize();
  Vector3f u = up - f * up.dot(f);
  if (u.magnitude() < 1e-6f) {
    u = Vector3f(0, 1, 0) - f * f.y;
    if (u.magnitude() < 1e-6f) {
      u = Vector3f(0, 0, 1) - f * f.z;
      if (u.magnitude() < 1e-6f) {
        std::printf("View matrix error\n");
        return;
      }
    }
  }
  u /= u.magnitude();
  Vector3f s = u.cross(f);
  identity();
  m[0] = s.x;
  m[1] = s.y;
  m[2] = s.z;
  m[4] = u.x;
  m[5] = u.y;
  m[6] = u.z;
  m[8] = -f.x;
  m[9] = -f.y;
  m[10] = -f.z;
  m[12] = -eye.dot(s);
  m[13] = -eye.dot(u);
  m[14] = eye.dot(f);
}
