// The hand-drawing surface: an off-screen canvas that composes a background
// with saved strokes (vector paths with their pen) and the stroke in
// progress. Single-threaded: Python holds its lock through every call.
#ifndef MODULES_PYVXGDIDRAWHELPER_DRAW_HELPER_H_
#define MODULES_PYVXGDIDRAWHELPER_DRAW_HELPER_H_

#include <cstdint>
#include <vector>

#include "modules/PyVXGDIDrawHelper/platform/cg_draw.h"

typedef struct _object PyObject;
typedef unsigned char BYTE;
typedef wchar_t WCHAR;

// Results in the HRESULT style, as Python receives them (signed 32-bit).
constexpr int kDrawOk = 0;
constexpr int kDrawNoSurface = static_cast<int>(0x80004003u);
constexpr int kDrawFailed = static_cast<int>(0x80000008u);

struct HandDrawStyle {
  int32_t nWidth;
  BYTE btColor[4];  // alpha, red, green, blue
};

enum DrawType : int32_t { DrawTypePoint = 0, DrawTypeCurve = 1 };

struct PixelBlock {
  uint8_t* bytes = nullptr;  // malloc'ed
  int32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct BoundaryBlock {
  uint8_t* bytes = nullptr;
  int64_t size = 0;
};

class PyVXGDIDrawHelper {
 public:
  PyVXGDIDrawHelper() = default;
  ~PyVXGDIDrawHelper();
  PyVXGDIDrawHelper(const PyVXGDIDrawHelper&) = delete;
  PyVXGDIDrawHelper& operator=(const PyVXGDIDrawHelper&) = delete;

  int InitBuffer(int width, int height, bool withBoundary = false, bool unused = false);
  // |picture| is a tuple (bytes, int, int, str) as LoadImageFromFile gives it.
  int LoadBuffer(PyObject* picture, int width, int height, bool withBoundary = false, bool unused = false);
  // The same from raw bytes (at least width * height * 4 of them).
  int LoadPixels(const uint8_t* data, int64_t size, int width, int height, bool withBoundary);
  int ReleaseBuffer();
  int Uninitialize();
  PyObject* GetBuffer();
  PyObject* GetBoundaryBuffer();
  int SetRedEyeColorComponent(int value);
  int SaveGraphToImage(const wchar_t* path, const wchar_t* unused);
  int SetHandDrawStyle(int width, PyObject* colour, bool unused);
  void SetPen(int width, uint32_t packedColour);
  PyObject* GetCursor(float scale);
  int DrawPathToPaths(int x, int y, bool begin, bool end);
  int GetPathCount() const;
  int GetPathCountEx() const;
  int UndoPath();
  int ClearPath();
  int GenerateThumbnail(WCHAR* out, const wchar_t* background, const wchar_t* overlay, int width, int height,
                        int unused = 0);
  int PushPath(PyObject* list, int count, int width, PyObject* colour);
  void PushStroke(const std::vector<CGPoint>& points, int width, const BYTE colour[4]);
  int Refresh();
  void PopFrontPath();

  const PixelBlock& Pixels() const { return m_pixels; }

 private:
  void ReleaseSurface(bool withStrokes);
  int AllocateBuffer(bool clear);
  int AllocateBoundary();
  void ClearPathCache();
  void SaveCurrentPath();
  int ResetTargetBuffer();
  void ReplayPaths();
  bool CheckPointInCanvas(int x, int y, int penWidth) const;
  CGRect PointCircle(const CGPoint& point, int width) const;

  CGBitmapContext* m_context = nullptr;
  PixelBlock m_background;
  PixelBlock m_pixels;
  int32_t m_redEyeComponent = 63;
  BoundaryBlock m_boundary;
  uint32_t m_penColor = 0;  // byte 0 alpha, 1 red, 2 green, 3 blue
  int32_t m_penWidth = 0;
  std::vector<HandDrawStyle> m_styles;
  std::vector<DrawType> m_types;
  std::vector<CGMutablePathRef> m_paths;
  std::vector<CGPoint> m_points;
  bool m_stroking = false;
  bool m_touchesCanvas = false;
};

// Module functions.
PyObject* LoadImageFromFile(const wchar_t* path, int maxWidth, int maxHeight, bool asJpeg);
CGColorRef CGColorCreateARGB(int alpha, int red, int green, int blue);

#endif  // MODULES_PYVXGDIDRAWHELPER_DRAW_HELPER_H_
