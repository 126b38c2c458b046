// The transform family: row-vector 4x4 matrices (translation in m[12..14],
// A * B applies A first), the same 16 floats OpenGL loads unchanged.
#ifndef MODULES_GFXSUPPORT_MATRIX44F_H_
#define MODULES_GFXSUPPORT_MATRIX44F_H_

struct Vector3f {
  float x = 0, y = 0, z = 0;

  Vector3f() = default;
  Vector3f(const float& x_, const float& y_, const float& z_) : x(x_), y(y_), z(z_) {}
  void def(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }

  Vector3f operator+(const Vector3f& o) const { return Vector3f(x + o.x, y + o.y, z + o.z); }
  Vector3f operator-(const Vector3f& o) const { return Vector3f(x - o.x, y - o.y, z - o.z); }
  Vector3f operator*(float s) const { return Vector3f(x * s, y * s, z * s); }
  Vector3f& operator+=(const Vector3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3f& operator-=(const Vector3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  // The point as a row vector with perspective divide (no zero guard).
  Vector3f& operator*=(const struct Matrix44f& m);

  float dot(const Vector3f& o) const { return x * o.x + y * o.y + z * o.z; }
  Vector3f cross(const Vector3f& o) const {
    return Vector3f(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  float magnitude() const;
  // Divides by the magnitude in place (no zero guard).
  void normalize();
};

// As a rotation: a quaternion with w the scalar part.
struct Vector4f {
  float x = 0, y = 0, z = 0, w = 0;

  Vector4f() = default;
  Vector4f(const float& x_, const float& y_, const float& z_, const float& w_) : x(x_), y(y_), z(z_), w(w_) {}
  void def(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }
};

struct Matrix44f {
  // Element 4 * row + column.
  float m[16];

  Matrix44f() { identity(); }
  Matrix44f(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
            float m10, float m11, float m12, float m13, float m14, float m15);
  explicit Matrix44f(const Matrix44f* o) { set(o); }

  void set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8, float m9,
           float m10, float m11, float m12, float m13, float m14, float m15);
  void set(const Matrix44f* o);
  void identity();

  Matrix44f operator*(const Matrix44f& b) const;
  Matrix44f& operator*=(const Matrix44f& b);

  void translate(float x, float y, float z);
  void translate_local(float x, float y, float z);
  void scale(float x, float y, float z);
  void scale_local(float x, float y, float z);
  // The whole matrix becomes a rotation about the (normalised) axis.
  void define_Rotate(const Vector3f& axis, float angle);
  // Only the upper 3x3 becomes the rotation of q, taken as given.
  void define_Rotate(const Vector4f& q);
  // this = this * R
  void rotate(const Vector3f* axis, float angle);
  void rotate(const Vector4f* q);
  // this = R * this
  void rotate_local(const Vector3f* axis, float angle);
  void rotate_local(const Vector4f* q);
  void transpose();
  // Unchanged when the determinant is exactly 0.
  void inverse();

  // Left-handed orthographic projection; m13 keeps the y-down sign of the UI
  // ((t + b) / (t - b)).
  void define_OrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);
  // Unchanged when |zf - zn| < 0.01, l > r or b > t.
  void define_ProjectionMatrixOffCenter(float l, float r, float b, float t, float zn, float zf, bool mirror);
  // Unchanged when eye and target meet or no up direction can be found; up
  // comes back normalised.
  void define_ViewMatrix(Vector3f& eye, Vector3f& target, Vector3f& up);
};

static_assert(sizeof(Matrix44f) == 64 && sizeof(Vector3f) == 12 && sizeof(Vector4f) == 16,
              "transform types are packed floats");

#endif  // MODULES_GFXSUPPORT_MATRIX44F_H_
