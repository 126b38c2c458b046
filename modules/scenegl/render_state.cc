/*
 * Narrows drawing bounds and grows rectangular regions during replay. StkBound::Push merges a new
 * bound with the current top into one entry, calling CalcPeak where the inner rectangles miss each
 * other, so drawing need only consult the top. CRgn turns integer edges into a float origin and
 * size, and KRegion wraps it, treating an empty region as a fresh start.
 */
#include "modules/scenegl/render_state.h"

#include <algorithm>

// Solves for the point where both ramps have equal height. With a=0, b=10, d=14, e=4 and both
// opacities 1, g=-10, h=10 and D=-20, giving position 7 and opacity 0.3. D is 0 for parallel
// ramps, which have no single crossing.
void StkBound::CalcPeak(float a, float b, float c, float d, float e, float f, float* position, float* opacity) {
  if (!((a <= d && e <= b) || (d <= a && b <= e))) return;
  const float g = f * (a - b);
  const float h = c * (d - e);
  const float D = g - h;
  if (D == 0) return;
  *position = (g * e - h * b) / D;
  *opacity = std::min(*opacity, c * f * (e - b) / D);
}

void StkBound::Push(const Bound& b) {
  if (m_stack.empty()) {
    m_stack.push_back(b);
    return;
  }
  // Tested before identity, because the placeholder pushed here is itself marked identity; in the
  // other order the next bound would start afresh. Pushing it keeps one entry per Push for Pop to
  // remove.
  if (Nothing()) {
    Bound nothing;
    nothing.inner = vesk::Rect<float>{0, 0, -100, -100};
    nothing.outer = nothing.inner;
    nothing.opacity = 1.0f;
    nothing.identity = true;
    m_stack.push_back(nothing);
    return;
  }
  const Bound& t = m_stack.back();
  if (t.identity) {
    m_stack.push_back(b);
    return;
  }
  Bound n;
  n.opacity = std::min(t.opacity, b.opacity);
  if (!vesk::Rect<float>::Intersect(n.inner, t.inner, b.inner)) {
    // The soft edges may still overlap where the rectangles do not.
    CalcPeak(t.inner.left, t.outer.left, t.opacity, b.inner.right(), b.outer.right(), b.opacity, &n.inner.left,
             &n.opacity);
    CalcPeak(t.inner.right(), t.outer.right(), t.opacity, b.inner.left, b.outer.left, b.opacity, &n.inner.left,
             &n.opacity);
    CalcPeak(t.inner.top, t.outer.top, t.opacity, b.inner.bottom(), b.outer.bottom(), b.opacity, &n.inner.top,
             &n.opacity);
    CalcPeak(t.inner.bottom(), t.outer.bottom(), t.opacity, b.inner.top, b.outer.top, b.opacity, &n.inner.top,
             &n.opacity);
    // A missed intersection leaves a negative size; clamped to 0, inner shrinks to a line or point
    // at the crossing.
    n.inner.width = std::max(n.inner.width, 0.0f);
    n.inner.height = std::max(n.inner.height, 0.0f);
  }
  n.hard = t.hard && b.hard;
  if (!n.hard) {
    // A hard bound is represented by its inner rectangle, since a merged hard entry never gets its
    // outer filled in.
    if (!vesk::Rect<float>::Intersect(n.outer, t.hard ? t.inner : t.outer, b.hard ? b.inner : b.outer)) {
      n.outer.width = std::max(n.outer.width, 0.0f);
      n.outer.height = std::max(n.outer.height, 0.0f);
    }
    if (n.outer.width <= 0 || n.outer.height <= 0) n.hard = true;
  }
  std::copy(t.depth, t.depth + 4, n.depth);
  n.identity = false;
  m_stack.push_back(n);
}

void CRgn::CreateRectRgn(const tagRECT& r) {
  m_rect = vesk::Rect<float>{static_cast<float>(r.left), static_cast<float>(r.top),
                             static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)};
}

void CRgn::CombineRgn(const CRgn& other) {
  // A union with the default rectangle would drag the box to the origin: adding 50..60 would give
  // 0..60.
  if (IsEmpty()) {
    m_rect = other.m_rect;
    return;
  }
  UnionWith(other);
}

void CRgn::UnionWith(const CRgn& other) { vesk::Rect<float>::Union(m_rect, m_rect, other.m_rect); }

void CRgn::GetRgnBox(tagRECT* out) const {
  // Truncated toward zero, not rounded.
  out->left = static_cast<long>(m_rect.left);
  out->top = static_cast<long>(m_rect.top);
  out->right = static_cast<long>(m_rect.left + m_rect.width);
  out->bottom = static_cast<long>(m_rect.top + m_rect.height);
}

void KRegion::Reset(const tagRECT* r) {
  Clear();
  if (r) m_rgn.CreateRectRgn(*r);
}

void KRegion::Combine(const tagRECT* r) {
  if (IsEmpty()) {
    Reset(r);
    return;
  }
  if (!r) return;
  CRgn other;
  other.CreateRectRgn(*r);
  // A plain union: a zero-size rectangle still stretches the box.
  m_rgn.UnionWith(other);
}

void KRegion::Combine(const KRegion& other) {
  if (IsEmpty()) m_rgn.DeleteObject();
  if (!other.IsEmpty()) m_rgn.CombineRgn(other.m_rgn);
}
