#include "modules/PyVXGDIDrawHelper/draw_helper.h"

#include <cstdlib>
#include <cstring>

#include "modules/PyVXGDIDrawHelper/image_files.h"
#include "modules/common/debug_print.h"
#include "modules/gfxsupport/mac_util.h"

namespace {

void FreeBlock(PixelBlock* block) {
  std::free(block->bytes);
  *block = PixelBlock();
}

CGColorRef ColorOf(const BYTE argb[4]) { return CGColorCreateFromBytes(argb[0], argb[1], argb[2], argb[3]); }

void Unpack(uint32_t packed, BYTE out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(packed >> (8 * i));
}

// A context image of the pixels for the PNG writer.
CGImage* ImageOfPixels(const PixelBlock& pixels) {
  CGImage* image = nullptr;
  MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(pixels.bytes), pixels.width, pixels.height,
                                pixels.width * 4, 8, image);
  return image;
}

}  // namespace

PyVXGDIDrawHelper::~PyVXGDIDrawHelper() { ReleaseSurface(true); }

void PyVXGDIDrawHelper::ReleaseSurface(bool withStrokes) {
  if (withStrokes) ClearPathCache();
  delete m_context;
  m_context = nullptr;
  FreeBlock(&m_background);
  FreeBlock(&m_pixels);
  std::free(m_boundary.bytes);
  m_boundary = BoundaryBlock();
}

void PyVXGDIDrawHelper::ClearPathCache() {
  for (CGMutablePathRef path : m_paths) CGPathRelease(path);
  m_paths.clear();
  m_types.clear();
  m_styles.clear();
  m_points.clear();
}

int PyVXGDIDrawHelper::ReleaseBuffer() {
  ReleaseSurface(false);
  return kDrawOk;
}

int PyVXGDIDrawHelper::Uninitialize() {
  ReleaseSurface(true);
  return kDrawOk;
}

namespace {

// Sizes are checked in 64 bits: a 32-bit product could leave a small buffer
// under a full-size context.
bool PixelSize(int width, int height, int32_t* size) {
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
  int64_t bytes = int64_t{width} * height * 4;
  if (bytes > INT32_MAX) return false;
  *size = static_cast<int32_t>(bytes);
  return true;
}

// A block of width x height pixels; false when the allocation fails.
bool AllocateBlock(PixelBlock* block, int32_t size, int width, int height) {
  block->bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!block->bytes) return false;
  block->size = size;
  block->width = width;
  block->height = height;
  return true;
}

}  // namespace

int PyVXGDIDrawHelper::InitBuffer(int width, int height, bool withBoundary, bool) {
  ReleaseSurface(true);
  int32_t size;
  if (!PixelSize(width, height, &size)) {
    dprintf("[PyVXGDIDrawHelper] InitBuffer refuses %d x %d", width, height);
    return kDrawFailed;
  }
  if (!AllocateBlock(&m_pixels, size, width, height)) return kDrawFailed;
  if (withBoundary && AllocateBoundary() != kDrawOk) return kDrawFailed;
  return AllocateBuffer(true);
}

int PyVXGDIDrawHelper::LoadPixels(const uint8_t* data, int64_t size, int width, int height, bool withBoundary) {
  ReleaseSurface(true);
  int32_t needed;
  if (!data || !PixelSize(width, height, &needed) || size < needed) {
    dprintf("[PyVXGDIDrawHelper] LoadBuffer refuses %lld bytes as %d x %d", static_cast<long long>(size), width,
            height);
    return kDrawFailed;
  }
  if (!AllocateBlock(&m_pixels, needed, width, height)) return kDrawFailed;
  if (AllocateBlock(&m_background, needed, width, height)) {
    std::memcpy(m_background.bytes, data, static_cast<size_t>(needed));
    std::memcpy(m_pixels.bytes, m_background.bytes, static_cast<size_t>(needed));
  } else {
    std::memset(m_pixels.bytes, 0, static_cast<size_t>(needed));
  }
  if (withBoundary && AllocateBoundary() != kDrawOk) return kDrawFailed;
  return AllocateBuffer(false);
}

int PyVXGDIDrawHelper::AllocateBoundary() {
  int64_t size = int64_t{m_pixels.height} * (m_pixels.width + 12) * 4;
  m_boundary.bytes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (!m_boundary.bytes) return kDrawFailed;
  m_boundary.size = size;
  return kDrawOk;
}

int PyVXGDIDrawHelper::AllocateBuffer(bool clear) {
  if (!m_pixels.bytes) return kDrawNoSurface;
  if (clear) std::memset(m_pixels.bytes, 0, static_cast<size_t>(m_pixels.size));
  m_context = CGBitmapContext::Create(m_pixels.bytes, m_pixels.width, m_pixels.height);
  return m_context ? kDrawOk : kDrawFailed;
}

int PyVXGDIDrawHelper::ResetTargetBuffer() {
  if (!m_pixels.bytes) return kDrawNoSurface;
  if (m_context) m_context->Flush();
  if (m_background.bytes) {
    std::memcpy(m_pixels.bytes, m_background.bytes, static_cast<size_t>(m_pixels.size));
  } else {
    std::memset(m_pixels.bytes, 0, static_cast<size_t>(m_pixels.size));
  }
  if (m_context) m_context->MarkDirty();
  return kDrawOk;
}

void PyVXGDIDrawHelper::ReplayPaths() {
  m_context->SetShouldAntialias(true);
  for (size_t i = 0; i < m_paths.size(); ++i) {
    CGColorRef color = ColorOf(m_styles[i].btColor);
    if (m_types[i] == DrawTypeCurve) {
      m_context->StrokePath(*m_paths[i], color, m_styles[i].nWidth);
    } else {
      m_context->FillPath(*m_paths[i], color);
    }
    CGColorRelease(color);
  }
}

int PyVXGDIDrawHelper::SetRedEyeColorComponent(int value) {
  m_redEyeComponent = value;
  return kDrawOk;
}

void PyVXGDIDrawHelper::SetPen(int width, uint32_t packedColour) {
  m_penWidth = width;
  m_penColor = packedColour;
}

CGRect PyVXGDIDrawHelper::PointCircle(const CGPoint& point, int width) const {
  int half = width / 2;
  return CGRect{point.x - half, point.y - half, static_cast<double>(width), static_cast<double>(width)};
}

bool PyVXGDIDrawHelper::CheckPointInCanvas(int x, int y, int penWidth) const {
  // Single precision throughout, as the touch test has always been.
  float fx = static_cast<float>(x), fy = static_cast<float>(y);
  float w = static_cast<float>(m_pixels.width), h = static_cast<float>(m_pixels.height);
  float dx = fx < 0 ? -fx : (fx <= w ? 0.0f : fx - w);
  float dy = fy < 0 ? -fy : (fy <= h ? 0.0f : fy - h);
  float pen = static_cast<float>(penWidth);
  return pen * pen * 0.25f > dx * dx + dy * dy;
}

int PyVXGDIDrawHelper::DrawPathToPaths(int x, int y, bool begin, bool end) {
  if (!m_stroking && !begin) return kDrawOk;
  if (begin) {
    m_points.clear();
    m_stroking = true;
  } else if (m_points.empty()) {
    return kDrawFailed;
  }
  if (!m_pixels.bytes || !m_context) return kDrawNoSurface;
  m_context->SetShouldAntialias(true);
  ResetTargetBuffer();
  ReplayPaths();

  CGPoint point{static_cast<double>(x), static_cast<double>(y)};
  if (m_points.empty() || m_points.back().x != point.x || m_points.back().y != point.y) {
    m_points.push_back(point);
    if (!m_touchesCanvas && CheckPointInCanvas(x, y, m_penWidth)) m_touchesCanvas = true;
  }

  BYTE argb[4];
  Unpack(m_penColor, argb);
  CGColorRef color = ColorOf(argb);
  if (m_points.size() == 1) {
    m_context->FillEllipseInRect(PointCircle(m_points[0], m_penWidth), color);
  } else {
    m_context->StrokeLines(m_points.data(), m_points.size(), color, m_penWidth);
  }
  CGColorRelease(color);

  if (end) {
    m_stroking = false;
    if (m_touchesCanvas) {
      m_touchesCanvas = false;
      SaveCurrentPath();
    }
  }
  return kDrawOk;
}

void PyVXGDIDrawHelper::SaveCurrentPath() {
  BYTE argb[4];
  Unpack(m_penColor, argb);
  PushStroke(m_points, m_penWidth, argb);
  m_points.clear();
}

void PyVXGDIDrawHelper::PushStroke(const std::vector<CGPoint>& points, int width, const BYTE colour[4]) {
  CGMutablePathRef path = CGPathCreateMutable();
  DrawType type = DrawTypeCurve;
  if (points.size() == 1) {
    path->AddEllipseInRect(PointCircle(points[0], width));
    type = DrawTypePoint;
  } else {
    path->AddLines(points.data(), points.size());
  }
  HandDrawStyle style{width, {colour[0], colour[1], colour[2], colour[3]}};
  m_paths.push_back(path);
  m_styles.push_back(style);
  m_types.push_back(type);
}

int PyVXGDIDrawHelper::GetPathCount() const {
  return static_cast<int>(m_paths.size()) + (m_touchesCanvas ? 1 : 0);
}

int PyVXGDIDrawHelper::GetPathCountEx() const { return static_cast<int>(m_paths.size()); }

int PyVXGDIDrawHelper::UndoPath() {
  if (!m_context) return kDrawNoSurface;
  if (m_paths.empty()) return kDrawOk;
  CGPathRelease(m_paths.back());
  ResetTargetBuffer();
  if (m_paths.size() == 1) {
    m_paths.clear();
    m_styles.clear();
    m_types.clear();
    return kDrawOk;
  }
  m_paths.pop_back();
  m_styles.pop_back();
  m_types.pop_back();
  ReplayPaths();
  return kDrawOk;
}

void PyVXGDIDrawHelper::PopFrontPath() {
  if (m_paths.empty() || m_styles.empty()) return;
  CGPathRelease(m_paths.front());
  m_paths.erase(m_paths.begin());
  m_types.erase(m_types.begin());
  m_styles.erase(m_styles.begin());
}

int PyVXGDIDrawHelper::ClearPath() {
  ClearPathCache();
  if (m_pixels.bytes) ResetTargetBuffer();
  return kDrawOk;
}

int PyVXGDIDrawHelper::Refresh() {
  if (!m_context) return kDrawNoSurface;
  ResetTargetBuffer();
  ReplayPaths();
  return kDrawOk;
}

int PyVXGDIDrawHelper::SaveGraphToImage(const wchar_t* path, const wchar_t*) {
  if (!path) return kDrawFailed;
  // Nothing to write without a surface: an image of no context is no PNG.
  if (!m_context) return kDrawNoSurface;
  MacUtil::Utf8 file(path);
  m_context->Flush();
  CGImage* image = ImageOfPixels(m_pixels);
  if (!image) return kDrawFailed;
  bool written = MacUtil::SavePNGReporting(*image, file, "PyVXGDIDrawHelper");
  image->Release();
  return written ? kDrawOk : kDrawFailed;
}

int PyVXGDIDrawHelper::GenerateThumbnail(WCHAR* out, const wchar_t* background, const wchar_t* overlay, int width,
                                         int height, int) {
  if (!out || !background || !overlay) return kDrawNoSurface;
  return ComposeThumbnail(MacUtil::Utf8(out), MacUtil::Utf8(background), MacUtil::Utf8(overlay), width, height)
             ? kDrawOk
             : kDrawFailed;
}

CGColorRef CGColorCreateARGB(int alpha, int red, int green, int blue) {
  return CGColorCreateFromBytes(alpha, red, green, blue);
}
