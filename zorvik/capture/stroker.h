// The presenter's freehand annotation: pen strokes kept in canvas
// coordinates (origin bottom-left) and painted incrementally onto a 'BGRA'
// pixel buffer. Every operation takes the stroker's recursive lock.
#ifndef ZORVIK_CAPTURE_STROKER_H_
#define ZORVIK_CAPTURE_STROKER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zorvik/capture/platform/stroke_canvas.h"
#include "zorvik/capture/wnd_msg.h"

struct CIContext;

namespace vxrtc {
class PlatformPixelBuffer;
}

struct StrokePoint {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint32_t colour;
};

class CStroker {
 public:
  enum PaintState { kUpToDate = 0, kNewPoints = 1, kRepaintAll = 2 };
  static constexpr unsigned kInitialCapacity = 1024;

  explicit CStroker(bool unused);
  ~CStroker();
  CStroker(const CStroker&) = delete;
  CStroker& operator=(const CStroker&) = delete;

  // target (retained, may be null) must be a 'BGRA' buffer of width x height
  // to be painted on. 0 means 1280 or 720. Strokes survive.
  void SetParam(NSWindow* window, vxrtc::PlatformPixelBuffer* target, int width, int height, bool unused);
  void SetDispSize(int width, int height);
  // colour 0x00BBGGRR for the points added from now on.
  void SetPen(unsigned int colour, unsigned int width);
  void SetDrawingPen(unsigned int colour, unsigned int width);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TranslateXY(int& x, int& y);
  void Undo();
  void Clear();
  void Repaint() {}
  // One paint pass: the points added since the last pass (every stroke with
  // redrawAll) blended onto the target. True when something was blended.
  bool AppendStrokeToPB(CIContext* context, bool redrawAll);
  void ExtendStroke();
  void ExtendPoint();

  std::recursive_mutex m_lock;
  NSWindow* m_pWindow = nullptr;
  int m_nCanvasWidth = 1280;
  int m_nCanvasHeight = 720;
  int m_nDispWidth = 1280;
  int m_nDispHeight = 720;
  unsigned int m_uPenColor = 255;
  unsigned int m_uPenWidth = 10;
  unsigned int m_uPaintColor = 0xFFFFFFFF;
  unsigned int m_uPaintWidth = 0xFFFFFFFF;
  std::vector<StrokePoint> m_points;
  std::vector<uint32_t> m_strokes;
  unsigned int m_nStrokeCount = 0;
  unsigned int m_nPointCount = 0;
  int m_nCurX = 0;
  int m_nCurY = 0;
  std::unique_ptr<zorvik::StrokeBitmap> m_pBitmap;
  vxrtc::PlatformPixelBuffer* m_pTarget = nullptr;
  std::unique_ptr<zorvik::StrokeTarget> m_pTargetImage;
  int m_nPaintState = kUpToDate;
  unsigned int m_nPaintedPoints = 0;
  unsigned int m_nPaintedStrokes = 0;

 private:
  void AddPoint(int x, int y, bool newStroke);
  void Scale(int& x, int& y) const;
};

void memcpy_fast(void* destination, const void* source, size_t length);

#endif  // ZORVIK_CAPTURE_STROKER_H_
