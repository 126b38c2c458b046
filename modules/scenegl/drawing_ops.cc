// Replay of the drawing operations: lines, rectangles (plain, nine-patch and
// cell-split textures), text images, pie sectors, quads, meshes and raw
// textures, drawn at once or deferred into a depth-sorted section.
#include <cmath>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/effect.h"
#include "modules/scenegl/mesh.h"
#include "modules/scenegl/texture.h"
#include "modules/scenegl/texture_cell.h"
#include "modules/scenegl/texture_font.h"
#include "modules/scenegl/texture_movie.h"

namespace {

// Shared tolerance: a z below this counts as lying on the screen plane, and a drawn size this
// close to the texture's size counts as one texel to a pixel.
constexpr float kPixelEpsilon = 1e-4f;
constexpr double kPi = 3.14159265358979323846;

// Rounds to a whole pixel with halves going down: 10.5 gives 10, 10.6 gives 11 and -0.5 gives -1.
float Snap(float v) { return std::floor(v + 0.49f); }

Vector3f Transformed(float x, float y, float z, const Matrix44f& m) {
  Vector3f p(x, y, z);
  p *= m;
  return p;
}

}  // namespace

// The handlers take no arguments: each reads its own operands from the operation stream. A handler
// has to consume all of them even when it draws nothing, or the next operation would start in the
// middle of its data.
void CRender::AddDrawingHandlers(OpHandler* t) {
  t[RC_DrawLine] = &CRender::__DrawLine;
  t[RC_DrawLine3D] = &CRender::__DrawLine3D;
  t[RC_DrawLineEx] = &CRender::__DrawLineEx;
  t[RC_DrawRect] = &CRender::__DrawRect;
  t[RC_DrawString] = &CRender::__DrawString;
  t[RC_DrawRectEx] = &CRender::__DrawRectEx;
  t[RC_DrawMesh] = &CRender::__DrawMesh;
  t[RC_DrawRectPie] = &CRender::__DrawRectPie;
  t[RC_DrawQuad] = &CRender::__DrawQuad;
  t[RC_DrawQuadWithTexCoord] = &CRender::__DrawQuadWithTexCoord;
  t[RC_DrawTexture] = &CRender::__DrawTexture;
  t[RC_DrawExtLayer] = &CRender::__DrawExtLayer;
  t[RC_DrawVideo] = &CRender::__DrawVideo;
  t[RC_DrawVideoEx] = &CRender::__DrawVideoEx;
  t[RC_DrawVideoWithOrientation] = &CRender::__DrawVideoWithOrientation;
}

// Scales only the alpha; the other channels pass through. An alpha of 200 under a stack alpha of
// 0.5 gives 100, and under 2.0 the 400 is held at 255 before the cast, which could not represent
// it. The comparison also sends a NaN product to 0.
unsigned long CRender::EffectiveColour() const {
  ARGB colour = m_stkColor.Current();
  const float alpha = static_cast<float>(colour.alpha) * m_stkAlpha.Current();
  colour.alpha = alpha > 0 ? static_cast<uint8_t>(std::min(alpha, 255.0f)) : 0;
  return colour;
}

// Takes the point through the world and then the view matrix and drops the sign of z, so the key
// is a distance along the view axis whichever way that axis points.
float CRender::DepthKey(float x, float y, float z) const {
  Vector3f p = Transformed(x, y, z, m_stkWorld.Top());
  p *= m_stkView.Top();
  return std::fabs(p.z);
}

// ---- deferral ----

RenderObject& CRender::PushRenderObject(uint32_t op, unsigned long colour, float depth) {
  // Needs an open section, since back() is read without a test; callers come here only while
  // m_bDepthSort is set. They fill args through the returned reference at once, before another
  // push can touch the container.
  m_stkRenderObjects.back().objects.emplace_back();
  RenderObject& o = m_stkRenderObjects.back().objects.back();
  o.op = op;
  o.colour = colour;
  o.depth = depth;
  // From here on the drawing state is copied by value, because the stacks will have moved on by
  // the time the object is replayed.
  o.world = m_stkWorld.Top();
  o.scale = m_stkWorldScale.Top();
  o.rotated = m_stkRotated.Top();
  o.pixelUnit = m_stkPixelUnit.Current();
  o.marginScale = m_bMarginScale;
  o.zTest = m_bZTest;
  for (int i = 0; i < 8; ++i) o.textures[i] = m_pTextures[i];
  if (!m_stkBound.IsStackEmpty()) {
    o.hasBound = true;
    o.bound = m_stkBound.Top();
  }
  o.effect = m_pRender ? m_pRender->GetTopEffect() : nullptr;
  // The same effect may be given other values before the replay, so the parameters are captured
  // beside the pointer.
  if (o.effect) o.params = o.effect->GetParamMap();
  return o;
}

// Replays one captured object through the same immediate functions the handlers use. The tops of
// the world, scale, rotation and pixel-unit stacks, the margin flag, the z test and the texture
// slots are overwritten and left that way; only the bound and the effect are undone at the end. A
// caller that still needs its own state must save it first.
void CRender::DrawRenderObject(const RenderObject& o) {
  m_stkWorld.Top() = o.world;
  m_stkWorldScale.Top() = o.scale;
  m_stkRotated.Top() = o.rotated;
  // The stack top was written directly, so the matrix the backend holds is out of date.
  m_bWorldChanged = true;
  m_stkPixelUnit.Current() = o.pixelUnit;
  m_bMarginScale = o.marginScale;
  if (m_pRender) m_pRender->EnableZ(o.zTest);
  // A video binds its own picture.
  if (o.op != RC_DrawVideo) {
    for (int i = 0; i < 8; ++i) {
      if (i != 0 && m_pTextures[i] == o.textures[i]) continue;
      _SetTexture(i, o.textures[i]);
    }
  }
  // The bound the object saw, as it was: pushed and then overwritten, so no
  // combination with the bounds open now.
  if (o.hasBound) {
    m_stkBound.Push(o.bound);
    m_stkBound.Top() = o.bound;
  }

  // An effect that is already on top is not pushed again; its parameters
  // are those of the capture for this draw only.
  CEffect* effect = m_pRender ? o.effect : nullptr;
  const bool changed = effect && effect != m_pRender->GetTopEffect();
  int passes = 1;
  if (changed) {
    // Prepare has to come before the parameters are set: when it builds the program it also clears
    // the parameter map, and values set earlier would be lost.
    effect->Prepare();
    m_pRender->PushEffect(effect);
    // An effect that reports no passes still draws once.
    passes = std::max(1, effect->GetPass());
  }
  CEffect::ParamMap saved;
  if (effect) {
    // This must be a copy, because SetParam below writes into the very map being saved.
    saved = effect->GetParamMap();
    for (const auto& param : o.params) effect->SetParam(param.first, param.second);
  }
  const float* a = o.args;
  for (int pass = 0; pass < passes; ++pass) {
    if (changed) m_pRender->BeginEffectPass(pass);
    switch (o.op) {
      case RC_DrawLine:
        _DrawLine(a[0], a[1], a[2], a[3], o.colour);
        break;
      case RC_DrawLine3D:
        _DrawLine3D(a[0], a[1], a[2], a[3], a[4], a[5], o.colour);
        break;
      case RC_DrawRect:
        _DrawRect(a[0], a[1], a[2], a[3], o.colour, a[4]);
        break;
      case RC_DrawString:
        _DrawString(a[0], a[1], a[2], a[3], o.colour);
        break;
      case RC_DrawMesh:
        DrawMeshWithTextures(o.mesh, o.meshTextures, o.colour);
        break;
      case RC_DrawRectPie:
        _DrawRectPie(a[0], a[1], a[2], a[3], a[4], a[5], o.colour);
        break;
      case RC_DrawQuad: {
        Rect2DGeometry v[4];
        for (int i = 0; i < 4; ++i) {
          // Vertex i owns five floats stored as (s, t, x, y, z), so vertex 1 is args 5 to 9.
          // Rect2DGeometry wants the position first, hence the reordering.
          const float* q = a + 5 * i;
          v[i] = Rect2DGeometry{q[2], q[3], q[4], o.colour, q[0], q[1]};
        }
        _DrawQuad(v);
        break;
      }
      case RC_DrawVideo:
        // The cast is unchecked: textures[0] of a video object has to be the CMovieTexture to
        // play.
        _DrawVideo(static_cast<CMovieTexture*>(o.textures[0]), a[0], a[1], a[2], a[3]);
        break;
      case RC_DrawVideoEx:
        _DrawVideoEx(static_cast<CMovieTexture*>(o.textures[0]), a[4], a[0], a[1], a[2], a[3]);
        break;
      default:
        break;
    }
    if (changed) m_pRender->EndEffectPass(pass);
  }
  if (effect) {
    for (const auto& param : saved) effect->SetParam(param.first, param.second);
  }
  // The argument is false only for objects flagged kClearType, which __DrawString sets for
  // ClearType text captured under an effect.
  if (changed) m_pRender->PopEffect((o.flags & RenderObject::kClearType) == 0);
  if (o.hasBound) m_stkBound.Pop();
}

// Draws a mesh with the textures it had at capture and then gives it back its present ones. The
// present map is copied before ResetTextures, which would otherwise change what the pointer shows.
// For the same reason the textures argument must not be the mesh's own map.
void CRender::DrawMeshWithTextures(CMesh* mesh, const CMesh::TextureMap& textures, unsigned long colour) {
  if (!mesh) return;
  const CMesh::TextureMap* current = mesh->GetTextureMap();
  const CMesh::TextureMap saved = current ? *current : CMesh::TextureMap();
  mesh->ResetTextures();
  for (const auto& entry : textures) mesh->ApplyTexture(entry.first.first.c_str(), entry.first.second, entry.second);
  _DrawMesh(mesh, colour);
  mesh->ResetTextures();
  for (const auto& entry : saved) mesh->ApplyTexture(entry.first.first.c_str(), entry.first.second, entry.second);
}

// ---- bounds and filters ----

void CRender::LocalBound(DRAWBOUND* d, bool ordered) {
  // Bounds are kept in world space with a separate depth for each corner; the inverse world matrix
  // brings them into the space of the coordinates being drawn. Top() is read without a test, so
  // callers check Empty() first.
  const Bound& b = m_stkBound.Top();
  Matrix44f inverse = m_stkWorld.Top();
  inverse.inverse();
  const Vector3f p = Transformed(b.inner.left, b.inner.top, b.depth[0], inverse);
  const Vector3f q = Transformed(b.inner.right(), b.inner.bottom(), b.depth[1], inverse);
  d->left = p.x;
  d->top = p.y;
  d->right = q.x;
  d->bottom = q.y;
  d->opacity = b.opacity;
  d->hard = b.hard;
  d->leftFade = d->topFade = d->rightFade = d->bottomFade = 0;
  if (!b.hard) {
    const Vector3f o1 = Transformed(b.outer.left, b.outer.top, b.depth[2], inverse);
    const Vector3f o2 = Transformed(b.outer.right(), b.outer.bottom(), b.depth[3], inverse);
    // A fade is the distance from the outer edge to the inner one. Under an identity world, an
    // inner left of 10 and an outer left of 4 give a leftFade of 6.
    d->leftFade = d->left - o1.x;
    d->topFade = d->top - o1.y;
    d->rightFade = o2.x - d->right;
    d->bottomFade = o2.y - d->bottom;
  }
  // Lines take the bound as it comes out of the transform, while rectangles ask for ordered edges.
  // In a mirrored world the edges arrive reversed: with an x scale of -1, 10 to 30 becomes -10 to
  // -30 and is swapped to -30 to -10.
  if (!ordered) return;
  if (d->left > d->right) std::swap(d->left, d->right);
  if (d->top > d->bottom) std::swap(d->top, d->bottom);
  if (d->leftFade > d->rightFade) std::swap(d->leftFade, d->rightFade);
  if (d->topFade > d->bottomFade) std::swap(d->topFade, d->bottomFade);
}

// A filter fixed on the texture wins. Otherwise point sampling is chosen only when the texture
// lands texel for pixel on the screen plane: a 64 by 64 texture drawn from 0 to 64 gets it, drawn
// from 0 to 65 it does not. The choice is kept in m_bPointFilter, which _DrawRect reads straight
// afterwards.
void CRender::SelectFilter(float x1, float y1, float x2, float y2) {
  CTexture* texture = m_pTextures[0];
  if (!texture || !m_pRender) return;
  bool point;
  switch (texture->GetFilter()) {
    case TEX_FILTER_LINEAR:
      point = false;
      break;
    case TEX_FILTER_POINT:
      point = true;
      break;
    default: {
      unsigned int tw = 0, th = 0;
      texture->GetSize(tw, th);
      // A texture without a size cannot be compared; the backend's filter and m_bPointFilter stay
      // as the last draw left them.
      if (tw == 0 || th == 0) return;
      // Under rotation the difference between two transformed corners is no longer the drawn width
      // and height, so the size test below would mean nothing.
      if (m_stkRotated.Top()) {
        point = false;
        break;
      }
      const Matrix44f& m = m_stkWorld.Top();
      const Vector3f& s = m_stkWorldScale.Top();
      float width = x2 - x1, height = y2 - y1, z1 = 0, z2 = 0;
      // With rotation ruled out, unit scale and no z offset, the world can only shift the
      // rectangle. Its size is unchanged and the two transforms are skipped.
      if (!(s.x == 1 && s.y == 1 && m.m[14] == 0)) {
        const Vector3f p = Transformed(x1, y1, 0, m), q = Transformed(x2, y2, 0, m);
        width = q.x - p.x;
        height = q.y - p.y;
        z1 = p.z;
        z2 = q.z;
      }
      // The sizes are signed, so a mirrored rectangle does not match: a width of -64 against a 64
      // texel texture differs by 128 and gets linear filtering.
      point = std::fabs(width - static_cast<float>(tw)) < kPixelEpsilon &&
              std::fabs(height - static_cast<float>(th)) < kPixelEpsilon && std::fabs(z1) < kPixelEpsilon &&
              std::fabs(z2) < kPixelEpsilon;
    }
  }
  if (point) {
    m_pRender->SetTexturePointFilter(0);
  } else {
    m_pRender->SetTextureLinearFilter(0);
  }
  m_bPointFilter = point;
}

// Meshes have no drawn size to compare, so an automatic filter counts as linear here.
// m_bPointFilter is left alone.
void CRender::SelectMeshFilter() {
  CTexture* texture = m_pTextures[0];
  if (!texture || !m_pRender) return;
  if (texture->GetFilter() == TEX_FILTER_POINT) {
    m_pRender->SetTexturePointFilter(0);
  } else {
    m_pRender->SetTextureLinearFilter(0);
  }
}

// ---- immediate drawing ----

void CRender::_DrawLine(float x1, float y1, float x2, float y2, unsigned long colour) {
  // The coordinates are local, so the backend's world matrix has to match the stack before they
  // are sent. _DrawString works the other way, with an identity matrix and corners already
  // transformed.
  CheckMatrix();
  if (m_stkBound.Empty()) {
    DrawLineForce(x1, y1, x2, y2, colour, 0);
    return;
  }
  DRAWBOUND d;
  LocalBound(&d, false);
  DrawLineBound(x1, y1, x2, y2, colour, &d, 0);
}

void CRender::_DrawLine3D(float x1, float y1, float z1, float x2, float y2, float z2, unsigned long colour) {
  CheckMatrix();
  if (m_stkBound.Empty()) {
    DrawLine3DForce(x1, y1, z1, x2, y2, z2, colour);
    return;
  }
  DRAWBOUND d;
  LocalBound(&d, false);
  DrawLine3DBound(x1, y1, z1, x2, y2, z2, colour, &d);
}

void CRender::_DrawLineEx(float x1, float y1, float x2, float y2, float width, unsigned long colour) {
  // The width stays for every later line.
  if (m_pRender) m_pRender->SetLineWidth(width);
  _DrawLine(x1, y1, x2, y2, colour);
}

void CRender::_DrawRect(float x1, float y1, float x2, float y2, unsigned long colour, float z) {
  // A slot-0 texture that failed to bind suppresses textured rectangles.
  if (!m_bSlot0Ready) return;
  CheckMatrix();
  // A rectangle with its own z is off the screen plane, so a texel for pixel match is ruled out
  // without measuring it.
  if (std::fabs(z) >= kPixelEpsilon) {
    if (m_pRender) m_pRender->SetTextureLinearFilter(0);
    m_bPointFilter = false;
  } else {
    SelectFilter(x1, y1, x2, y2);
  }
  CTexture* first = m_pTextures[0];
  if (dynamic_cast<CAutoCellTexture*>(first)) {
    // Later slots draw cell by cell only when they hold cells themselves.
    for (int slot = 0; slot < 8 && m_pTextures[slot]; ++slot) {
      // Each slot draws the whole rectangle once more, over the slot before it. The loop ends at
      // the first empty slot, so textures after a gap are not drawn.
      const bool cells = dynamic_cast<CAutoCellTexture*>(m_pTextures[slot]) != nullptr;
      _DrawRectImpl(x1, y1, x2, y2, colour, z, slot, cells ? kRectCells : kRectPlain);
    }
    return;
  }
  // Point filtering rules the nine-patch out. At the texture's own size a single piece already
  // shows the margins unstretched, and a texture fixed to TEX_FILTER_POINT is drawn whole at other
  // sizes too.
  const bool ninePatch = first && first->GetMargin() && !m_bPointFilter;
  _DrawRectImpl(x1, y1, x2, y2, colour, z, 0, ninePatch ? kRectNinePatch : kRectPlain);
}

// A null bound means that no bound is open and the piece is drawn unclipped. The coordinates s1,
// t1 belong to the corner x1, y1, and s2, t2 to the corner x2, y2.
void CRender::DrawPiece(float x1, float y1, float x2, float y2, unsigned long colour, float z, float s1, float t1,
                        float s2, float t2, const DRAWBOUND* bound) {
  if (bound) {
    DrawRectBound(x1, y1, x2, y2, colour, bound, z, s1, t1, s2, t2);
  } else {
    DrawRectForce(x1, y1, x2, y2, colour, z, s1, t1, s2, t2);
  }
}

// The bound is worked out once and shared by all the pieces. The mode must fit the slot:
// kRectCells casts its texture without a check, and kRectNinePatch reads through GetMargin(),
// which _DrawRect has found to be non-null.
void CRender::_DrawRectImpl(float x1, float y1, float x2, float y2, unsigned long colour, float z, int slot,
                            RectMode mode) {
  DRAWBOUND local;
  const DRAWBOUND* bound = nullptr;
  if (!m_stkBound.Empty()) {
    LocalBound(&local, true);
    bound = &local;
  }
  CTexture* texture = m_pTextures[slot];
  if (mode == kRectCells) {
    auto* cells = static_cast<CAutoCellTexture*>(texture);
    // Under the texture's lock: a Create on another thread swaps the grid
    // and lets the old cells go, so the walk sees the old grid or the new.
    cells->WithGrid([&](const std::vector<CCelledDynamicTexture*>& list, const std::vector<unsigned int>& rows,
                        const std::vector<unsigned int>& columns) {
      unsigned int tw = 0, th = 0;
      cells->GetSize(tw, th);
      // Both sizes are divisors below.
      if (tw == 0 || th == 0) return;
      const float width = x2 - x1, height = y2 - y1;
      // The texture keeps each column's width and each row's height; the
      // edges are their running sums.
      size_t k = 0;
      float top = y1;
      unsigned int rowEdge = 0;
      for (unsigned int rowHeight : rows) {
        rowEdge += rowHeight;
        const float bottom = y1 + height * static_cast<float>(rowEdge) / static_cast<float>(th);
        float left = x1;
        unsigned int columnEdge = 0;
        for (unsigned int columnWidth : columns) {
          columnEdge += columnWidth;
          // Computing each edge from the running sum, not by adding up scaled widths, keeps
          // rounding errors from piling up and lets neighbours share an exact edge. Columns of
          // 256, 256 and 88 texels drawn 300 wide from 0 end at 128, 256 and 300.
          const float right = x1 + width * static_cast<float>(columnEdge) / static_cast<float>(tw);
          // Cells are listed row by row. If the list is shorter than the grid, the places left
          // over stay undrawn, but k and the edges still advance.
          if (k < list.size()) {
            _SetTexture(slot, list[k]);
            DrawPiece(left, top, right, bottom, colour, z, 0, 0, 1, 1, bound);
          }
          ++k;
          left = right;
        }
        top = bottom;
      }
      // The slot has been holding single cells; the whole texture goes back so that later draws
      // find it there.
      _SetTexture(slot, texture);
    });
    return;
  }
  // An empty slot also ends here, because the margins below are read from the texture.
  if (mode == kRectPlain || !texture) {
    DrawPiece(x1, y1, x2, y2, colour, z, 0, 0, 1, 1, bound);
    return;
  }

  // The first four values are the margin sizes; the last four are the texture coordinates of the
  // inner edges, all measured from the left and top, so the right-hand pieces run from qr to 1.
  const float* m = texture->GetMargin();
  const float ml = m[0], mt = m[1], mr = m[2], mb = m[3];
  const float ql = m[4], qt = m[5], qr = m[6], qb = m[7];
  const Vector3f& s = m_stkWorldScale.Top();
  float sx = s.x, sy = s.y;
  const TexMarginMode marginMode = texture->GetMarginMode();
  // Without this branch a margin is divided by the full world scale and keeps its pixel size: 10
  // at scale 2 is 5 local units, shown as 10 pixels. Here the pixel unit is taken out, so scale 2
  // with a pixel unit of 2 and a texture scale of 1 leaves 10 local units, shown as 20 pixels.
  if ((m_bMarginScale && marginMode == TEX_MARGIN_AUTO) || marginMode == TEX_MARGIN_SCALE) {
    float tsx = 1, tsy = 1;
    texture->GetScale(tsx, tsy);
    const Vector3f& unit = m_stkPixelUnit.Current();
    sx = s.x / unit.x * tsx;
    sy = s.y / unit.y * tsy;
  }
  if (bound) {
    sx = std::fabs(sx);
    sy = std::fabs(sy);
  }
  // A side takes part only with a margin and a scale it can be divided by.
  const bool horizontal = std::isfinite(1.0f / sx) && sx != 0;
  const bool vertical = std::isfinite(1.0f / sy) && sy != 0;
  const bool L = horizontal && ml > 0, T = vertical && mt > 0, R = horizontal && mr > 0, B = vertical && mb > 0;
  // A side that takes no part collapses onto the outer edge. From 0 to 100 with margins of 10 and
  // a scale of 1, xl is 10 and xr is 90.
  const float xl = L ? x1 + ml / sx : x1, yt = T ? y1 + mt / sy : y1;
  const float xr = R ? x2 - mr / sx : x2, yb = B ? y2 - mb / sy : y2;
  const bool autoFilter = texture->GetFilter() == TEX_FILTER_AUTO && m_pRender;
  if (autoFilter) m_pRender->SetTextureLinearFilter(0);
  // Corners keep their size, the sides below stretch along one axis and the centre along both. The
  // pieces meet at shared edges.
  if (L && T) DrawPiece(x1, y1, xl, yt, colour, z, 0, 0, ql, qt, bound);
  if (L && B) DrawPiece(x1, yb, xl, y2, colour, z, 0, qb, ql, 1, bound);
  if (R && T) DrawPiece(xr, y1, x2, yt, colour, z, qr, 0, 1, qt, bound);
  if (R && B) DrawPiece(xr, yb, x2, y2, colour, z, qr, qb, 1, 1, bound);
  if (autoFilter) m_pRender->SetTextureLinearFilter(0);
  if (L) DrawPiece(x1, yt, xl, yb, colour, z, 0, qt, ql, qb, bound);
  if (T) DrawPiece(xl, y1, xr, yt, colour, z, ql, 0, qr, qt, bound);
  if (R) DrawPiece(xr, yt, x2, yb, colour, z, qr, qt, 1, qb, bound);
  if (B) DrawPiece(xl, yb, xr, y2, colour, z, ql, qb, qr, 1, bound);
  // A hollow texture is only a frame: its centre is left out and what was drawn before shows
  // through.
  if (!texture->IsHollow()) DrawPiece(xl, yt, xr, yb, colour, z, ql, qt, qr, qb, bound);
}

// Text is placed in world space: the corners are transformed here, snapped to whole pixels and
// sent under an identity matrix, so that glyph texels line up with screen pixels.
void CRender::_DrawString(float x1, float y1, float x2, float y2, unsigned long colour) {
  if (!m_pRender) return;
  Matrix44f identity;
  m_pRender->SetWorldTransform(&identity);
  // The backend now holds the identity and not the stack's matrix, so the next draw in local
  // coordinates has to send its own again.
  m_bWorldChanged = true;
  m_bPointFilter = false;
  const Matrix44f& w = m_stkWorld.Top();
  const Vector3f p1 = Transformed(x1, y1, 0, w), p2 = Transformed(x2, y2, 0, w);
  const float X1 = Snap(p1.x), Y1 = Snap(p1.y), X2 = Snap(p2.x), Y2 = Snap(p2.y), Z = Snap(p1.z);
  float scaleX = 1, scaleY = 1;
  GetScaleFactor(&scaleX, &scaleY);
  // Z is already snapped, so a depth of 0.3 counts as 0 and keeps the sharp point filter.
  if (std::fabs(Z) >= kPixelEpsilon || scaleX != 1 || scaleY != 1) {
    m_pRender->SetTextureLinearFilter(0);
  } else {
    m_pRender->SetTexturePointFilter(0);
  }
  if (m_stkBound.Empty() || m_stkBound.Top().hard) {
    DrawRectForce(X1, Y1, X2, Y2, colour, Z, 0, 0, 1, 1);
    return;
  }
  // Only soft bounds get this far. They are already in world space like the snapped corners, so
  // LocalBound and its inverse matrix are not needed.
  const Bound& b = m_stkBound.Top();
  // Cuts toward zero where Snap goes down, so the two differ only for negative results: -2.3 gives
  // -1 here and -2 from Snap.
  auto whole = [](float v) { return std::trunc(v + 0.49f); };
  DRAWBOUND d;
  d.left = Snap(b.inner.left);
  d.top = Snap(b.inner.top);
  d.right = Snap(b.inner.right());
  d.bottom = Snap(b.inner.bottom());
  d.leftFade = d.left - whole(b.outer.left);
  d.topFade = d.top - whole(b.outer.top);
  d.rightFade = whole(b.outer.right()) - d.right;
  d.bottomFade = whole(b.outer.bottom()) - d.bottom;
  d.opacity = b.opacity;
  d.hard = b.hard;
  DrawRectBound(X1, Y1, X2, Y2, colour, &d, Z, 0, 0, 1, 1);
}

// Builds a fan around the rectangle's centre. Angles are in radians, zero at the top centre and
// growing clockwise, up to one full turn. From 0 to 1.0 it holds the centre, the top centre, the
// top right corner and a point on the right side: four vertices, two triangles.
void CRender::_DrawRectPie(float x1, float y1, float x2, float y2, float start, float end, unsigned long colour) {
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, hw = (x2 - x1) / 2, hh = (y2 - y1) / 2;
  std::vector<Rect2DGeometry> v;
  v.reserve(12);
  v.push_back(Rect2DGeometry{cx, cy, 0, colour, 0.5f, 0.5f});
  auto border = [&](float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    // Dividing by the larger component pushes the point from the unit circle out to the square
    // around it. At an eighth of a turn both become 1, which is the top right corner with texture
    // coordinates (1, 0). The larger component is at least about 0.7, so the division holds.
    const float m = std::max(std::fabs(s), std::fabs(c));
    s /= m;
    c /= m;
    v.push_back(Rect2DGeometry{cx + hw * s, cy - hh * c, 0, colour, 0.5f + 0.5f * s, 0.5f - 0.5f * c});
  };
  // Border points at every eighth of a turn from the top centre, clockwise.
  struct Fixed {
    float x, y, u, v;
  } const fixed[9] = {{cx, y1, 0.5f, 0}, {x2, y1, 1, 0},    {x2, cy, 1, 0.5f}, {x2, y2, 1, 1},   {cx, y2, 0.5f, 1},
                      {x1, y2, 0, 1},    {x1, cy, 0, 0.5f}, {x1, y1, 0, 0},    {cx, y1, 0.5f, 0}};
  border(start);
  for (int k = 0; k < 9; ++k) {
    const double t = kPi / 4 * k;
    // The start is excluded because border(start) has already added that point. A fixed point that
    // coincides with the end is added twice, which only makes an empty triangle.
    if (start < t && t <= end) v.push_back(Rect2DGeometry{fixed[k].x, fixed[k].y, 0, colour, fixed[k].u, fixed[k].v});
  }
  border(end);
  // The backend reads at least a rectangle's four vertices.
  while (v.size() < 4) v.push_back(v.back());
  CheckMatrix();
  if (!m_pRender) return;
  m_pRender->SetTextureLinearFilter(0);
  // The triangles share the centre vertex, so there are two fewer of them than vertices.
  m_pRender->DxDrawRectPrimitive(v.data(), static_cast<int>(v.size()) - 2);
}

// The vertices must follow the outline in order, as they are drawn as two triangles sharing the
// first one. The bound stack is not consulted.
void CRender::_DrawQuad(Rect2DGeometry vertices[4]) {
  CheckMatrix();
  if (!m_pRender) return;
  m_pRender->SetTextureLinearFilter(0);
  m_pRender->DxDrawRectPrimitive(vertices, 2);
}

// The filter comes from the texture in slot 0 of CRender, not from the mesh's own texture map.
void CRender::_DrawMesh(CMesh* mesh, unsigned long colour) {
  if (!mesh) return;
  CheckMatrix();
  SelectMeshFilter();
  mesh->Render(ARGB(colour));
}

// ---- handlers ----

template <int N>
bool CRender::ReadDrawing(float (&a)[N], unsigned long* colour) {
  // All operands are read before the colour is judged, so the stream stays in step when a fully
  // transparent drawing returns false and is dropped.
  for (float& v : a) v = GetFloat();
  *colour = EffectiveColour();
  return (*colour >> 24) != 0;
}

// True means the drawing has been stored and the handler must stop; false means it should draw
// now. The count must fit in args. The caller has worked out the depth key in either case, since
// it is an argument.
bool CRender::Defer(uint32_t op, const float* a, int count, unsigned long colour, float depth) {
  if (!m_bDepthSort) return false;
  RenderObject& o = PushRenderObject(op, colour, depth);
  std::copy(a, a + count, o.args);
  return true;
}

void CRender::__DrawLine() {
  float a[4];
  unsigned long c;
  // The order matters: ReadDrawing fills the array and colour that the second half uses, and a
  // transparent line is neither stored nor drawn.
  if (!ReadDrawing(a, &c) || Defer(RC_DrawLine, a, 4, c, DepthKey(a[0], a[1], 0))) return;
  _DrawLine(a[0], a[1], a[2], a[3], c);
}

void CRender::__DrawLine3D() {
  float a[6];
  unsigned long c;
  if (!ReadDrawing(a, &c) || Defer(RC_DrawLine3D, a, 6, c, DepthKey(a[0], a[1], 0))) return;
  _DrawLine3D(a[0], a[1], a[2], a[3], a[4], a[5], c);
}

// Has no deferred form: inside a depth-sorted section it is still drawn at once.
void CRender::__DrawLineEx() {
  float a[5];
  unsigned long c;
  if (ReadDrawing(a, &c)) _DrawLineEx(a[0], a[1], a[2], a[3], a[4], c);
}

void CRender::__DrawRect() {
  float a[4];
  unsigned long c;
  if (!ReadDrawing(a, &c)) return;
  // Both rectangle handlers store RC_DrawRect, whose replay reads a fifth value as z, so the plain
  // form has to supply the 0.
  const float stored[5] = {a[0], a[1], a[2], a[3], 0};
  if (Defer(RC_DrawRect, stored, 5, c, DepthKey(a[0], a[1], 0))) return;
  _DrawRect(a[0], a[1], a[2], a[3], c, 0);
}

void CRender::__DrawRectEx() {
  float a[5];
  unsigned long c;
  if (!ReadDrawing(a, &c) || m_stkBound.Nothing() || Defer(RC_DrawRect, a, 5, c, DepthKey(a[0], a[1], a[4]))) return;
  _DrawRect(a[0], a[1], a[2], a[3], c, a[4]);
}

void CRender::__DrawString() {
  float a[4];
  unsigned long c;
  if (!ReadDrawing(a, &c)) return;
  if (Defer(RC_DrawString, a, 4, c, DepthKey(a[0], a[1], 0))) {
    // Nothing has been pushed since Defer, so the last object is this string.
    RenderObject& o = m_stkRenderObjects.back().objects.back();
    auto* font = dynamic_cast<CFontTexture*>(m_pTextures[0]);
    if (font && font->UseClearType() && o.effect) o.flags |= RenderObject::kClearType;
    return;
  }
  _DrawString(a[0], a[1], a[2], a[3], c);
}

void CRender::__DrawMesh() {
  // The pointer is taken from the stream as an IHWResource and only then cast down, so it must
  // have been written as one; going straight to CMesh could give a wrong address. The type is not
  // checked.
  auto* mesh = static_cast<CMesh*>(static_cast<IHWResource*>(GetDWordPtr()));
  const unsigned long colour = EffectiveColour();
  if ((colour >> 24) == 0 || !mesh) return;
  if (m_bDepthSort) {
    // The whole mesh is sorted by the depth of its local origin. Its texture map is copied because
    // it may change before the replay.
    RenderObject& o = PushRenderObject(RC_DrawMesh, colour, DepthKey(0, 0, 0));
    o.mesh = mesh;
    if (const CMesh::TextureMap* textures = mesh->GetTextureMap()) o.meshTextures = *textures;
    return;
  }
  _DrawMesh(mesh, colour);
}

void CRender::__DrawRectPie() {
  float a[6];
  unsigned long c;
  if (!ReadDrawing(a, &c) || Defer(RC_DrawRectPie, a, 6, c, DepthKey(a[0], a[1], 0))) return;
  _DrawRectPie(a[0], a[1], a[2], a[3], a[4], a[5], c);
}


void CRender::__DrawQuad() {
  float a[8];
  unsigned long c;
  if (!ReadDrawing(a, &c)) return;
  // Spans the whole texture, going round from the top left corner in the order in which the four
  // points are given.
  static const float kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Rect2DGeometry v[4];
  for (int i = 0; i < 4; ++i) v[i] = Rect2DGeometry{a[2 * i], a[2 * i + 1], 0, c, kCorner[i][0], kCorner[i][1]};
  DrawOrDeferQuad(v, c, DepthKey(a[0], a[1], 0));
}

void CRender::__DrawQuadWithTexCoord() {
  float a[20];
  unsigned long c;
  if (!ReadDrawing(a, &c)) return;
  Rect2DGeometry v[4];
  for (int i = 0; i < 4; ++i) {
    const float* q = a + 5 * i;
    // The operands come as (x, y, z, s, t) for each vertex, unlike the (s, t, x, y, z) order of a
    // stored quad.
    v[i] = Rect2DGeometry{q[0], q[1], q[2], c, q[3], q[4]};
  }
  DrawOrDeferQuad(v, c, DepthKey(a[0], a[1], a[2]));
}

// Only positions and texture coordinates are stored for the vertices; the replay gives all four
// the object's single colour.
void CRender::DrawOrDeferQuad(Rect2DGeometry v[4], unsigned long colour, float depth) {
  if (!m_bDepthSort) {
    _DrawQuad(v);
    return;
  }
  // Stored as (s, t, x, y, z) a vertex.
  float* out = PushRenderObject(RC_DrawQuad, colour, depth).args;
  for (int i = 0; i < 4; ++i) {
    float* q = out + 5 * i;
    q[0] = v[i].u;
    q[1] = v[i].v;
    q[2] = v[i].x;
    q[3] = v[i].y;
    q[4] = v[i].z;
  }
}

void CRender::__DrawTexture() {
  auto* texture = static_cast<CTexture*>(static_cast<IHWResource*>(GetDWordPtr()));
  float a[8];
  // Read before the null test so that a missing texture does not put the stream out of step. The
  // colour and alpha stacks and the depth sort play no part in this operation.
  for (float& v : a) v = GetFloat();
  if (texture && m_pRender) m_pRender->DrawTexture(texture, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

void CRender::__DrawExtLayer() {
  // Draws nothing, but its four operands still have to be taken off the stream.
  for (int i = 0; i < 4; ++i) GetFloat();
}
