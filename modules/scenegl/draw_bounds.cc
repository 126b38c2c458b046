// Lines and rectangles drawn inside a draw bound: whole when the hardware
// clip does the cutting, otherwise cut into a centre block and fading edges.
#include <cmath>

#include "modules/scenegl/crender.h"

namespace {

// The bound's rectangle is not turned inside out.
bool Upright(const DRAWBOUND& d) { return d.left < d.right + 0.0001f && d.top < d.bottom + 0.0001f; }

unsigned long WithOpacity(unsigned long colour, float opacity) {
  const float alpha = static_cast<float>((colour >> 24) & 0xFF) * opacity;
  const unsigned long a = alpha > 0 ? static_cast<unsigned long>(std::min(alpha, 255.0f)) : 0;
  return (colour & 0x00FFFFFFul) | (a << 24);
}

}  // namespace

void CRender::DrawLineForce(float x1, float y1, float x2, float y2, unsigned long colour, float z) {
  DrawLine3DForce(x1, y1, z, x2, y2, z, colour);
}

void CRender::DrawLine3DForce(float x1, float y1, float z1, float x2, float y2, float z2, unsigned long colour) {
  Rect2DGeometry v[2] = {{x1, y1, z1, colour, 0, 0}, {x2, y2, z2, colour, 1, 1}};
  if (m_pRender) m_pRender->DxDrawLinePrimitive(v, 1);
}

void CRender::DrawLineBound(float x1, float y1, float x2, float y2, unsigned long colour, const DRAWBOUND* d,
                            float z) {
  if (m_stkRotated.Top() || Upright(*d)) DrawLineForce(x1, y1, x2, y2, colour, z);
}

void CRender::DrawLine3DBound(float x1, float y1, float z1, float x2, float y2, float z2, unsigned long colour,
                              const DRAWBOUND* d) {
  if (m_stkRotated.Top() || Upright(*d)) DrawLine3DForce(x1, y1, z1, x2, y2, z2, colour);
}

void CRender::DrawRectForce(float x1, float y1, float x2, float y2, unsigned long colour, float z, float s1,
                            float t1, float s2, float t2) {
  Rect2DGeometry v[4] = {{x1, y1, z, colour, s1, t1},
                         {x2, y1, z, colour, s2, t1},
                         {x2, y2, z, colour, s2, t2},
                         {x1, y2, z, colour, s1, t2}};
  _DrawRect_(v);
}

void CRender::_DrawRect_(const Rect2DGeometry corners[4]) {
  Rect2DGeometry v[4] = {corners[0], corners[1], corners[2], corners[3]};
  if (m_pRender) m_pRender->DxDrawRectPrimitive(v, 2);
}

void CRender::DrawRectBound(float x1, float y1, float x2, float y2, unsigned long colour, const DRAWBOUND* d,
                            float z, float s1, float t1, float s2, float t2) {
  if (!(x1 < x2 && y1 < y2) || !(m_stkRotated.Top() || Upright(*d))) return;
  const bool inside = d->left <= x1 && x2 <= d->right && d->top <= y1 && y2 <= d->bottom;
  if (inside || (m_pRender && m_pRender->SupportHWScissor() && d->hard)) {
    DrawRectForce(x1, y1, x2, y2, colour, z, s1, t1, s2, t2);
    return;
  }
  float L = d->left, T = d->top, R = d->right, B = d->bottom;
  float fl = d->leftFade, ft = d->topFade, fr = d->rightFade, fb = d->bottomFade;
  if (R < L) {
    const float oldL = L;
    if (fl > 0) {
      fl -= L - R;
      L = R;
    }
    if (fr > 0) {
      fr -= oldL - R;
      R = oldL;
    }
  }
  if (B < T) {
    const float oldT = T;
    if (ft > 0) {
      ft -= T - B;
      T = B;
    }
    if (fb > 0) {
      fb -= oldT - B;
      B = oldT;
    }
  }
  const float o = d->opacity;
  auto block = [&](float bl, float bt, float br, float bb, float a, float b, float c, float e, bool flipped) {
    _DrawBoundBlock(x1, y1, x2, y2, colour, bl, bt, br, bb, a, b, c, e, z, s1, t1, s2, t2, flipped);
  };
  block(L, T, R, B, o, o, o, o, false);
  if (!m_pRender || !m_pRender->SupportVertexColor()) return;
  if (fl > 0) {
    if (ft > 0) block(L - fl, T - ft, L, T, 0, 0, o, 0, false);
    block(L - fl, T, L, B, 0, o, o, 0, false);
    if (fb > 0) block(L - fl, B, L, B + fb, 0, o, 0, 0, true);
  }
  if (fr > 0) {
    if (ft > 0) block(R, T - ft, R + fr, T, 0, 0, 0, o, true);
    block(R, T, R + fr, B, o, 0, 0, o, false);
    if (fb > 0) block(R, B, R + fr, B + fb, o, 0, 0, 0, false);
  }
  if (ft > 0) block(L, T - ft, R, T, 0, 0, o, o, false);
  if (fb > 0) block(L, B, R, B + fb, o, o, 0, 0, false);
}

void CRender::_DrawBoundBlock(float x1, float y1, float x2, float y2, unsigned long colour, float bl, float bt,
                              float br, float bb, float oTL, float oTR, float oBR, float oBL, float z, float s1,
                              float t1, float s2, float t2, bool flipped) {
  if (x1 == x2 || y1 == y2) return;
  const float xa = std::max(x1, bl), ya = std::max(y1, bt);
  const float xb = std::min(x2, br), yb = std::min(y2, bb);
  if (!(xb - xa > 0) || !(yb - ya > 0)) return;
  const Matrix44f& m = m_stkWorld.Top();
  // Point filtering takes the fractions on pixel-snapped positions.
  auto px = [&](float x) { return m_bPointFilter ? std::floor(x * m.m[0] + m.m[12]) : x; };
  auto py = [&](float y) { return m_bPointFilter ? std::floor(y * m.m[5] + m.m[13]) : y; };
  auto sAt = [&](float x) {
    const float span = px(x2) - px(x1);
    return span != 0 ? s1 + (px(x) - px(x1)) / span * (s2 - s1) : s1;
  };
  auto tAt = [&](float y) {
    const float span = py(y2) - py(y1);
    return span != 0 ? t1 + (py(y) - py(y1)) / span * (t2 - t1) : t1;
  };
  const float sa = xa != x1 ? sAt(xa) : s1, sb = xb != x2 ? sAt(xb) : s2;
  const float ta = ya != y1 ? tAt(ya) : t1, tb = yb != y2 ? tAt(yb) : t2;
  const float bw = br - bl, bh = bb - bt;
  auto opacity = [&](float x, float y) {
    const float fx = bw != 0 ? (x - bl) / bw : 0, fy = bh != 0 ? (y - bt) / bh : 0;
    return oTL + (oTR - oTL) * fx + (oBL - oTL) * fy + (oTL - oTR - oBL + oBR) * fx * fy;
  };
  const Rect2DGeometry tl{xa, ya, z, WithOpacity(colour, opacity(xa, ya)), sa, ta};
  const Rect2DGeometry tr{xb, ya, z, WithOpacity(colour, opacity(xb, ya)), sb, ta};
  const Rect2DGeometry br_{xb, yb, z, WithOpacity(colour, opacity(xb, yb)), sb, tb};
  const Rect2DGeometry blv{xa, yb, z, WithOpacity(colour, opacity(xa, yb)), sa, tb};
  if (flipped) {
    const Rect2DGeometry v[4] = {tr, br_, blv, tl};
    _DrawRect_(v);
  } else {
    const Rect2DGeometry v[4] = {tl, tr, br_, blv};
    _DrawRect_(v);
  }
}
