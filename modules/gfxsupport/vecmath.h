// Shader-style single-precision value types: vec2, vec3, vec4, quat, mat4,
// and the dynamic-size vec and square mat. Angles are radians.
#ifndef MODULES_GFXSUPPORT_VECMATH_H_
#define MODULES_GFXSUPPORT_VECMATH_H_

#include <cstdint>

struct quat;
struct mat4;

struct vec2 {
  float x = 0, y = 0;

  vec2() = default;
  vec2(float x_, float y_) : x(x_), y(y_) {}
  explicit vec2(float s) : x(s), y(s) {}

  vec2 operator+(const vec2& o) const { return vec2(x + o.x, y + o.y); }
  vec2 operator-(const vec2& o) const { return vec2(x - o.x, y - o.y); }
  vec2 operator*(const vec2& o) const { return vec2(x * o.x, y * o.y); }
  vec2 operator/(const vec2& o) const { return vec2(x / o.x, y / o.y); }
  vec2 operator*(float s) const { return vec2(x * s, y * s); }
  vec2 operator/(float s) const { return vec2(x / s, y / s); }
  vec2& operator+=(const vec2& o) { x += o.x; y += o.y; return *this; }
  vec2& operator-=(const vec2& o) { x -= o.x; y -= o.y; return *this; }
  vec2& operator*=(const vec2& o) { x *= o.x; y *= o.y; return *this; }
  vec2& operator*=(float s) { x *= s; y *= s; return *this; }
  vec2& operator/=(float s) { x /= s; y /= s; return *this; }
  // No bounds check: 0 = x, 1 = y.
  float& operator[](int i) { return (&x)[i]; }
};

struct vec3 : vec2 {
  float z = 0;

  vec3() = default;
  vec3(float x_, float y_, float z_) : vec2(x_, y_), z(z_) {}

  vec3 operator+(const vec3& o) const { return vec3(x + o.x, y + o.y, z + o.z); }
  vec3 operator-(const vec3& o) const { return vec3(x - o.x, y - o.y, z - o.z); }
  vec3 operator*(const vec3& o) const { return vec3(x * o.x, y * o.y, z * o.z); }
  vec3 operator-() const { return vec3(-x, -y, -z); }
  vec3 operator*(float s) const { return vec3(x * s, y * s, z * s); }
  vec3 operator/(float s) const { return vec3(x / s, y / s, z / s); }
  vec3& operator+=(const vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  vec3& operator-=(const vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  // Cross product.
  vec3 operator%(const vec3& o) const {
    return vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  // Rotates the vector by the quaternion.
  vec3 operator*(const quat& q) const;
  vec3& operator*=(const quat& q);
};

struct vec4 : vec3 {
  float w = 0;

  vec4() = default;
  vec4(float x_, float y_, float z_, float w_) : vec3(x_, y_, z_), w(w_) {}

  vec4 operator*(const vec4& o) const { return vec4(x * o.x, y * o.y, z * o.z, w * o.w); }
  vec4 operator/(float s) const { return vec4(x / s, y / s, z / s, w / s); }
  vec4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
  // The matrix applied to the vector as a column: result_i = sum_j m[4i+j] v_j.
  vec4 operator*(const mat4& m) const;
  vec4& operator*=(const mat4& m);
};

// (x, y, z) is the vector part, w the scalar part.
struct quat : vec4 {
  quat() : vec4(0, 0, 0, 1) {}
  quat(float x_, float y_, float z_, float w_) : vec4(x_, y_, z_, w_) {}
  quat(const vec4& v) : vec4(v) {}  // NOLINT: a vec4 is a quaternion's storage.
  // Shortest arc from one direction to the other. Opposite directions give
  // a half turn about an axis perpendicular to them.
  quat(const vec3& from, const vec3& to);

  void identity() { x = 0; y = 0; z = 0; w = 1; }
  // The conjugate: the inverse of a unit quaternion.
  quat inverse() const { return quat(-x, -y, -z, w); }
  // Hamilton product, normalised.
  quat operator*(const quat& b) const;
  quat& operator*=(const quat& b);
};

// 16 floats, element 4*row + column. The default is the identity.
struct mat4 {
  float m[16];

  mat4();
  explicit mat4(const float (&rows)[4][4]);

  mat4 operator+(const mat4& o) const;
  mat4 operator/(float s) const;
};

float dot(const vec3& a, const vec3& b);
float dot(const vec4& a, const vec4& b);
vec3 cross(const vec3& a, const vec3& b);
float length(const vec3& v);
float length(const vec4& v);
// No zero guard: a zero vector gives NaNs.
vec3 normalize(const vec3& v);
vec4 normalize(const vec4& v);
float mix(float a, float b, float t);
vec2 mix(const vec2& a, const vec2& b, float t);
// hi when hi is not above max(x, lo), else max(x, lo).
float clamp(float x, float lo, float hi);
// Spherical interpolation with both ends used as given (no flip toward the
// shorter arc), normalised.
quat slerp(const quat& a, const quat& b, float t);

class mat;

// A dynamic-size vector that owns its elements.
class vec {
 public:
  vec() = default;
  explicit vec(int n);
  vec(int n, const float* src);
  vec(const vec& o);
  // Takes the other's size when the sizes differ.
  vec& operator=(const vec& o);
  ~vec();

  // Replaces the elements by count zeros.
  void allocate(int count);
  int size() const { return m_nCount; }
  // No bounds check.
  float& operator[](int i) { return m_pData[i]; }
  float operator[](int i) const { return m_pData[i]; }

  // result_i = sum_j M(i, j) v_j; a zero vector when the sizes differ.
  vec operator*(const mat& m) const;
  // Unchanged when the sizes differ.
  vec& operator*=(const mat& m);

 private:
  int32_t m_nCount = 0;
  float* m_pData = nullptr;
};

// 0 when the counts differ.
float dot(const vec& a, const vec& b);

// A square matrix over storage its owner provides, in row order.
class mat {
 public:
  mat() = default;
  mat(int n, float* data) : m_nSize(n), m_pData(data) {}

  int getSize() const { return m_nSize; }
  // 0 outside the matrix.
  float getvalue(int row, int col) const;

 private:
  int32_t m_nSize = 0;
  float* m_pData = nullptr;
};

static_assert(sizeof(vec2) == 8 && sizeof(vec3) == 12 && sizeof(vec4) == 16 && sizeof(quat) == 16,
              "vector types are packed floats");
static_assert(sizeof(mat4) == 64, "mat4 is 16 floats");

#endif  // MODULES_GFXSUPPORT_VECMATH_H_
