#include "zorvik/capture/stroker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/foundation/image_context.h"
#include "zorvik/foundation/kernel_log.h"

using zorvik::dprintf;

namespace {

int16_t ClampToInt16(int value) { return static_cast<int16_t>(std::max(-32768, std::min(32767, value))); }

// Truncated toward zero; far beyond the int range gives its ends.
int TruncateFloat(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483520.0f) return 2147483520;
  if (value <= -2147483520.0f) return -2147483520;
  return static_cast<int>(value);
}

}  // namespace

void memcpy_fast(void* destination, const void* source, size_t length) {
  if (length) std::memcpy(destination, source, length);
}

CStroker::CStroker(bool /*unused*/) : m_points(kInitialCapacity), m_strokes(kInitialCapacity) {}

CStroker::~CStroker() {
  m_pTargetImage.reset();
  if (m_pTarget) m_pTarget->Release();
}

void CStroker::SetParam(NSWindow* window, vxrtc::PlatformPixelBuffer* target, int width, int height,
                        bool /*unused*/) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_pBitmap.reset();
  m_pTargetImage.reset();
  if (m_pTarget) m_pTarget->Release();
  m_pTarget = nullptr;
  m_pWindow = window;
  m_nCanvasWidth = width ? width : 1280;
  m_nCanvasHeight = height ? height : 720;
  if (target) {
    m_pTarget = target->Retain();
    m_pTargetImage = zorvik::StrokeTarget::Wrap(target);
    if (!m_pTargetImage) dprintf("[CStroker] Error! target is not a 32-bit BGRA buffer\n");
  }
  m_pBitmap = zorvik::StrokeBitmap::Create(m_nCanvasWidth, m_nCanvasHeight);
  if (!m_pBitmap) dprintf("[CStroker] Error! cannot create bitmap %dx%d\n", m_nCanvasWidth, m_nCanvasHeight);
  m_uPaintColor = 0xFFFFFFFF;
  m_uPaintWidth = 0xFFFFFFFF;
}

void CStroker::SetDispSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  dprintf("[CStroker: SetDispSize to %dx%d\n", width, height);
  m_nDispWidth = width ? width : 1280;
  m_nDispHeight = height ? height : 720;
}

void CStroker::SetPen(unsigned int colour, unsigned int width) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_uPenColor = colour;
  m_uPenWidth = width;
}

void CStroker::SetDrawingPen(unsigned int colour, unsigned int width) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_uPaintColor = colour;
  m_uPaintWidth = width;
  if (m_pBitmap) m_pBitmap->SetPen(colour, width);
}

void CStroker::Scale(int& x, int& y) const {
  x = TruncateFloat(static_cast<float>(m_nCanvasWidth) * static_cast<float>(x) / static_cast<float>(m_nDispWidth));
  y = TruncateFloat(static_cast<float>(m_nCanvasHeight) * static_cast<float>(y) /
                    static_cast<float>(m_nDispHeight));
}

void CStroker::TranslateXY(int& x, int& y) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  Scale(x, y);
}

void CStroker::ExtendStroke() {
  if (m_nStrokeCount + 1 < m_strokes.size()) return;
  m_strokes.resize(m_strokes.size() * 2);
  dprintf("[CStroker] Stroke count extend to %d\n", static_cast<int>(m_strokes.size()));
}

void CStroker::ExtendPoint() {
  if (m_nPointCount + 1 < m_points.size()) return;
  m_points.resize(m_points.size() * 2);
  dprintf("[CStroker] point count extend to %d\n", static_cast<int>(m_points.size()));
}

void CStroker::AddPoint(int x, int y, bool newStroke) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_nPaintState != kRepaintAll) m_nPaintState = kNewPoints;
  if (newStroke) ExtendStroke();
  ExtendPoint();
  if (newStroke) m_strokes[m_nStrokeCount++] = m_nPointCount;
  Scale(x, y);
  m_points[m_nPointCount++] = {ClampToInt16(x), ClampToInt16(y), static_cast<uint16_t>(m_uPenWidth & 0xFFFF),
                               m_uPenColor};
}

void CStroker::MoveTo(int x, int y) { AddPoint(x, y, true); }

void CStroker::LineTo(int x, int y) { AddPoint(x, y, false); }

void CStroker::Undo() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_pBitmap) return;
  m_nPaintState = kRepaintAll;
  m_nPaintedPoints = 0;
  m_nPaintedStrokes = 0;
  if (m_nStrokeCount > 0) {
    m_nPointCount = m_strokes[m_nStrokeCount - 1];
    --m_nStrokeCount;
  } else {
    m_nPointCount = 0;
  }
}

void CStroker::Clear() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_nPaintState = kRepaintAll;
  m_nPaintedPoints = 0;
  m_nPaintedStrokes = 0;
  m_nStrokeCount = 0;
  m_nPointCount = 0;
}

bool CStroker::AppendStrokeToPB(CIContext* context, bool redrawAll) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_pBitmap || !m_pTarget || !context || !m_pTargetImage) return false;

  unsigned startStroke = 0;
  unsigned startPoint = 0;
  if (!redrawAll) {
    if (m_nPaintState != kNewPoints || m_nPointCount <= m_nPaintedPoints) return false;
    startStroke = m_nPaintedStrokes > 0 ? m_nPaintedStrokes - 1 : 0;
    startPoint = m_nPaintedPoints;
  }
  m_nPaintState = kUpToDate;
  m_nPaintedPoints = m_nPointCount;
  m_nPaintedStrokes = m_nStrokeCount;

  m_pBitmap->Clear();
  bool painted = false;
  int left = 0, right = 0, bottom = 0, top = 0;
  int margin = 0;
  for (unsigned s = startStroke; s < m_nStrokeCount; ++s) {
    const unsigned first = m_strokes[s];
    const unsigned end = s + 1 < m_nStrokeCount ? m_strokes[s + 1] : m_nPointCount;
    if (end <= startPoint || first >= end) continue;
    // A stroke begun in an earlier pass goes on from its last painted point.
    const unsigned from = first < startPoint ? startPoint - 1 : first;
    const unsigned firstNew = first < startPoint ? startPoint : first;
    const StrokePoint& pen = m_points[firstNew];
    SetDrawingPen(pen.colour, pen.width);
    m_pBitmap->MoveTo(m_points[from].x, m_points[from].y);
    for (unsigned p = from; p < end; ++p) {
      const StrokePoint& point = m_points[p];
      m_pBitmap->LineTo(point.x, point.y);
      if (!painted) {
        left = right = point.x;
        bottom = top = point.y;
        painted = true;
      }
      left = std::min(left, static_cast<int>(point.x));
      right = std::max(right, static_cast<int>(point.x));
      bottom = std::min(bottom, static_cast<int>(point.y));
      top = std::max(top, static_cast<int>(point.y));
    }
    m_pBitmap->Stroke();
    margin = std::max(margin, static_cast<int>(pen.width) / 2 + 1);
    m_nCurX = m_points[end - 1].x;
    m_nCurY = m_points[end - 1].y;
  }
  if (!painted) return false;
  left -= margin;
  right += margin;
  bottom -= margin;
  top += margin;
  if (left > m_nCanvasWidth || right < 0 || bottom > m_nCanvasHeight || top < 0) return false;
  const int x0 = std::max(left, 0);
  const int x1 = std::min({right, m_nCanvasWidth, m_pTarget->width()});
  const int y0 = std::max(bottom, 0);
  const int y1 = std::min({top, m_nCanvasHeight, m_pTarget->height()});
  if (x1 <= x0 || y1 <= y0) return false;

  LockCIContextCS();
  m_pTargetImage->BlendBox(*m_pBitmap, x0, y0, x1 - x0, y1 - y0);
  UnlockCIContextCS();
  return true;
}
