// Replay state of the renderer: value stacks with a current value, matrix
// stacks, single-rectangle regions and the draw-bound stack.
#ifndef MODULES_SCENEGL_RENDER_STATE_H_
#define MODULES_SCENEGL_RENDER_STATE_H_

#include <vector>

#include "modules/gfxsupport/matrix44f.h"
#include "modules/scenegl/render.h"

namespace vesk {

template <typename T>
struct Rect {
  T left = 0, top = 0, width = 0, height = 0;

  T right() const { return left + width; }
  T bottom() const { return top + height; }
  bool IsEmpty() const { return width <= kEpsilon || height <= kEpsilon; }

  // Written also when empty (then with a zero or negative size).
  static bool Intersect(Rect& out, const Rect& a, const Rect& b) {
    const T l = a.left > b.left ? a.left : b.left;
    const T t = a.top > b.top ? a.top : b.top;
    const T r = a.right() < b.right() ? a.right() : b.right();
    const T btm = a.bottom() < b.bottom() ? a.bottom() : b.bottom();
    out = Rect{l, t, r - l, btm - t};
    return !out.IsEmpty();
  }
  static bool Union(Rect& out, const Rect& a, const Rect& b) {
    const T l = a.left < b.left ? a.left : b.left;
    const T t = a.top < b.top ? a.top : b.top;
    const T r = a.right() > b.right() ? a.right() : b.right();
    const T btm = a.bottom() > b.bottom() ? a.bottom() : b.bottom();
    out = Rect{l, t, r - l, btm - t};
    return !out.IsEmpty();
  }

  static constexpr T kEpsilon = static_cast<T>(1.1920929e-7);
};

}  // namespace vesk

// A stack of saved values beside the current one; popping an empty stack
// returns to the identity value.
template <typename T>
class ValueStack {
 public:
  explicit ValueStack(const T& identity) : m_identity(identity), m_current(identity) {}

  T& Current() { return m_current; }
  const T& Current() const { return m_current; }
  void Push() { m_stack.push_back(m_current); }
  void Pop() {
    if (m_stack.empty()) {
      m_current = m_identity;
      return;
    }
    m_current = m_stack.back();
    m_stack.pop_back();
  }
  void Clear() {
    m_stack.clear();
    m_current = m_identity;
  }
  size_t Depth() const { return m_stack.size(); }

 private:
  T m_identity;
  T m_current;
  std::vector<T> m_stack;
};

class StkAlpha : public ValueStack<float> {
 public:
  StkAlpha() : ValueStack<float>(1.0f) {}
};

class StkColor : public ValueStack<ARGB> {
 public:
  StkColor() : ValueStack<ARGB>(ARGB(0xFFFFFFFFul)) {}
};

class StkCullMode : public ValueStack<int> {
 public:
  StkCullMode() : ValueStack<int>(1) {}
};

class StkPixelUnit : public ValueStack<Vector3f> {
 public:
  StkPixelUnit() : ValueStack<Vector3f>(Vector3f(1, 1, 1)) {}
};

// A stack that always keeps its base element: popping the base is ignored
// (recorders pair their pops; an unpaired one must not empty the stack).
template <typename T>
class BaseStack {
 public:
  explicit BaseStack(const T& base) { m_stack.push_back(base); }

  T& Top() { return m_stack.back(); }
  const T& Top() const { return m_stack.back(); }
  const T& Bottom() const { return m_stack.front(); }
  void Push() { m_stack.push_back(m_stack.back()); }
  void Pop() {
    if (m_stack.size() > 1) m_stack.pop_back();
  }
  size_t Size() const { return m_stack.size(); }

 private:
  std::vector<T> m_stack;
};

class MatrixStack : public BaseStack<Matrix44f> {
 public:
  MatrixStack() : BaseStack<Matrix44f>(Matrix44f()) {}
  void load(const Matrix44f& m) { Top() = m; }
};

// A recorded bound in local coordinates.
struct DRAWBOUND {
  float left, top, right, bottom;
  float topFade, rightFade, leftFade, bottomFade;
  float opacity;
  bool hard;
};

// A bound on the stack, in screen coordinates.
struct Bound {
  vesk::Rect<float> inner;
  vesk::Rect<float> outer;
  float depth[4] = {0, 0, 0, 0};
  float opacity = 0;
  bool identity = false;
  bool hard = false;
};

class StkBound {
 public:
  // Combines b with the top (intersection, soft-edge crossings) and pushes.
  void Push(const Bound& b);
  void Pop() {
    if (!m_stack.empty()) m_stack.pop_back();
  }
  const Bound& Top() const { return m_stack.back(); }
  Bound& Top() { return m_stack.back(); }
  bool IsStackEmpty() const { return m_stack.empty(); }
  // No bound to apply: no stack or the top is ignored.
  bool Empty() const { return m_stack.empty() || m_stack.back().identity; }
  // Nothing can be drawn inside the top.
  bool Nothing() const {
    return !m_stack.empty() && (m_stack.back().outer.width < 0 || m_stack.back().outer.height < 0);
  }
  void Clear() { m_stack.clear(); }
  size_t Size() const { return m_stack.size(); }

  // Where two facing ramps cross: a/b inner/outer of the first ramp (opacity
  // c), d/e of the second (opacity f). Writes the crossing and lowers
  // *opacity to its height; leaves both alone when the ramps do not cross.
  static void CalcPeak(float a, float b, float c, float d, float e, float f, float* position, float* opacity);

 private:
  std::vector<Bound> m_stack;
};

// A region kept as its bounding rectangle.
class CRgn {
 public:
  void CreateRectRgn(const tagRECT& r);
  void CombineRgn(const CRgn& other);
  void UnionWith(const CRgn& other);
  void DeleteObject() { m_rect = vesk::Rect<float>(); }
  bool IsEmpty() const { return m_rect.IsEmpty(); }
  void GetRgnBox(tagRECT* out) const;
  const vesk::Rect<float>& Rect() const { return m_rect; }

 private:
  vesk::Rect<float> m_rect;
};

class KRegion {
 public:
  void Clear() {
    if (!m_rgn.IsEmpty()) m_rgn.DeleteObject();
  }
  bool IsEmpty() const { return m_rgn.IsEmpty(); }
  void GetBox(tagRECT* out) const { m_rgn.GetRgnBox(out); }
  void Reset(const tagRECT* r);
  void Combine(const tagRECT* r);
  void Combine(const KRegion& other);

 private:
  CRgn m_rgn;
};

#endif  // MODULES_SCENEGL_RENDER_STATE_H_
