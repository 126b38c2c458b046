#include "modules/gfxsupport/vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

vec3 vec3::operator*(const quat& q) const {
  vec3 qv(q.x, q.y, q.z);
  vec3 t = (qv % *this) * 2.0f;
  return *this + t * q.w + qv % t;
}

vec3& vec3::operator*=(const quat& q) {
  *this = *this * q;
  return *this;
}

vec4 vec4::operator*(const mat4& m) const {
  const float v[4] = {x, y, z, w};
  float r[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = m.m[4 * i] * v[0] + m.m[4 * i + 1] * v[1] + m.m[4 * i + 2] * v[2] + m.m[4 * i + 3] * v[3];
  }
  return vec4(r[0], r[1], r[2], r[3]);
}

vec4& vec4::operator*=(const mat4& m) {
  *this = *this * m;
  return *this;
}

quat::quat(const vec3& from, const vec3& to) : quat() {
  vec3 c = from % to;
  float w0 = std::sqrt(dot(to, to) * dot(from, from)) + dot(to, from);
  if (w0 == 0 && dot(c, c) == 0) {
    // Opposite (or zero) directions: any perpendicular axis serves; pick the
    // one against the smallest component so it is never a zero vector.
    vec3 a = std::fabs(from.x) <= std::fabs(from.y) && std::fabs(from.x) <= std::fabs(from.z)
                 ? vec3(1, 0, 0)
                 : (std::fabs(from.y) <= std::fabs(from.z) ? vec3(0, 1, 0) : vec3(0, 0, 1));
    vec3 axis = from % a;
    if (dot(axis, axis) == 0) return;  // zero input: identity
    *this = quat(normalize(vec4(axis.x, axis.y, axis.z, 0)));
    return;
  }
  *this = quat(normalize(vec4(c.x, c.y, c.z, w0)));
}

quat quat::operator*(const quat& b) const {
  const quat& a = *this;
  vec4 r(a.x * b.w + a.w * b.x + a.y * b.z - a.z * b.y,
         a.y * b.w + a.z * b.x + a.w * b.y - a.x * b.z,
         a.z * b.w - a.y * b.x + a.x * b.y + a.w * b.z,
         a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
  return quat(normalize(r));
}

quat& quat::operator*=(const quat& b) {
  *this = *this * b;
  return *this;
}

mat4::mat4() {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

mat4::mat4(const float (&rows)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] = rows[r][c];
}

mat4 mat4::operator+(const mat4& o) const {
  mat4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = m[i] + o.m[i];
  return r;
}

mat4 mat4::operator/(float s) const {
  mat4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = m[i] / s;
  return r;
}

float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float dot(const vec4& a, const vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

vec3 cross(const vec3& a, const vec3& b) { return a % b; }

float length(const vec3& v) { return std::sqrt(dot(v, v)); }

float length(const vec4& v) { return std::sqrt(dot(v, v)); }

vec3 normalize(const vec3& v) { return v / length(v); }

vec4 normalize(const vec4& v) { return v / length(v); }

float mix(float a, float b, float t) { return a * (1 - t) + b * t; }

vec2 mix(const vec2& a, const vec2& b, float t) { return vec2(mix(a.x, b.x, t), mix(a.y, b.y, t)); }

float clamp(float x, float lo, float hi) {
  float m = std::max(x, lo);
  return hi <= m ? hi : m;
}

quat slerp(const quat& a, const quat& b, float t) {
  float c = clamp(dot(a, b), -1.0f, 1.0f);
  float theta = std::acos(c);
  if (std::fabs(theta) < 0.0001f) theta = 0.0001f;
  float s = std::sin(theta);
  float wa = std::sin((1 - t) * theta) / s;
  float wb = std::sin(t * theta) / s;
  vec4 r(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
  return quat(normalize(r));
}

vec::vec(int n) { allocate(n); }

vec::vec(int n, const float* src) {
  allocate(n);
  if (m_nCount > 0) std::memcpy(m_pData, src, sizeof(float) * m_nCount);
}

vec::vec(const vec& o) : vec(o.m_nCount, o.m_pData) {}

vec& vec::operator=(const vec& o) {
  if (this == &o) return *this;
  if (m_nCount != o.m_nCount) allocate(o.m_nCount);
  if (m_nCount > 0) std::memcpy(m_pData, o.m_pData, sizeof(float) * m_nCount);
  return *this;
}

vec::~vec() { delete[] m_pData; }

void vec::allocate(int count) {
  delete[] m_pData;
  m_pData = nullptr;
  m_nCount = count > 0 ? count : 0;
  if (m_nCount > 0) m_pData = new float[m_nCount]();
}

vec vec::operator*(const mat& m) const {
  vec r(m_nCount);
  if (m.getSize() != m_nCount) return r;
  for (int i = 0; i < m_nCount; ++i) {
    float sum = 0;
    for (int j = 0; j < m_nCount; ++j) sum += m.getvalue(i, j) * m_pData[j];
    r.m_pData[i] = sum;
  }
  return r;
}

vec& vec::operator*=(const mat& m) {
  if (m.getSize() != m_nCount) return *this;
  *this = *this * m;
  return *this;
}

float dot(const vec& a, const vec& b) {
  if (a.size() != b.size()) return 0;
  float sum = 0;
  for (int i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

float mat::getvalue(int row, int col) const {
  if (row < 0 || col < 0 || row >= m_nSize || col >= m_nSize || !m_pData) return 0;
  return m_pData[row * m_nSize + col];
}
