#include "zorvik/capture/wcam.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <libyuv.h>

#include "zorvik/capture/aven.h"
#include "zorvik/capture/wnd_proc.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/picture_geometry.h"
#include "zorvik/foundation/threader.h"

namespace zorvik {
namespace {

constexpr size_t kNameChars = 1024;

bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  return *a == *b;
}

bool QualifiesAsDefault(const wchar_t* name) {
  const bool maker = wcsstr(name, L"Velmora") != nullptr;
  const bool allowed = wcsstr(name, L"Velmora Glimmer") || wcsstr(name, L"Velmora Lustro");
  return (!maker || allowed) && !wcsstr(name, L"Quorvale") && !wcsstr(name, L"Tessaloom");
}

wchar_t* CopyWide(const wchar_t* text) {
  const size_t n = wcslen(text);
  wchar_t* copy = static_cast<wchar_t*>(malloc((n + 1) * sizeof(wchar_t)));
  if (copy) wmemcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

std::atomic<int64_t> CWcam::m_nInstanceTotal{0};
std::atomic<int64_t> CWcam::m_nInstanceCount{0};

CWcam::CWcam(void* ctx, WcamNotifyCallback notify, wchar_t* camName, unsigned int srcWidth, unsigned int srcHeight,
             unsigned int outWidth, unsigned int outHeight, bool* result) {
  m_nInstanceId = ++m_nInstanceTotal;
  const int64_t now = ++m_nInstanceCount;
  dprintf("[CWcam::CWcam] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  m_pNotify = notify;
  m_pNotifyCtx = ctx;
  m_nPreferW = static_cast<int>(srcWidth);
  m_nPreferH = static_cast<int>(srcHeight);
  m_nOutW = static_cast<int>(outWidth);
  m_nOutH = static_cast<int>(outHeight);
  bool ok = false;
  do {
    if (camName) {
      m_pWcamName = static_cast<wchar_t*>(calloc(kNameChars, sizeof(wchar_t)));
      if (!m_pWcamName) {
        dprintf("[CWcam::CWcam] Error! m_pWcamName is NULL\n");
        break;
      }
      wcsncpy(m_pWcamName, camName, kNameChars - 1);
    } else {
      dprintf("[CWcam::CWcam] pWCamNames is NULL, NULL webcam mode\n");
    }
    SetBGColor(0xFFFFFF);
    const bool wide = (srcWidth == 1920 && srcHeight == 1080) || (srcWidth == 1280 && srcHeight == 720) ||
                      (srcWidth == 720 && srcHeight == 480) || (srcWidth == 640 && srcHeight == 360) ||
                      (srcWidth == 320 && srcHeight == 180);
    bool created = false;
    m_pWcamSource = new CWcamSource(&created, wide);
    if (!created) {
      m_pWcamSource->Release();
      m_pWcamSource = nullptr;
      dprintf("[CWcam::CWcam] Error! CWcamSource creation failed\n");
      break;
    }
    m_pWcamSource->SetCallback(&CWcam::OnWCamVideoRecvCallback, this);
    m_pWcamSource->SetDeviceEventObserver(this);
    char className[] = "ClsWCam";
    m_hWCamWnd = CreateWnd(this, className, srcWidth, srcHeight, 0, 0, nullptr, nullptr);
    if (!m_hWCamWnd) {
      dprintf("[CWcam] Error! Cannot create WCam window\n");
      break;
    }
    m_pWcamSource->SetWebcamWindow(m_hWCamWnd);
    if (m_pWcamName) {
      if (!InitSource(m_pWcamName)) {
        dprintf("[CWcam::CWcam] Error!!! Init source fail, fail\n");
        break;
      }
      dprintf("[CWcam::CWcam] Init source ok () (m_nWebcamW:%d, m_nWebcamH:%d, m_nOutW:%d, m_nOutH:%d)\n", m_nWebcamW,
              m_nWebcamH, m_nOutW, m_nOutH);
    } else {
      m_nWebcamW = m_nPreferW;
      m_nWebcamH = m_nPreferH;
      dprintf("[CWcam::CWcam] Null input camera name\n");
    }
    ok = true;
  } while (false);
  if (!ok) dprintf("[CWcam::CWcam] Error!! Create fail, notify Wcam_Notify_CaptureBroken event\n");
  if (result) *result = ok;
  dprintf("[CWcam::CWcam] (ID:%d) << (Total:%d, Now:%d) (bResult = %d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()), ok);
}

CWcam::~CWcam() = default;

void CWcam::ReleaseWcam() {
  dprintf("\n");
  dprintf("[CWcam::~CWcam] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  // Closing the device waits for a delivery in flight.
  ReleaseSource();
  if (m_hWCamWnd) {
    m_bWindowClosed.store(false);
    NSWindow* window = m_hWCamWnd;
    m_hWCamWnd = nullptr;
    // Returns once OnWmClose has run on the window thread.
    CloseWnd(window);
  }
  {
    KAutoLock l(m_lock);
    if (m_pLatestFrame) m_pLatestFrame->Release();
    m_pLatestFrame = nullptr;
    free(m_pWcamName);
    m_pWcamName = nullptr;
    free(m_pMutePath);
    m_pMutePath = nullptr;
    m_pNotify = nullptr;
    m_pNotifyCtx = nullptr;
  }
  const int64_t now = --m_nInstanceCount;
  dprintf("[CWcam::~CWcam] (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  dprintf("\n");
  delete this;
}

void CWcam::ReleaseSource() {
  CWcamSource* device = nullptr;
  {
    KAutoLock l(m_lock);
    device = m_pWcamSource;
    m_pWcamSource = nullptr;
  }
  if (device) device->Release();
}

void CWcam::SetCallback(WcamNotifyCallback notify, void* ctx) {
  KAutoLock l(m_lock);
  m_pNotify = notify;
  m_pNotifyCtx = ctx;
}

void CWcam::SetDataCallback(WcamDataCallback data, void* ctx) {
  KAutoLock l(m_lock);
  m_pData = data;
  m_pDataCtx = ctx;
}

void CWcam::FitLocked() {
  GetVideoRegion(m_nWebcamW, m_nWebcamH, m_nOutW, m_nOutH, m_nRegionX, m_nRegionY, m_nRegionW, m_nRegionH);
}

void CWcam::GetOutputSize(int* width, int* height) {
  KAutoLock l(m_lock);
  *width = m_nOutW;
  *height = m_nOutH;
}

bool CWcam::SetOutputMode(EWCAM_OUTPUT_MODE requested, int width, int height) {
  dprintf("[CWcam] (SetOutputMode) eOutMode:%d >> (m_pWcamSource:%p)\n", requested,
          static_cast<void*>(m_pWcamSource));
  int mode = requested;
  if (mode != 1 && mode != 3 && mode != 4 && mode != 5 && mode != 6 && width <= 1 && height <= 1) {
    dprintf("[CWcam] (SetOutputMode) error, set to WCAM_OUTPUT_NO\n");
    mode = WCAM_OUTPUT_NO;
  }
  if (mode == WCAM_OUTPUT_RGB32) {
    dprintf("[CWcam] (SetOutputMode) (WCAM_OUTPUT_RGB32): %d , %d x %d\n", mode, width, height);
    KAutoLock l(m_lock);
    m_eOutMode.store(mode);
  } else if (mode == 1 || mode == 3 || mode == 4 || mode == 5) {
    if (!m_hWCamWnd) return false;
    int w = 0;
    int h = 0;
    CallOnWindowThread([&] { GetKernelWindowSize(m_hWCamWnd, &w, &h); }, 5000);
    dprintf("[CWcam] (SetOutputMode) (bUseOriginalSize): %d , %d x %d\n", mode, width, height);
    {
      KAutoLock l(m_lock);
      m_eOutMode.store(mode);
      m_nOutW = w;
      m_nOutH = h;
      FitLocked();
    }
    // The source's lock is taken outside ours: its capture thread holds it
    // while delivering into this object.
    if (mode != 4) {
      dprintf("[CWcam] (SetOutputMode) (window mode): %d , %d x %d (enable win connection)\n", mode, w, h);
      if (m_pWcamSource) m_pWcamSource->EnableWinConnection(true);
    }
  } else if (mode == WCAM_OUTPUT_DC) {
    dprintf("[CWcam] (SetOutputMode) (WCAM_OUTPUT_DC): %d , %d x %d\n", mode, width, height);
    KAutoLock l(m_lock);
    m_eOutMode.store(mode);
    m_nOutW = width;
    m_nOutH = height;
    FitLocked();
  } else if (mode == WCAM_OUTPUT_NO) {
    dprintf("[CWcam] (SetOutputMode) (WCAM_OUTPUT_NO): %d , %d x %d\n", mode, width, height);
    KAutoLock l(m_lock);
    m_eOutMode.store(mode);
    FitLocked();
  }
  if (mode != 1 && mode != 3 && mode != 5) {
    dprintf("[CWcam] (SetOutputMode) (window mode): %d , %d x %d (disable win connection)\n", mode, m_nOutW, m_nOutH);
    if (m_pWcamSource) m_pWcamSource->EnableWinConnection(false);
  }
  if (mode == WCAM_OUTPUT_NO) {
    dprintf("[CWcam] (SetOutputMode) #1 call  StopCapture\n");
    StopCapture();
    return true;
  }
  dprintf("[CWcam] (SetOutputMode) #1 call  StartCapture\n");
  return StartCapture();
}

bool CWcam::StartCapture() {
  if (!m_pWcamSource || m_pWcamSource->IsCapturing() || m_eOutMode.load() == WCAM_OUTPUT_NO) return false;
  return m_pWcamSource->StartCapture();
}

void CWcam::StopCapture() {
  if (m_pWcamSource && m_pWcamSource->IsCapturing()) m_pWcamSource->StopCapture();
}

bool CWcam::IsCamVisible() {
  KAutoLock l(m_lock);
  return m_eOutMode.load() != WCAM_OUTPUT_NO && m_nOutW != 0 && m_nOutH != 0;
}

NSWindow* CWcam::GetCamWindowHandle() {
  dprintf("[CWcam::GetCamWindowHandle] m_hWCamWnd:%#08x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_hWCamWnd)));
  return m_hWCamWnd;
}

void CWcam::SetBGColor(unsigned int color) { m_nBGColor = color; }

void CWcam::MuteCamera(wchar_t* picture) {
  dprintf("[CWcam](MuteCamera) >> \n");
  if (!m_pWcamSource) {
    dprintf("[CWcam](MuteCamera) <<\n");
    return;
  }
  if (picture) {
    wchar_t* path = nullptr;
    {
      KAutoLock l(m_lock);
      if (!m_pMutePath || wcscmp(m_pMutePath, picture) != 0) {
        free(m_pMutePath);
        dprintf(L"[CWcam] MuteCamera to load mute image: %ls\n", picture);
        m_pMutePath = CopyWide(picture);
      }
      m_bMuted = true;
      path = m_pMutePath ? CopyWide(m_pMutePath) : nullptr;
    }
    // Outside the lock: the device takes its own lock, which comes first.
    m_pWcamSource->MuteCamera(path);
    free(path);
    dprintf("[CWcam] Camera muted\n");
  } else {
    {
      KAutoLock l(m_lock);
      m_bMuted = false;
    }
    m_pWcamSource->MuteCamera(nullptr);
    dprintf("[CWcam] Stop muting camera\n");
  }
  dprintf("[CWcam](MuteCamera) <<\n");
}

void CWcam::GetWcamInfo(int& width, int& height) {
  width = m_nWebcamW;
  height = m_nWebcamH;
}

bool CWcam::InitSource(wchar_t* camName) {
  dprintf("[CWcam::InitSource] in\n");
  if (!m_pWcamSource) {
    dprintf("[CWcam::InitSource] Warning m_pWcamSource doesn't exist\n");
    return false;
  }
  m_pWcamSource->UpdateDeviceList();
  const int count = m_pWcamSource->GetDeviceCount();
  if (count == 0) {
    dprintf("[CWcam::InitSource] Error - device count is zero\n");
    return false;
  }
  int selected = -1;
  std::vector<wchar_t> name(kNameChars);
  for (int i = 0; i < count; ++i) {
    unsigned int capacity = kNameChars;
    name[0] = L'\0';
    if (!m_pWcamSource->GetDeviceFriendlyName(i, name.data(), &capacity)) continue;
    if (camName && EqualNoCase(name.data(), camName)) {
      selected = i;
      break;
    }
    if (QualifiesAsDefault(name.data())) {
      dprintf(L"[CWcam::InitSource] 1.Query Device, use the first one as default webcam:%ls\n", name.data());
      if (selected < 0) selected = i;
    }
  }
  if (selected < 0) {
    dprintf("[CWcam::InitSource] !!!Warning, the selected index is -1\n");
    return false;
  }
  m_pWcamSource->ReleaseWebcamDevice(true);
  if (!m_pWcamSource->InitWebcamDevice(selected, m_eDeviceFormat, m_nCaptureFPS)) return false;
  int w = 0;
  int h = 0;
  bool topdown = false;
  m_pWcamSource->GetCurrentResolution(&w, &h, &topdown);
  if (m_nPreferW == 640 && m_nPreferH == 360) {
    if (w == 320 && h == 240) {
      w = 320;
      h = 180;
    } else if ((w == 1280 && h == 720) || (w == 640 && h == 480)) {
      w = 640;
      h = 360;
    }
  }
  FormatType format = static_cast<FormatType>(5);
  if (!m_pWcamSource->GetCurrentFormat(&format)) format = static_cast<FormatType>(5);
  {
    KAutoLock l(m_lock);
    m_nWebcamW = w;
    m_nWebcamH = h;
    m_ePixelFormat = format;
  }
  const bool refused = format == 4 || format == 5 ||
                       (format == 3 && !(m_nPreferW == 640 && m_nPreferH == 360 && w == 640 && h == 360));
  if (refused) {
    m_pWcamSource->ReleaseWebcamDevice(true);
    dprintf("[CWcam::InitSource] 4.Warning!!! video format is unsupported, source(%dx%d, %d), prefer(%dx%d)\n", w, h,
            format, m_nPreferW, m_nPreferH);
    return false;
  }
  dprintf("[CWcam::InitSource] WebcamStreamCap FPS is %d \n", m_pWcamSource->GetCurrentFPS());
  dprintf("[CWcam::InitSource] out, true\n");
  return true;
}

bool CWcam::SwitchWebcam(wchar_t* camName) {
  if (!camName) {
    dprintf("[CWcam::SwitchWebcam] pWcamNames is NULL, NULL camera mode\n");
    if (m_pWcamSource) m_pWcamSource->ReleaseWebcamDevice(true);
    return true;
  }
  dprintf(L"[CWcam::SwitchWebcam] pDeviceName:%ls\n", camName);
  if (m_pWcamName && wcscmp(m_pWcamName, camName) == 0) {
    dprintf("[CWcam::SwitchWebcam] Switch to same Webcam\n");
    return true;
  }
  const FormatType oldFormat = m_ePixelFormat;
  const int oldW = m_nWebcamW;
  const int oldH = m_nWebcamH;
  if (!InitSource(camName)) {
    dprintf(L"[CWcam::SwitchWebcam] Error- initSource() failed %ls, false\n", camName);
    return false;
  }
  if (oldFormat != m_ePixelFormat || oldW != m_nWebcamW || oldH != m_nWebcamH) {
    dprintf("Warning!!!Format or resolution is changed, need to create CColorCvt and m_hRTMemBmp again (Format%d, W:%d. "
            "H:%d) -> (Format%d, W:%d. H:%d)\n",
            oldFormat, oldW, oldH, m_ePixelFormat, m_nWebcamW, m_nWebcamH);
    const int mode = m_eOutMode.load();
    if ((mode == 1 || mode == 3) && (oldW != m_nWebcamW || oldH != m_nWebcamH)) {
      KAutoLock l(m_lock);
      FitLocked();
    }
  }
  if (m_eOutMode.load() == WCAM_OUTPUT_NO) return true;
  return m_pWcamSource->StartCapture();
}

void CWcam::SetAven(IAven* hub) {
  dprintf("[CWcam] SetAven to 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hub)));
  m_pAven.store(hub);
}

void CWcam::SetWiShow(IWiShow* show) {
  dprintf("[CWcam] SetWiShow to 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(show)));
  m_pWiShow = show;
}

void CWcam::SetMienly(IMienly* mienly, unsigned int a, unsigned int b) {
  dprintf("[CWcam] SetMienly to 0x%x, 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mienly)), a);
  m_pMienly = mienly;
  m_nMienlyA = a;
  m_nMienlyB = b;
}

int CWcam::GetAspectRatioType() {
  const int w = m_nWebcamW;
  const int h = m_nWebcamH;
  if ((w == 160 && h == 120) || (w == 320 && h == 240) || (w == 640 && h == 480) || (w == 960 && h == 720) ||
      (w == 1440 && h == 1080)) {
    return 1;
  }
  if ((w == 320 && h == 180) || (w == 640 && h == 360) || (w == 720 && h == 480) || (w == 1280 && h == 720) ||
      (w == 1920 && h == 1080)) {
    return 2;
  }
  return 0;
}

bool DrawFittedPicture(vxrtc::PlatformPixelBuffer* picture, vxrtc::PlatformPixelBuffer* target, int x, int y, int areaW,
                       int areaH) {
  if (!picture || !target || picture->format() != vxrtc::kPixelFormatBGRA ||
      target->format() != vxrtc::kPixelFormatBGRA) {
    return false;
  }
  int rx = 0;
  int ry = 0;
  int rw = 0;
  int rh = 0;
  GetVideoRegion(picture->width(), picture->height(), areaW, areaH, rx, ry, rw, rh);
  const int left = x + rx;
  const int top = y + ry;
  if (rw <= 0 || rh <= 0 || left >= target->width() || top >= target->height() || left + rw <= 0 || top + rh <= 0) {
    return false;
  }
  if (left >= 0 && top >= 0 && left + rw <= target->width() && top + rh <= target->height()) {
    return libyuv::ARGBScale(picture->PlaneData(0), picture->PlaneStride(0), picture->width(), picture->height(),
                             target->PlaneData(0) + static_cast<size_t>(top) * target->PlaneStride(0) + left * 4,
                             target->PlaneStride(0), rw, rh, libyuv::kFilterBox) == 0;
  }
  // Partly outside: scaled whole, then only the visible part is copied.
  vxrtc::PlatformPixelBuffer* scaled = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, rw, rh);
  if (!scaled) return false;
  libyuv::ARGBScale(picture->PlaneData(0), picture->PlaneStride(0), picture->width(), picture->height(),
                    scaled->PlaneData(0), scaled->PlaneStride(0), rw, rh, libyuv::kFilterBox);
  const int sx = left < 0 ? -left : 0;
  const int sy = top < 0 ? -top : 0;
  const int cw = std::min(left + rw, target->width()) - std::max(left, 0);
  const int ch = std::min(top + rh, target->height()) - std::max(top, 0);
  libyuv::ARGBCopy(scaled->PlaneData(0) + static_cast<size_t>(sy) * scaled->PlaneStride(0) + sx * 4,
                   scaled->PlaneStride(0),
                   target->PlaneData(0) + static_cast<size_t>(std::max(top, 0)) * target->PlaneStride(0) +
                       std::max(left, 0) * 4,
                   target->PlaneStride(0), cw, ch);
  scaled->Release();
  return true;
}

bool CWcam::DrawWcam(__CVBuffer* target, int x, int y) {
  KAutoLock l(m_lock);
  // (x, y) is the output area's top-left corner in the target; the frame
  // goes to its fitted rectangle there.
  if (m_eOutMode.load() == WCAM_OUTPUT_DC && m_pLatestFrame) {
    DrawFittedPicture(m_pLatestFrame, target, x, y, m_nOutW, m_nOutH);
  }
  return true;
}

bool CWcam::SetFrameRate(int fps) {
  if (fps < 1 || fps > 30) return false;
  m_llFrameInterval.store(10000000 / fps);
  return true;
}

void CWcam::OnWmClose(NSWindow*) { m_bWindowClosed.store(true); }

void CWcam::OnWmLButtonDown(NSWindow*, int, int) { Notify(Wcam_Notify_LButtonDown, 0, 0, nullptr); }

void CWcam::OnWmKeyDown(unsigned int key, long flags) {
  unsigned int shift = (flags & 2) ? 32768 : 0;
  Notify(Wcam_Notify_KeyDown, key, (flags & 1) ? 32768 : 0, &shift);
}

void CWcam::Notify(EWcam_Notify_ID id, unsigned int a, unsigned int b, void* p) {
  WcamNotifyCallback notify = nullptr;
  void* ctx = nullptr;
  {
    KAutoLock l(m_lock);
    notify = m_pNotify;
    ctx = m_pNotifyCtx;
  }
  if (notify) notify(ctx, id, a, b, p);
}

void CWcam::OnDeviceLost() { Notify(Wcam_Notify_DeviceLost, 0, 0, nullptr); }

void CWcam::OnUsingDeviceLost() {
  dprintf("[OnUsingDeviceLost] Error - Device is lost\n");
  Notify(Wcam_Notify_UsingDeviceLost, 0, 0, nullptr);
}

void CWcam::OnDeviceArrived() { Notify(Wcam_Notify_DeviceArrived, 0, 0, nullptr); }

void CWcam::OnUsingDeviceError() {
  dprintf("[OnUsingDeviceError] Error - Using device is error\n");
  Notify(Wcam_Notify_UsingDeviceError, 0, 0, nullptr);
}

void CWcam::OnUsingDeviceNoOutput(unsigned int count) { Notify(Wcam_Notify_NoOutput, count, 0, nullptr); }

int CWcam::OnWCamVideoRecvCallback(void* ctx, __CVBuffer* frame, FormatType format, unsigned int size, long long time,
                                   int bytesPerRow) {
  if (ctx) static_cast<CWcam*>(ctx)->OnWcamVideoRecv(frame, format, size, time, bytesPerRow);
  return 0;
}

void CWcam::OnWcamVideoRecv(__CVBuffer* frame, FormatType format, unsigned int size, long long /*time*/,
                            int /*bytesPerRow*/) {
  const int mode = m_eOutMode.load();
  if (mode == WCAM_OUTPUT_AVEN || mode == WCAM_OUTPUT_RAW_NV12) {
    // At most one frame per interval in the long run; a late frame is not
    // made up for.
    const int64_t clock = GetHighResClock();
    const int64_t interval = m_llFrameInterval.load();
    if (m_llFrameCount == 0) {
      m_llSchedule = clock;
    } else {
      if (clock - m_llSchedule < -interval) return;
      m_llSchedule += interval;
    }
    ++m_llFrameCount;
  }
  KAutoLock l(m_lock);
  switch (mode) {
    case WCAM_OUTPUT_DC:
      if (frame) frame->Retain();
      if (m_pLatestFrame) m_pLatestFrame->Release();
      m_pLatestFrame = frame;
      break;
    case WCAM_OUTPUT_AVEN: {
      IAven* hub = m_pAven.load();
      if (hub && format == 0 && frame) {
        hub->PushMFSample(0, frame->Retain(), nullptr);
      } else if (format == 1) {
        dprintf("[OnWcamVideoRecv] TODO: convert to ARGB CVPixelBuffer \n");
      }
      break;
    }
    case WCAM_OUTPUT_RAW_NV12:
      if (m_pData) dprintf("[OnWcamVideoRecv] TODO: convert to WCAM_OUTPUT_RAW_NV12 CVPixelBuffer \n");
      break;
    case WCAM_OUTPUT_WINDOW_DATA:
    case WCAM_OUTPUT_RGB32:
      if (format != 0 || !frame) break;
      frame->Retain();
      if (m_pLatestFrame) m_pLatestFrame->Release();
      m_pLatestFrame = frame;
      if (!m_pData) {
        dprintf("[CWcam::OnWcamVideoRecv] Error! no m_data_callback\n");
        break;
      }
      frame->LockBaseAddress(0);
      if (!frame->PlaneData(0)) dprintf("[CWcam::OnWcamVideoRecv] Error! no webcam buffer\n");
      m_pData(m_pDataCtx, frame->PlaneData(0), size, frame->width(), frame->height(), 0);
      frame->UnlockBaseAddress(0);
      break;
    default:
      break;
  }
}

}  // namespace zorvik

using zorvik::CWcam;

IWcam* CreateWCam(void* ctx, WcamNotifyCallback notify, wchar_t* camName, unsigned int srcWidth,
                  unsigned int srcHeight, unsigned int outWidth, unsigned int outHeight, bool* result) {
  zorvik::dprintf("\n");
  zorvik::dprintf(L"[CreateWCam] >> (Src:%ux%u, Out:%ux%u, pCallbackCtx:0x%p, pCallback:0x%p, pWCamNames:\"%ls\"\n",
                  srcWidth, srcHeight, outWidth, outHeight, ctx, reinterpret_cast<void*>(notify),
                  camName ? camName : L"(null)");
  const uint64_t start = zorvik::MonotonicMs();
  bool ok = false;
  CWcam* wcam = new CWcam(ctx, notify, camName, srcWidth, srcHeight, outWidth, outHeight, &ok);
  if (result) *result = ok;
  const unsigned ms = static_cast<unsigned>(zorvik::MonotonicMs() - start);
  if (result) {
    zorvik::dprintf("[CreateWCam] << (0x%p, 0x%p) (*pBResult = %d) (%u ms)\n", static_cast<void*>(wcam),
                    static_cast<void*>(static_cast<IWcam*>(wcam)), ok, ms);
  } else {
    zorvik::dprintf("[CreateWCam] << (0x%p, 0x%p) (pBResult is NULL) (%u ms)\n", static_cast<void*>(wcam),
                    static_cast<void*>(static_cast<IWcam*>(wcam)), ms);
  }
  zorvik::dprintf("\n");
  return wcam;
}

bool EnumWCamDevices(wchar_t** names, unsigned int* count) {
  if (!names || !count) {
    zorvik::dprintf("[EnumWCamDevices] << (Invalid input)\n");
    return false;
  }
  constexpr size_t kListChars = 4096;
  wchar_t* list = static_cast<wchar_t*>(malloc(kListChars * sizeof(wchar_t)));
  *names = list;
  *count = 0;
  if (!list) {
    zorvik::dprintf("[EnumWCamDevices] (malloc fail)\n");
    return false;
  }
  list[0] = L'\0';
  bool created = false;
  zorvik::CWcamSource* lister = new zorvik::CWcamSource(&created, false);
  const int devices = lister->GetDeviceCount();
  size_t used = 0;
  unsigned stored = 0;
  for (int i = 0; i < devices; ++i) {
    std::vector<wchar_t> name(1024);
    unsigned int capacity = 1024;
    if (!lister->GetDeviceFriendlyName(i, name.data(), &capacity)) {
      zorvik::dprintf("[EnumWCamDevices] #2, error - devices is NULL (inx:%d)\n", i);
      continue;
    }
    const size_t len = wcslen(name.data());
    // The name, its terminator and the list's closing terminator.
    if (used + len + 1 + 1 > kListChars) {
      zorvik::dprintf("[EnumWCamDevices] error - string buffer is not enough!\n");
      continue;
    }
    wmemcpy(list + used, name.data(), len + 1);
    used += len + 1;
    ++stored;
    zorvik::dprintf(L"[EnumWCamDevices] %d: %ls\n", static_cast<int>(stored), name.data());
  }
  list[used] = L'\0';
  lister->Release();
  *count = stored;
  zorvik::dprintf("[EnumWCamDevices] << (device_counts:%d, *pnWebcamCount = %d)\n", devices, static_cast<int>(stored));
  return true;
}

void FreeWCamDevicesName(wchar_t* names) { free(names); }
