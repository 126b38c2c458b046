// Replay of the video operations: DrawVideo and DrawVideoEx fit the picture
// into a rectangle, clip it in whole pixels and hand the rectangles to the
// video's frame sink; DrawVideoWithOrientation draws the movie texture as a
// textured rectangle turned by quarter turns.
#include <algorithm>
#include <cmath>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/texture_movie.h"

namespace {

// Minus half pi, multiplied by the orientation: 1, 2 and 3 turn by -90, -180 and -270 degrees.
constexpr float kQuarterTurn = -1.5707964f;

}  // namespace

// Shrinks the rectangle about its centre until height / width is about r. A 400x400 box with r =
// 0.5625 is too tall: (400 - 225) / 2 = 87.5 is cut to 87, leaving 400x226. Cutting to whole units
// makes both margins equal integers. A zero width or ratio leaves the rectangle alone, which also
// keeps the divisions defined.
void CRender::FitToRatio(float r, float& x1, float& y1, float& x2, float& y2) {
  const float w = x2 - x1;
  const float h = y2 - y1;
  if (w == 0 || r == 0) return;
  if (r < h / w) {
    const float e = std::trunc((h - w * r) / 2);
    y1 += e;
    y2 -= e;
  } else {
    const float e = std::trunc((w - h / r) / 2);
    x1 += e;
    x2 -= e;
  }
}

// Consumes both words before judging the texture, so the stream stays in step even when the result
// is null. A movie without an allocator counts as no movie.
CMovieTexture* CRender::ReadVideo() {
  auto* texture = static_cast<CTexture*>(static_cast<IHWResource*>(GetDWordPtr()));
  // The frame word the movie's interpolator rewrites; not read here.
  GetDWord();
  auto* movie = dynamic_cast<CMovieTexture*>(texture);
  return movie && movie->GetAllocator() ? movie : nullptr;
}

bool CRender::ReadVideoDrawing(CMovieTexture** movie, float* a, int count) {
  *movie = ReadVideo();
  // Read even when there is no movie, since the next operation starts behind these values.
  for (int i = 0; i < count; ++i) a[i] = GetFloat();
  // The picture takes neither colour nor alpha; a transparent one only
  // suppresses it.
  return *movie && m_stkAlpha.Current() != 0 && ARGB(m_stkColor.Current()).alpha != 0;
}

// True means the drawing was queued for the depth-sorted pass and the caller must not draw it now;
// false means sorting is off.
bool CRender::DeferVideo(uint32_t op, CMovieTexture* movie, const float* a, int count, float depth) {
  if (!m_bDepthSort) return false;
  RenderObject& o = PushRenderObject(op, EffectiveColour(), depth);
  std::copy(a, a + count, o.args);
  o.textures[0] = movie;
  return true;
}

void CRender::__DrawVideo() {
  CMovieTexture* movie;
  float a[4];
  // The order of the conditions matters: ReadVideoDrawing fills movie and a, which the deferral
  // and its depth key then use.
  if (!ReadVideoDrawing(&movie, a, 4) || DeferVideo(RC_DrawVideo, movie, a, 4, DepthKey(a[0], a[1], 0))) return;
  _DrawVideo(movie, a[0], a[1], a[2], a[3]);
}

void CRender::__DrawVideoEx() {
  CMovieTexture* movie;
  float a[5];
  if (!ReadVideoDrawing(&movie, a, 5)) return;
  // Sorted by the signed view-space depth.
  Vector3f p(a[0], a[1], 0);
  p *= m_stkWorld.Top();
  p *= m_stkView.Top();
  if (DeferVideo(RC_DrawVideoEx, movie, a, 5, p.z)) return;
  // The ratio is the last value in the stream but comes before the corners in this call.
  _DrawVideoEx(movie, a[4], a[0], a[1], a[2], a[3]);
}

void CRender::_DrawVideo(CMovieTexture* movie, float x1, float y1, float x2, float y2) {
  vesk::IAllocator* sink = movie ? movie->GetAllocator() : nullptr;
  if (!sink) return;
  _DrawVideoEx(movie, sink->GetRatioEx(), x1, y1, x2, y2);
}

void CRender::_DrawVideoEx(CMovieTexture* movie, float r, float x1, float y1, float x2, float y2) {
  vesk::IAllocator* sink = movie ? movie->GetAllocator() : nullptr;
  if (!sink) return;
  movie->UpdateVideoSize();
  Vector3f p1(x1, y1, 0), p2(x2, y2, 0);
  // Only two opposite corners are transformed, so the picture stays an upright rectangle whatever
  // the world matrix holds.
  p1 *= m_stkWorld.Top();
  p2 *= m_stkWorld.Top();
  x1 = p1.x;
  y1 = p1.y;
  x2 = p2.x;
  y2 = p2.y;
  // Fitted after the transform, so the whole-number margins are in transformed units.
  FitToRatio(r, x1, y1, x2, y2);

  const VESKVIEWPORT& vp = m_stkViewport.back();
  const float x0 = static_cast<float>(vp.left), y0 = static_cast<float>(vp.top);
  const float w0 = static_cast<float>(vp.width), h0 = static_cast<float>(vp.height);
  int left = static_cast<int>(x0), top = static_cast<int>(y0);
  int right = static_cast<int>(x0 + w0), bottom = static_cast<int>(y0 + h0);
  // A drawing deferred from outside any bound replays under an identity
  // bound of no extent: the viewport clips it.
  const bool noBound =
      m_stkBound.IsStackEmpty() || (m_stkBound.Top().identity && m_stkBound.Top().inner.width <= 0 &&
                                    m_stkBound.Top().inner.height <= 0);
  if (!noBound) {
    const vesk::Rect<float>& b = m_stkBound.Top().inner;
    // Bound edges are held inside the viewport, then rounded by adding 0.49 and truncating: 10.6
    // becomes 11, while 10.5 becomes 10.
    left = static_cast<int>(std::max(x0, std::min(b.left + 0.49f, x0 + w0)));
    top = static_cast<int>(std::max(y0, std::min(b.top + 0.49f, y0 + h0)));
    right = static_cast<int>(std::max(x0, std::min(b.left + b.width + 0.49f, x0 + w0)));
    bottom = static_cast<int>(std::max(y0, std::min(b.top + b.height + 0.49f, y0 + h0)));
  }
  if (x1 > right || left > x2 || y1 > bottom || top > y2) return;

  const int tw = sink->GetTextureWidth();
  const int th = sink->GetTextureHeight();
  vesk::RECT source = {0, 0, tw, th};
  vesk::RECT target = {static_cast<int32_t>(x1 + 0.49f), static_cast<int32_t>(y1 + 0.49f),
                       static_cast<int32_t>(x2 + 0.49f), static_cast<int32_t>(y2 + 0.49f)};
  const float w = x2 - x1, h = y2 - y1;
  // A cut on the target is carried over to the source in proportion. With tw = 1920, x1 = -100, x2
  // = 860 and left = 0, the source starts at 1920 * 100 / 960 = 200 and the target at 0.
  if (static_cast<int>(x1) < left && w != 0) {
    source.left = static_cast<int32_t>(tw * (left - x1) / w + 0.49f);
    target.left = left;
  }
  if (static_cast<int>(y1) < top && h != 0) {
    source.top = static_cast<int32_t>(th * (top - y1) / h + 0.49f);
    target.top = top;
  }
  // Also measured from x1 over the uncut width w, so the scale does not depend on the left cut.
  if (right < static_cast<int>(x2) && w != 0) {
    source.right = static_cast<int32_t>(tw * (right - x1) / w + 0.49f);
    target.right = right;
  }
  if (bottom < static_cast<int>(y2) && h != 0) {
    source.bottom = static_cast<int32_t>(th * (bottom - y1) / h + 0.49f);
    target.bottom = bottom;
  }
  // Flushed first, so that work the backend has queued goes ahead of the picture the sink draws
  // itself.
  if (m_pRender) m_pRender->Flush();
  sink->DrawVideo(&source, &target);
}

void CRender::__DrawVideoWithOrientation() {
  CMovieTexture* movie = ReadVideo();
  const uint32_t orientation = static_cast<uint32_t>(GetInt());
  // Separate initialisers run from left to right and so follow the stream; as arguments of one
  // call their order would be unspecified.
  float x1 = GetFloat(), y1 = GetFloat(), x2 = GetFloat(), y2 = GetFloat();
  if (!movie) return;
  const unsigned long colour = EffectiveColour();
  if (ARGB(colour).alpha == 0) return;
  CheckMatrix();
  if (!_SetTexture(0, movie)) return;
  const float r = movie->GetAllocator()->GetRatioEx();
  // Pushed only after the last early return, so each push meets its pop.
  __PushMatrix();
  float width, height;
  switch (orientation) {
    case 1:
      // A quarter turn swaps the sides, so the box is fitted to the inverse ratio. With r =
      // 0.5625, a 90x400 box becomes 90x160, and the rectangle drawn before turning is 160 wide
      // and 90 high.
      FitToRatio(r != 0 ? 1 / r : 0, x1, y1, x2, y2);
      _Translate(x1, y2, 0);
      width = y2 - y1;
      height = x2 - x1;
      break;
    case 2:
      FitToRatio(r, x1, y1, x2, y2);
      _Translate(x2, y2, 0);
      width = x2 - x1;
      height = y2 - y1;
      break;
    case 3:
      FitToRatio(r != 0 ? 1 / r : 0, x1, y1, x2, y2);
      _Translate(x2, y1, 0);
      width = y2 - y1;
      height = x2 - x1;
      break;
    // Takes 0 and any value above 3; a negative number has become a large unsigned one and is
    // drawn unturned as well.
    default:
      FitToRatio(r, x1, y1, x2, y2);
      _Translate(x1, y1, 0);
      width = x2 - x1;
      height = y2 - y1;
      break;
  }
  if (orientation >= 1 && orientation <= 3)
    _Rotate(kQuarterTurn * static_cast<float>(orientation), Vector3f(0, 0, 1), true);
  const float stored[5] = {0, 0, width, height, 0};
  // The position lives in the pushed matrix, so the rectangle starts at 0, 0 and must be drawn or
  // deferred before the pop.
  if (!Defer(RC_DrawRect, stored, 5, colour, DepthKey(0, 0, 0))) _DrawRect(0, 0, width, height, colour, 0);
  __PopMatrix();
}
