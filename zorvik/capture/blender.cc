#include "zorvik/capture/blender.h"

#include <cstring>
#include <cwchar>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/wcam.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/image_context.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/picture_geometry.h"
#include "zorvik/foundation/pictures.h"
#include "zorvik/platform/kernel_window.h"

namespace zorvik {

namespace {

uint64_t PackPos(int x, int y) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}

void UnpackPos(uint64_t packed, int* x, int* y) {
  *x = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
  *y = static_cast<int32_t>(static_cast<uint32_t>(packed));
}

bool SameRect(const tagRECT& a, const tagRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

vxrtc::PlatformPixelBuffer* NewPlane(unsigned width, unsigned height) {
  vxrtc::PlatformPixelBuffer* plane =
      vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, static_cast<int>(width), static_cast<int>(height));
  ClearCVPixelBuffer(plane);
  return plane;
}

}  // namespace

CBlender::CBlender(IWndMsg* outer, IWmWndlet* outerSecond, unsigned int width, unsigned int height,
                   IPacingClock* clock)
    : m_pOuterWnd(outer),
      m_pOuterWndlet(outerSecond),
      m_pClock(clock ? clock : KernelClock()),
      m_nWidth(width),
      m_nHeight(height),
      m_cursorPos(PackPos(-1, -1)),
      m_lastCursorPos(PackPos(-1, -1)) {
  m_rcMain = {0, 0, static_cast<int64_t>(width), static_cast<int64_t>(height)};
  InitBlender();
}

void CBlender::InitBlender() {
  m_pOutPlane = NewPlane(m_nWidth, m_nHeight);
  m_pWorkPlane = NewPlane(m_nWidth, m_nHeight);
  m_pBGImagePlane = NewPlane(m_nWidth, m_nHeight);
  for (PlaneColour& colour : m_colours) colour = CreateCIColorARGB(255, 255, 255, 255);
  m_stroker.SetParam(nullptr, m_pWorkPlane, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), false);
  m_pDCRender = CreateDCRender(static_cast<IWndMsg*>(this), static_cast<IWmWndlet*>(this));
  dprintf("[CBlender] InitBlender done\n");
}

CBlender::~CBlender() {
  if (m_pDCRender) m_pDCRender->ReleaseDCRender();
  m_pDCRender = nullptr;
  // The strokes keep a reference on the work plane until they go.
  m_stroker.SetParam(nullptr, nullptr, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight), false);
  for (vxrtc::PlatformPixelBuffer* plane : {m_pOutPlane, m_pWorkPlane, m_pBGImagePlane}) {
    if (plane) plane->Release();
  }
  delete[] m_pBGImagePath;
}

int64_t CBlender::NowMs() { return m_pClock->Now() / 10000; }

PlaneColour CBlender::CreateCIColorARGB(int alpha, int red, int green, int blue) {
  return PlaneColour{alpha / 255.0, red / 255.0, green / 255.0, blue / 255.0};
}

PlaneColour CBlender::ColourOf(uint32_t value) {
  return CreateCIColorARGB(255, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

PlaneColour CBlender::Colour(int index) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  return m_colours[index & 3];
}

void CBlender::GetWcamDrawPos(int index, int64_t* x, int64_t* y) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  *x = m_drawX[index & 1];
  *y = m_drawY[index & 1];
}

void CBlender::GetCursorPos(int* x, int* y) const { UnpackPos(m_cursorPos.load(), x, y); }

bool CBlender::BlendMainToPB(vxrtc::PlatformPixelBuffer* main, SLayoutParameters* layout, bool force,
                             vxrtc::PlatformPixelBuffer** out) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  ComposePlanes(main, layout, force);
  m_uDirty.store((m_pIWcam || m_pIWcam2) ? static_cast<unsigned>(kDirtyWebcams) : 0u);
  if (out) *out = m_pOutPlane ? m_pOutPlane->Retain() : nullptr;
  return true;
}

void CBlender::SetLayout(SLayoutParameters* layout) {
  // The applied record stays all zero: only an all-zero layout is ignored.
  if (!layout || memcmp(layout, &m_appliedLayout, sizeof(SLayoutParameters)) == 0) return;
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  m_rcMain = layout->rcMain;
  m_rcSub1 = layout->rcSub1;
  m_rcSub2 = layout->rcSub2;
  IWcam* const wcams[2] = {m_pIWcam, m_pIWcam2};
  const tagRECT* const regions[2] = {&m_rcSub1, &m_rcSub2};
  for (int i = 0; i < 2; ++i) {
    if (!wcams[i]) continue;
    int w = 0, h = 0;
    wcams[i]->GetWcamInfo(w, h);
    int x = 0, y = 0, fw = 0, fh = 0;
    const tagRECT& r = *regions[i];
    GetVideoRegion(w, h, static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top), x, y, fw, fh);
    m_drawX[i] = r.left + x;
    m_drawY[i] = r.top + y;
    wcams[i]->SetOutputMode((fw >= 2 && fh >= 2) ? WCAM_OUTPUT_DC : WCAM_OUTPUT_NO, fw, fh);
  }
  const uint32_t values[4] = {layout->clrBackground, layout->clrMain, layout->clrSub1, layout->clrSub2};
  for (int i = 0; i < 4; ++i) {
    if (values[i] == m_colourValues[i]) continue;
    m_colourValues[i] = values[i];
    m_colours[i] = ColourOf(values[i]);
  }
  m_uDirty.store(kDirtyAll);
}

bool CBlender::SetWcamOutput(int index) {
  if (index > 1 || index < 0) return false;
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  IWcam* wcam = index == 0 ? m_pIWcam : m_pIWcam2;
  if (!wcam) return true;
  int w = 0, h = 0;
  wcam->GetWcamInfo(w, h);
  // A source without a frame size has no ratio to fit.
  if (w <= 0 || h <= 0) return false;
  const tagRECT& r = index == 0 ? m_rcSub1 : m_rcSub2;
  const int64_t regionW = r.right - r.left;
  const int64_t regionH = r.bottom - r.top;
  const double ratio = static_cast<double>(h) / w;
  int64_t outW = 0, outH = 0, offX = 0, offY = 0;
  if (regionW > 0 && ratio > static_cast<double>(regionH) / regionW) {
    outH = regionH;
    outW = static_cast<int64_t>(regionH / ratio) & ~int64_t{1};
    offX = (regionW - outW) / 2;
  } else {
    outW = regionW;
    outH = static_cast<int64_t>(ratio * regionW) & ~int64_t{1};
    offY = (regionH - outH) / 2;
  }
  m_drawX[index] = r.left + offX;
  m_drawY[index] = r.top + offY;
  wcam->SetOutputMode(WCAM_OUTPUT_DC, static_cast<int>(outW), static_cast<int>(outH));
  return true;
}

void CBlender::SetWcam(IWcam* wcam) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  dprintf("[CBlender::SetWcam] Wcam(%p->%p)\n", static_cast<void*>(m_pIWcam), static_cast<void*>(wcam));
  if (wcam == m_pIWcam) return;
  m_pIWcam = wcam;
  if (!SetWcamOutput(0)) {
    dprintf("[CBlender::SetWcam] Error - pIWcam:%p, SetWcamOutput(0) failed\n", static_cast<void*>(wcam));
  }
}

void CBlender::SetWcam2(IWcam* first, IWcam* second, bool forceUpdate) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  dprintf("[CBlender::SetWcam2] Wcam(%p->%p, %p->%p), ForceUpdate(%d)\n", static_cast<void*>(m_pIWcam),
          static_cast<void*>(first), static_cast<void*>(m_pIWcam2), static_cast<void*>(second), forceUpdate ? 1 : 0);
  if (forceUpdate || first != m_pIWcam) {
    m_pIWcam = first;
    if (!SetWcamOutput(0)) {
      dprintf("[CBlender::SetWcam2] Error - pIWcam:%p, SetWcamOutput(0) failed\n", static_cast<void*>(first));
    }
  }
  if (forceUpdate || second != m_pIWcam2) {
    m_pIWcam2 = second;
    if (!SetWcamOutput(1)) {
      dprintf("[CBlender::SetWcam2] Error - pIWcam:%p, SetWcamOutput(1) failed\n", static_cast<void*>(second));
    }
  }
}

void CBlender::SetBGImage(wchar_t* path) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  const bool same = path == m_pBGImagePath || (path && m_pBGImagePath && wcscmp(path, m_pBGImagePath) == 0);
  if (same) return;
  delete[] m_pBGImagePath;
  m_pBGImagePath = nullptr;
  if (!path) {
    dprintf("[CBlender] BG image removed\n");
    return;
  }
  const size_t length = wcslen(path);
  m_pBGImagePath = new wchar_t[length + 1];
  wmemcpy(m_pBGImagePath, path, length + 1);
  unsigned w = 0, h = 0;
  LockCIContextCS();
  const bool loaded = LoadPictureToPB(m_pBGImagePath, m_pBGImagePlane, nullptr, m_nWidth, m_nHeight, &w, &h, true);
  UnlockCIContextCS();
  if (loaded) {
    dprintf(L"[CBlender] BG image set to %ls\n", m_pBGImagePath);
    return;
  }
  dprintf(L"[CBlender] warning - cannot laod BG image %ls\n", m_pBGImagePath);
  delete[] m_pBGImagePath;
  m_pBGImagePath = nullptr;
}

void CBlender::SetMainContentRect(tagRECT* rect) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  m_rcMainContent = rect ? *rect : tagRECT{};
  dprintf("[CBlender::SetMainContentRect] prcMainContent:%p, set main content rect (%d,%d; %dx%d)\n",
          static_cast<void*>(rect), static_cast<int>(m_rcMainContent.left), static_cast<int>(m_rcMainContent.top),
          static_cast<int>(m_rcMainContent.right - m_rcMainContent.left),
          static_cast<int>(m_rcMainContent.bottom - m_rcMainContent.top));
}

void CBlender::HideCursor() {
  m_cursorPos.store(PackPos(-1, -1));
  if (m_pDCRender) m_pDCRender->SetCursorPos(-1, -1);
  m_bCursorHidden.store(true);
}

CursorInfo* CBlender::GetDrawCursor() {
  if (!m_bAnnotating.load()) return g_CursorNormalDT;
  CursorInfo* colour = m_pColorCursor.load();
  return colour ? colour : g_CursorLaserDT;
}

void CBlender::ComposePlanes(vxrtc::PlatformPixelBuffer* main, SLayoutParameters* layout, bool force) {
  std::lock_guard<std::recursive_mutex> hold(m_stateLock);
  // The strokes paint under the shared context's lock: their lock comes
  // first, always.
  std::lock_guard<std::recursive_mutex> strokes(m_stroker.m_lock);
  const int64_t now = NowMs();
  bool full = false;
  if (!m_bCursorHidden.load() && now - m_llLastCursorMove >= kCursorIdleMs) {
    HideCursor();
    SetLayout(layout);
    m_uDirty.fetch_or(kDirtyBackground | kDirtyMain | kDirtyAnnotation);
    full = true;
  } else {
    SetLayout(layout);
    if (force) {
      m_uDirty.fetch_or(kDirtyBackground | kDirtyMain | kDirtyAnnotation);
      full = true;
    } else {
      const int state = m_stroker.m_nPaintState;
      if (state == CStroker::kRepaintAll) {
        m_uDirty.fetch_or(kDirtyBackground | kDirtyMain | kDirtyAnnotation);
      } else if (state == CStroker::kNewPoints) {
        m_uDirty.fetch_or(kDirtyAnnotation);
      }
    }
  }

  if (m_rcMain.left == m_rcMain.right && m_rcMain.top == m_rcMain.bottom) m_uDirty.fetch_and(~kDirtyMain);
  if (m_pIWcam || m_pIWcam2) {
    if (SameRect(m_rcMain, m_rcSub1) || SameRect(m_rcMain, m_rcSub2)) m_uDirty.fetch_and(~kDirtyMain);
  } else {
    m_uDirty.fetch_and(~kDirtyWebcams);
  }

  int cursorX = -1, cursorY = -1;
  UnpackPos(m_cursorPos.load(), &cursorX, &cursorY);
  CursorInfo* cursor = nullptr;
  if (cursorX != -1) {
    if (m_cursorPos.load() != m_lastCursorPos.load()) m_llLastCursorMove = now;
    cursor = GetDrawCursor();
    if (cursor) m_uDirty.fetch_or(kDirtyCursor);
    m_bCursorHidden.store(false);
  }

  LockCIContextCS();
  const unsigned dirty = m_uDirty.load();
  const bool copyOut = full || (dirty & (kDirtyAnnotation | kDirtyCursor));
  vxrtc::PlatformPixelBuffer* target = copyOut ? m_pWorkPlane : m_pOutPlane;
  const int W = static_cast<int>(m_nWidth);
  const int H = static_cast<int>(m_nHeight);
  {
    PlaneCanvas canvas(target);
    if (dirty & kDirtyBackground) {
      if (m_pBGImagePath) {
        canvas.DrawPicture(m_pBGImagePlane, 0, 0, W, H, true);
      } else {
        canvas.Fill(m_colours[0], 0, 0, W, H);
      }
      for (int i = 0; i < 2; ++i) {
        const tagRECT& r = i == 0 ? m_rcSub1 : m_rcSub2;
        canvas.Fill(m_colours[2 + i], static_cast<int>(r.left), static_cast<int>(r.top),
                    static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
      }
    }
    if ((dirty & kDirtyMain) && main) {
      int x = 0, y = 0, w = 0, h = 0;
      GetVideoRegion(main->width(), main->height(), static_cast<int>(m_rcMain.right - m_rcMain.left),
                     static_cast<int>(m_rcMain.bottom - m_rcMain.top), x, y, w, h);
      // The fitted rectangle's offset counts from the region's bottom edge.
      canvas.DrawPicture(main, static_cast<int>(m_rcMain.left) + x, static_cast<int>(m_rcMain.bottom) - y - h, w, h,
                         false);
    }
  }
  if (dirty & kDirtyAnnotation) m_stroker.AppendStrokeToPB(&m_cpuContext, (dirty & kDirtyBackground) != 0);
  if (dirty & kDirtyWebcams) {
    bool drew = false;
    IWcam* const wcams[2] = {m_pIWcam, m_pIWcam2};
    for (int i = 0; i < 2; ++i) {
      const tagRECT& r = i == 0 ? m_rcSub1 : m_rcSub2;
      if (!wcams[i] || r.right - r.left == 0 || !wcams[i]->IsCamVisible()) continue;
      drew |= wcams[i]->DrawWcam(target, static_cast<int>(m_drawX[i]), static_cast<int>(m_drawY[i]));
    }
    if (!drew) m_uDirty.fetch_and(~kDirtyWebcams);
  }
  if (m_uDirty.load() && m_pDCRender) m_pDCRender->DrawPB(target, W, H);
  if (copyOut) PlaneCanvas(m_pOutPlane).CopyFrom(m_pWorkPlane);
  if ((m_uDirty.load() & kDirtyCursor) && cursor) DrawCursor(cursor, cursorX, cursorY);
  UnlockCIContextCS();
}

void CBlender::DrawCursor(CursorInfo* cursor, int x, int y) {
  // (x, y) counts from the bottom-left; the cursor's hot spot from its
  // top-left corner.
  PlaneCanvas(m_pOutPlane).DrawAtop(cursor->sourceImage, x - cursor->x, static_cast<int>(m_nHeight) - y - cursor->y);
  m_lastCursorPos.store(PackPos(x, y));
}

void CBlender::EnableDualHead(bool on) {
  if (m_pDCRender) m_pDCRender->EnableDualHead(on);
  m_uDirty.store(kDirtyAll);
}

NSWindow* CBlender::GetWindowHandle() { return m_pDCRender ? m_pDCRender->GetWindowHandle() : nullptr; }

NSWindow* CBlender::GetW2Handle() { return m_pDCRender ? m_pDCRender->GetW2Handle() : nullptr; }

void CBlender::StartAnnotation() {
  m_bAnnotating.store(true);
  if (m_pDCRender) m_pDCRender->SetAnnotation(true);
}

void CBlender::StopAnnotation() {
  m_bAnnotating.store(false);
  m_bPenDown.store(false);
  if (!m_pDCRender) return;
  m_pDCRender->SetAnnotation(false);
  m_pDCRender->SetCursor(nullptr, nullptr);
}

void CBlender::ClearAnnotation() {
  m_stroker.Clear();
  m_uDirty.store(kDirtyAll);
}

void CBlender::Undo() {
  m_stroker.Undo();
  m_uDirty.store(kDirtyAll);
}

void CBlender::SetPen(unsigned int colour, unsigned int width) { m_stroker.SetPen(colour, width); }

bool CBlender::HasAnnotation() {
  std::lock_guard<std::recursive_mutex> strokes(m_stroker.m_lock);
  return m_stroker.m_nStrokeCount > 0;
}

void CBlender::SetCursor(CursorInfo* colourCursor, CursorInfo* second) {
  m_pColorCursor.store(colourCursor);
  if (m_pDCRender) m_pDCRender->SetCursor(colourCursor, second);
}

void CBlender::UpdateFocusWindow(NSWindow* window) { Focus(window); }

void CBlender::Focus(NSWindow* window) {
  if (window == m_pFocusWnd) return;
  m_pFocusWnd = window;
  int w = 0, h = 0;
  if (window) GetKernelWindowSize(window, &w, &h);
  m_stroker.SetDispSize(w, h);
}

void CBlender::SetCursorPosition(int x, int y) {
  m_cursorPos.store(PackPos(x, y));
  if (m_pDCRender) m_pDCRender->SetCursorPos(x, y);
}

void CBlender::OnWmSize(unsigned int type, int width, int height) {
  m_pFocusWnd = nullptr;
  m_uDirty.store(kDirtyAll);
  if (m_pOuterWnd) m_pOuterWnd->OnWmSize(type, width, height);
}

void CBlender::OnWm2Size(unsigned int type, int width, int height) {
  m_pFocusWnd = nullptr;
  m_uDirty.store(kDirtyAll);
  if (m_pOuterWndlet) m_pOuterWndlet->OnWm2Size(type, width, height);
}

void CBlender::OnWmMouseMove(int x, int y) {
  Focus(GetWindowHandle());
  if (m_bAnnotating.load() && m_bPenDown.load()) m_stroker.LineTo(x, y);
  m_stroker.TranslateXY(x, y);
  if (!(m_bCursorHidden.load() && PackPos(x, y) == m_lastCursorPos.load())) SetCursorPosition(x, y);
  if (m_pOuterWnd) m_pOuterWnd->OnWmMouseMove(x, y);
}

void CBlender::OnWm2MouseMove(int x, int y) {
  Focus(GetW2Handle());
  if (m_pDCRender) m_pDCRender->SetCursorPos(-1, -1);
  if (m_bAnnotating.load() && m_bPenDown.load()) m_stroker.LineTo(x, y);
  m_stroker.TranslateXY(x, y);
  m_cursorPos.store(PackPos(x, y));
  if (m_pOuterWndlet) m_pOuterWndlet->OnWm2MouseMove(x, y);
}

void CBlender::OnWmLButtonDown(NSWindow* window, int x, int y) {
  if (m_bAnnotating.load()) {
    Focus(GetWindowHandle());
    m_bPenDown.store(true);
    m_stroker.MoveTo(x, y);
  }
  if (m_pOuterWnd) m_pOuterWnd->OnWmLButtonDown(window, x, y);
}

void CBlender::OnWm2LButtonDown(NSWindow* window, int x, int y) {
  if (m_bAnnotating.load()) {
    Focus(GetW2Handle());
    m_bPenDown.store(true);
    m_stroker.MoveTo(x, y);
  }
  if (m_pOuterWndlet) m_pOuterWndlet->OnWm2LButtonDown(window, x, y);
}

void CBlender::OnWmLButtonUp(NSWindow* window, int x, int y) {
  if (m_bAnnotating.load()) m_bPenDown.store(false);
  if (m_pOuterWnd) m_pOuterWnd->OnWmLButtonUp(window, x, y);
}

void CBlender::OnWm2LButtonUp(NSWindow* window, int x, int y) {
  if (m_bAnnotating.load()) m_bPenDown.store(false);
  if (m_pOuterWndlet) m_pOuterWndlet->OnWm2LButtonUp(window, x, y);
}

void CBlender::OnWmKeyDown(unsigned int key, long flags) {
  if (m_pOuterWnd) m_pOuterWnd->OnWmKeyDown(key, flags);
}

void CBlender::OnWmMouseWheel(unsigned int delta) {
  if (m_pOuterWnd) m_pOuterWnd->OnWmMouseWheel(delta);
}

void CBlender::OnWm2KeyDown(unsigned int key, long flags) {
  if (m_pOuterWndlet) m_pOuterWndlet->OnWm2KeyDown(key, flags);
}

void CBlender::OnWm2Close(NSWindow* window) {
  if (m_pOuterWndlet) m_pOuterWndlet->OnWm2Close(window);
}

}  // namespace zorvik
