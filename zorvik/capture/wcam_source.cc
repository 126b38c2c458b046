/*
 * Turns an open camera device, or a blank picture when there is none, into 'BGRA' frames for one
 * callback. InitWebcamDevice opens through CreateWebcamDevice, which picks the format and rate and
 * starts the stream, and then lists the sizes with EnumStreamSupportedCaps. Device frames enter
 * through CameraSourceObserver and onSampleBufferReady, while without a device a worker thread
 * drives delivery; both end in CaptureThreadProc. Plug and error events take a separate path,
 * through the event listener to the observer. m_sessionLock covers opening and closing and is
 * taken before m_lock, which guards the device pointer, buffers and callback; m_idLock covers only
 * the open device's id.
 */
#include "zorvik/capture/wcam_source.h"

#include <cstring>

#include "zorvik/capture/webcam_view.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/pictures.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/ticket.h"
#include "zorvik/platform/kernel_window.h"

namespace zorvik {
namespace {

constexpr int kNullCameraWidth = 1280;
constexpr int kNullCameraHeight = 720;
// Sizes over this limit are skipped in ChooseWebcamFormat, so the 1440x1080 and 1920x1080 table
// entries cannot win while it stands.
constexpr int kMaxChosenWidth = 1280;
constexpr int kMaxChosenHeight = 720;

struct Size {
  int width;
  int height;
};
const Size kStandardSizes[] = {{1440, 1080}, {960, 720}, {640, 480}, {320, 240}, {160, 120}};
const Size kWideSizes[] = {{1920, 1080}, {1280, 720}, {720, 480}, {640, 360}, {320, 180}};

// Only an exact match of both sides counts: 640x482 belongs to no group.
template <size_t N>
bool InGroup(const Size (&group)[N], const WebcamFormat& f) {
  for (const Size& s : group) {
    if (s.width == f.width && s.height == f.height) return true;
  }
  return false;
}

// A cleared 'BGRA' buffer: transparent black.
vxrtc::PlatformPixelBuffer* BlankBuffer(int width, int height) {
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, width, height);
  if (buffer) ClearCVPixelBuffer(buffer);
  return buffer;
}

// Retains the new buffer before releasing the old one. If both are the same buffer and the slot
// held its last reference, the other order would destroy it before it could be stored again.
void Replace(vxrtc::PlatformPixelBuffer*& slot, vxrtc::PlatformPixelBuffer* next) {
  if (next) next->Retain();
  if (slot) slot->Release();
  slot = next;
}

}  // namespace

// Keeps the best listed size of each group within the limit, then takes the preferred group first
// and the other one second. For 640x480, 960x720, 1280x720 and 1920x1080, in that order,
// preferWide gives index 2 and its absence gives index 1; the last entry is over the limit. The
// result indexes the vector passed in.
int ChooseWebcamFormat(const std::vector<WebcamFormat>& formats, bool preferWide) {
  if (formats.empty()) return -1;
  int bestStandard = -1;
  int bestWide = -1;
  for (size_t i = 0; i < formats.size(); ++i) {
    const WebcamFormat& f = formats[i];
    if (f.width > kMaxChosenWidth || f.height > kMaxChosenHeight) continue;
    int* best = InGroup(kStandardSizes, f) ? &bestStandard : InGroup(kWideSizes, f) ? &bestWide : nullptr;
    if (!best) continue;
    // Both sides have to be larger to replace an earlier pick, so among formats of equal size the
    // first one stays.
    if (*best < 0 || (f.width > formats[*best].width && f.height > formats[*best].height)) {
      *best = static_cast<int>(i);
    }
  }
  const int first = preferWide ? bestWide : bestStandard;
  const int second = preferWide ? bestStandard : bestWide;
  if (first >= 0) return first;
  if (second >= 0) return second;
  // No format matched a table within the limit. The device's first format is used, so -1 is
  // returned only for an empty list.
  return 0;
}

// Steers the camera to 24 fps where a range allows it. A range of 15 to 30 sets both durations to
// 10000000 / 24 = 416666, while a fixed 30 to 30 sets nothing. When several ranges match, the last
// one decides. The outputs stay untouched when the result is false.
bool WebcamRateRule(const std::vector<WebcamRateRange>& ranges, int64_t* minDuration, int64_t* maxDuration) {
  bool set = false;
  for (const WebcamRateRange& r : ranges) {
    // The cast drops the fraction, so any rate above 23 and below 25 counts as 24: 23.976 - 24 is
    // -0.024, which becomes 0. Such a range keeps the device's own durations, which may differ
    // slightly from 416666.
    if (static_cast<int>(r.maxRate - 24) == 0 && static_cast<int>(r.minRate - 24) == 0) {
      *minDuration = r.minDuration;
      *maxDuration = r.maxDuration;
      set = true;
    } else if (r.maxRate > 24 && r.minRate < 24) {
      *minDuration = *maxDuration = 10000000 / 24;
      set = true;
    }
  }
  return set;
}

// Runs on the thread that delivers the device's frames and forwards the lent buffer; the source
// takes its own reference if it keeps it.
void CameraSourceObserver::OnWebcamFrame(vxrtc::PlatformPixelBuffer* frame) {
  if (m_pSource) m_pSource->onSampleBufferReady(frame);
}

void CameraSourceObserver::OnWebcamStreamError(int err) {
  if (m_pSource) m_pSource->onStreamError(err);
}

// Ready for use but with no device open: the view exists, events are being listened for and the
// device list is filled. InitWebcamDevice is still needed to open a camera.
CWcamSource::CWcamSource(bool* result, bool preferWide) : m_bPreferWide(preferWide) {
  dprintf("[CWcamSource::CWcamSource] >>\n");
  m_pView = std::make_shared<WebcamView>();
  CreateEventHandlerWnd();
  EnumWebcamDevices();
  if (result) *result = true;
  dprintf("[CWcamSource::CWcamSource] << (bRet = %d)\n", 1);
}

// Reports failure and builds neither the view nor the event listener. The object still exists and
// must be released, which is why later methods test m_pView before using it.
CWcamSource::CWcamSource(bool* result) {
  dprintf("[CWcamSource::CWcamSource] Error! Use wrong constructor\n");
  if (result) *result = false;
}

// Order matters. The listener goes first so that events stop coming in, then the device and its
// threads end, and the view is detached last, when no frame can reach it any more.
CWcamSource::~CWcamSource() {
  dprintf("[CWcamSource::~CWcamSource] >>\n");
  ReleaseEventHandlerWnd();
  ReleaseWebcamDevice(true);
  ReleaseDeviceList();
  if (m_pView && m_pWindow) {
    // The closure holds its own reference to the view, so the view outlives this object's member
    // if the call runs on the window thread.
    std::shared_ptr<WebcamView> view = m_pView;
    CallOnWindowThreadSurely([view] { view->Detach(); });
  }
  if (m_pMuteBuffer) m_pMuteBuffer->Release();
  m_pMuteBuffer = nullptr;
  dprintf("[CWcamSource::~CWcamSource] <<\n");
}

// The destructor is private, so this is the way to end the object. No member may be used
// afterwards.
void CWcamSource::Release() { delete this; }

// Asks the platform for the devices before taking m_lock, so a slow query does not hold up frame
// delivery. The current index is reset to -1, because positions in the old list mean nothing in
// the new one; UpdateCurrentDeviceIndex finds the open device again.
bool CWcamSource::EnumWebcamDevices() {
  dprintf("[CWcamSource::EnumWebcamDevice] >>\n");
  ReleaseDeviceList();
  std::vector<WebcamDeviceInfo> devices = GetWebcamPlatform()->ListDevices();
  {
    KAutoLock l(m_lock);
    m_devices = devices;
    m_nDeviceCount = static_cast<int>(m_devices.size());
    m_nCurDeviceIndex = -1;
  }
  dprintf("[CWcamSource::EnumWebcamDevice] << (bRet = %d)\n", 1);
  return true;
}

bool CWcamSource::UpdateDeviceList() { return EnumWebcamDevices(); }

void CWcamSource::ReleaseDeviceList() {
  KAutoLock l(m_lock);
  m_nDeviceCount = 0;
  m_devices.clear();
  m_nCurDeviceIndex = -1;
}

int CWcamSource::GetDeviceCount() { return m_nDeviceCount; }

// Converts the stored name to wide characters and copies what fits, always ending it with a zero:
// a capacity of 8 takes at most 7 characters. capacity is only read, never updated with the needed
// length. With a null name or a capacity of 0 nothing is copied, yet true still says that the
// device has a name.
bool CWcamSource::GetDeviceFriendlyName(int index, wchar_t* name, unsigned int* capacity) {
  KAutoLock l(m_lock);
  if (m_devices.empty() || index < 0 || index >= m_nDeviceCount) return false;
  const std::string& utf8 = m_devices[static_cast<size_t>(index)].name;
  if (utf8.empty()) return false;
  std::wstring wide;
  // Card names are UTF-8.
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes follow, and its remaining bits start the code point. For
    // C3 A9, extra is 1 and cp starts as 3; the next byte adds 0x29, giving (3 << 6) | 0x29 =
    // 0xE9. A sequence cut off at the end of the string stops at the bound check.
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0f : extra == 1 ? c & 0x1f : c;
    ++i;
    for (; extra > 0 && i < utf8.size(); --extra, ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3f);
    wide.push_back(static_cast<wchar_t>(cp));
  }
  if (name && capacity && *capacity > 0) {
    const size_t n = std::min(wide.size(), static_cast<size_t>(*capacity - 1));
    wmemcpy(name, wide.data(), n);
    name[n] = L'\0';
  }
  return true;
}

bool CWcamSource::GetDeviceSymbolicLink(int, wchar_t*, unsigned int*) { return false; }

// The stored index counts only while a device is held; it is not cleared on release, so the
// session test is what gives -1 then.
int CWcamSource::GetCurrentDeviceIndex() {
  KAutoLock l(m_lock);
  return HasSession() ? m_nCurDeviceIndex : -1;
}

// Matches by unique id, not by name or position, so it still works after the list was rebuilt in
// another order. The index stays -1 if the open device is no longer listed.
void CWcamSource::UpdateCurrentDeviceIndex() {
  KAutoLock l(m_lock);
  m_nCurDeviceIndex = -1;
  if (!m_pDevice) return;
  for (size_t i = 0; i < m_devices.size(); ++i) {
    if (IsDeviceEqual(m_devices[i], m_pDevice->Info())) m_nCurDeviceIndex = static_cast<int>(i);
  }
}

bool CWcamSource::IsDeviceEqual(const WebcamDeviceInfo& a, const WebcamDeviceInfo& b) {
  return a.uniqueId == b.uniqueId;
}

// Opens the device at a list index, with the list filled beforehand. The wanted type and rate are
// stored even if the call then fails. An already open device is left running and the call returns
// false, so changing cameras needs ReleaseWebcamDevice first.
bool CWcamSource::InitWebcamDevice(int index, FormatType type, int fps) {
  dprintf("[CWcamSource::InitWebcamDevice] >> (Index: %d, Type: %d, FPS: %d)\n", index, type, fps);
  std::lock_guard<std::recursive_mutex> session(m_sessionLock);
  m_ePrefFormatType = type;
  m_nTargetFPS = fps;
  InitFPSConfig();
  if (index < 0 || index >= m_nDeviceCount) {
    dprintf("[CWcamSource::InitWebCamDevice] << (return false) Warning! The device index setting is out of device "
            "list, nDeviceIndex:%d, m_nDeviceCount:%d\n",
            index, m_nDeviceCount);
    return false;
  }
  bool ok = false;
  if (HasSession()) {
    dprintf("[CWcamSource::InitWebcamDevice] Wrong operation!! webcam is already initialized before\n");
  } else {
    WebcamDeviceInfo device;
    {
      KAutoLock l(m_lock);
      // A copy, so the entry stays valid while the device opens even if the list is rebuilt
      // meanwhile.
      device = m_devices[static_cast<size_t>(index)];
    }
    if (!CreateWebcamDevice(&device)) {
      dprintf("[CWcamSource::InitWebCamDevice]  Warning! CreateWebcamDevice Failed\n");
    } else {
      m_nCurDeviceIndex = index;
      // Covers a device that opened but offers no formats: CreateWebcamDevice still starts it, and
      // here the empty list closes it again.
      if (!EnumStreamSupportedCaps() || m_vStreamCaps.empty()) {
        ReleaseWebcamDevice(true);
        dprintf("[CWcamSource::InitWebCamDevice] Warning! EnumStreamSupportedCaps failed or no availiable streamCap, "
                "index: %d\n",
                index);
      } else {
        ok = true;
      }
    }
  }
  dprintf("[CWcamSource::InitWebCamDevice] << (bRet = %d)\n", ok);
  return ok;
}

// Applies the rate rule to each range separately, so the log can show which rule matched. Every
// match is sent to the device and the last one stays in force. A device must be open.
void CWcamSource::ApplyRateRule(const WebcamFormat& format, const char* setLog, const char* setLog2) {
  for (const WebcamRateRange& r : format.ranges) {
    int64_t minDuration = 0;
    int64_t maxDuration = 0;
    if (!WebcamRateRule({r}, &minDuration, &maxDuration)) continue;
    if (minDuration == r.minDuration && static_cast<int>(r.maxRate - 24) == 0) {
      dprintf(setLog, r.maxRate, r.minRate);
    } else {
      dprintf(setLog2, 24.0, 24.0);
    }
    m_pDevice->SetFrameDurations(minDuration, maxDuration);
  }
}

// The steps build on each other: open, set the format, set the durations, start. Each failure
// after opening goes through ReleaseWebcamDevice, so no half-open device remains. Frames may
// arrive as soon as Start runs, but they reach the callback only once StartCapture has set the
// flag.
bool CWcamSource::CreateWebcamDevice(const WebcamDeviceInfo* device) {
  if (!device) {
    dprintf("[CWcamSource::CreateWebcamDevice] << (pDevice is NULL!)\n");
    return false;
  }
  dprintf("[CWcamSource::CreateWebcamDevice] >> (pDevice = %p)\n", static_cast<const void*>(device));
  // The sink must outlive the stream that calls it; ReleaseWebcamDevice therefore destroys it only
  // after the device has been stopped.
  std::unique_ptr<CameraSourceObserver> delegate(new CameraSourceObserver(this));
  std::unique_ptr<IWebcamDevice> opened = GetWebcamPlatform()->Open(*device);
  if (!opened) {
    dprintf("[CWcamSource::CreateWebcamDevice] fail to create capture input\n");
    dprintf("[CWcamSource::CreateWebcamDevice] << (bRet = %d\n", 0);
    return false;
  }
  m_formats = opened->Formats();
  {
    KAutoLock l(m_lock);
    m_pDevice = std::move(opened);
    m_pObserverDelegate = std::move(delegate);
  }
  if (m_pWindow) m_bWinConnected.store(true);
  if (!m_formats.empty()) {
    dprintf("[CWcamSource::CreateWebcamDevice] Query resolution\n");
    const int chosen = ChooseWebcamFormat(m_formats, m_bPreferWide);
    const WebcamFormat& format = m_formats[static_cast<size_t>(chosen)];
    if (!m_pDevice->SetActiveFormat(format)) {
      dprintf("[CWcamSource::CreateWebcamDevice] Fail to lock capture device.\n");
      ReleaseWebcamDevice(true);
      dprintf("[CWcamSource::CreateWebcamDevice] << (bRet = %d\n", 0);
      return false;
    }
    ApplyRateRule(format, "[CWcamSource::CreateWebcamDevice], set framerate max : %lf, min : %lf\n",
                  "[CWcamSource::CreateWebcamDevice]2, set framerate max : %lf, min : %lf\n");
    m_nCurStreamCapsIndex = chosen;
    m_pDevice->GetActiveSize(&m_nCurWidth, &m_nCurHeight);
  } else {
    dprintf("[CWcamSource::CreateWebcamDevice] Error! format count <= iBestIndex\n");
  }
  dprintf("[CWcamSource::CreateWebcamDevice] current capture device format is %dx%d in pixel\n", m_nCurWidth,
          m_nCurHeight);
  // The session runs from now on; frames reach the callback only while
  // capturing.
  if (!m_pDevice->Start(m_pObserverDelegate.get())) {
    ReleaseWebcamDevice(true);
    dprintf("[CWcamSource::CreateWebcamDevice] << (bRet = %d\n", 0);
    return false;
  }
  {
    std::lock_guard<std::mutex> l(m_idLock);
    // Set only after a successful start, so a loss event can match this device only once it is
    // really running.
    m_openDeviceId = device->uniqueId;
  }
  dprintf("[CWcamSource::CreateWebcamDevice] << (bRet = %d\n", 1);
  return true;
}

// Ends capture, the worker and the device, and also works when none of them exists. m_sessionLock
// is recursive because InitWebcamDevice and CreateWebcamDevice call this on failure while holding
// it.
void CWcamSource::ReleaseWebcamDevice(bool /*unused*/) {
  dprintf("[CwcamSource::ReleaseWebcamDevice] >>\n");
  std::lock_guard<std::recursive_mutex> session(m_sessionLock);
  StopCapture();
  // The delivering threads take the device lock: they are ended outside it.
  CThreader* worker = nullptr;
  std::unique_ptr<IWebcamDevice> device;
  {
    KAutoLock l(m_lock);
    worker = m_pCaptureThreader;
    m_pCaptureThreader = nullptr;
    // With the pointer moved out under the lock, HasSession is false from here on, although the
    // device itself is stopped further down.
    device = std::move(m_pDevice);
  }
  delete worker;
  if (device) device->Stop();
  device.reset();
  {
    std::lock_guard<std::mutex> l(m_idLock);
    m_openDeviceId.clear();
  }
  // The delivering threads have ended, so the last frame and the sink they used can be dropped.
  KAutoLock l(m_lock);
  if (m_pLatestBuffer) m_pLatestBuffer->Release();
  m_pLatestBuffer = nullptr;
  m_pObserverDelegate.reset();
  m_vStreamCaps.clear();
  m_formats.clear();
  m_nCurStreamCapsIndex = -1;
  dprintf("[CwcamSource::ReleaseWebcamDevice] <<\n");
}

// Builds one entry per size from the device's formats. Each gets type 0, the preferred frame
// duration and a row of 4 bytes per pixel, such as 2560 for a width of 640. Two 640x480 formats
// that differ only in their rate ranges become a single entry.
bool CWcamSource::EnumStreamSupportedCaps() {
  dprintf("[CWcamSource::EnumStreamSupportedCaps] begin\n");
  m_vStreamCaps.clear();
  if (!HasSession()) {
    dprintf("[CWcamSource::EnumStreamSupportedCaps] Warning! m_pCaptureSession doesn't exist\n");
    return false;
  }
  for (const WebcamFormat& f : m_formats) {
    _STREAM_CAP cap{0, static_cast<uint32_t>(f.width), f.height, m_nPrefFrameDuration, 0, static_cast<int64_t>(f.width) * 4,
                    0};
    TryToInsertStreamCap(cap);
  }
  dprintf("[CWcamSource::EnumStreamCaps] m_vStreamCaps count: %d\n", static_cast<int>(m_vStreamCaps.size()));
  for (size_t i = 0; i < m_vStreamCaps.size(); ++i) {
    const _STREAM_CAP& c = m_vStreamCaps[i];
    dprintf("[CWcamSource::EnumStreamCaps] m_vStreamCaps[%d]:%d, %ux%u:%d, %d\n", static_cast<int>(i), c.type, c.width,
            c.height, static_cast<int>(c.rowSize), c.frameDuration);
  }
  return true;
}

// Keeps width and height unique in the list: an entry of the same size is either overwritten in
// place or kept, and only a new size is appended.
void CWcamSource::TryToInsertStreamCap(_STREAM_CAP& cap) {
  for (_STREAM_CAP& existing : m_vStreamCaps) {
    if (existing.width != cap.width || existing.height != cap.height) continue;
    bool replace = false;
    if (cap.type == 2 && m_ePrefFormatType != 2) {
      return;
    } else if (existing.type == 2 && m_ePrefFormatType != 2) {
      replace = true;
    } else if (existing.type != m_ePrefFormatType) {
      replace = true;
    } else {
      replace = cap.frameDuration > existing.frameDuration;
    }
    if (replace) {
      existing.type = cap.type;
      existing.width = cap.width;
      existing.height = cap.height;
      existing.frameDuration = cap.frameDuration;
      existing.reserved5 = cap.reserved5;
      existing.rowSize = cap.rowSize;
    }
    return;
  }
  m_vStreamCaps.push_back(cap);
}

int CWcamSource::GetStreamCapsCount() { return static_cast<int>(m_vStreamCaps.size()); }

int CWcamSource::GetResolutionCount() {
  if (!HasSession()) {
    dprintf("[CWcamSource::GetResolutionCount] Warning! SourceReader doesn't exist\n");
    return 0;
  }
  return static_cast<int>(m_vStreamCaps.size());
}

// Any of the output pointers may be null to skip that value. The type is constant, because frames
// are always handed over as 32-bit 'BGRA'.
bool CWcamSource::GetSrcCapability(int index, int* width, int* height, FormatType* type) {
  if (!HasSession()) {
    dprintf("[CWcamSource::GetSrcCapability] Warning! SourceReader doesn't exist\n");
    return false;
  }
  if (index < 0 || index >= static_cast<int>(m_vStreamCaps.size())) {
    dprintf("[CWcamSource::GetSrcCapability] Warning! assigned index is out of number of StreamCaps\n");
    return false;
  }
  const _STREAM_CAP& c = m_vStreamCaps[static_cast<size_t>(index)];
  if (width) *width = static_cast<int>(c.width);
  if (height) *height = c.height;
  if (type) *type = FormatType_BGRA32;
  return true;
}

int CWcamSource::GetCurrentStreamCapsIndex() {
  if (!HasSession()) {
    dprintf("[CWcamSource::GetCurrentStreamCapsIndex] Warning! SourceReader doesn't exist\n");
    return -1;
  }
  return m_nCurStreamCapsIndex;
}

bool CWcamSource::SetStreamCaps(int index) {
  dprintf("[CWcamSource] (SetStreamCaps) warning - not expected to use this function\n");
  std::lock_guard<std::recursive_mutex> session(m_sessionLock);
  if (!HasSession()) {
    dprintf("[CWcamSource::SetStreamCaps] Warning! SourceReader doesn't exist\n");
    return false;
  }
  if (index < 0 || index >= static_cast<int>(m_vStreamCaps.size())) {
    dprintf("[CWcamSource::SetStreamCaps] Error! assigned index is out of number of StreamCaps\n");
    return false;
  }
  // An unchanged index returns before the running stream is interrupted.
  if (index == m_nCurStreamCapsIndex) return true;
  m_nCurStreamCapsIndex = index;
  const _STREAM_CAP cap = m_vStreamCaps[static_cast<size_t>(index)];
  // The stream is stopped while format and durations change, and started again below with the same
  // sink.
  m_pDevice->Stop();
  bool found = false;
  for (const WebcamFormat& f : m_formats) {
    if (f.width != static_cast<int>(cap.width) || f.height != cap.height) continue;
    found = true;
    if (m_pDevice->SetActiveFormat(f)) {
      ApplyRateRule(f, "CWcamSource::SetStreamCaps(), set framerate max : %lf, min : %lf\n",
                    "CWcamSource::SetStreamCaps()2, set framerate max : %lf, min : %lf\n");
      m_pDevice->GetActiveSize(&m_nCurWidth, &m_nCurHeight);
    }
    dprintf("[CWcamSource::SetStreamCaps] Support %dx%d!\n", f.width, f.height);
    // The list holds each size once, so the first device format of that size is used.
    break;
  }
  if (!found) dprintf("[CWcamSource::SetStreamCaps] Error! Not Support %dx%d!\n", cap.width, cap.height);
  m_pDevice->Start(m_pObserverDelegate.get());
  return true;
}

// All three pointers are required, unlike in GetSrcCapability; if one is null, none is written.
bool CWcamSource::GetCurrentResolution(int* width, int* height, bool* topdown) {
  if (!HasSession()) {
    dprintf("[CWcamSource] (GetCurrentResolution) Warning! SourceReader doesn't exist\n");
    return false;
  }
  if (!width || !height || !topdown) {
    dprintf("[CWcamSource] (GetCurrentResolution) Error - input arg invalid: pWidth:%p, pHeight:%p, pbTopdown:%p\n",
            static_cast<void*>(width), static_cast<void*>(height), static_cast<void*>(topdown));
    return false;
  }
  *width = m_nCurWidth;
  *height = m_nCurHeight;
  *topdown = false;
  dprintf("[CWcamSource] (GetCurrentResolution) Width:%d, Height:%d (%dx%d)\n", *width, *height, *width, *height);
  return true;
}

bool CWcamSource::GetCurrentFormat(FormatType* type) {
  if (!HasSession() || !type) {
    dprintf("[CWcamSource] (GetCurrentFormat) Warning! SourceReader doesn't exist or pFormat is NULL(%p, %p)\n",
            static_cast<void*>(m_pDevice.get()), static_cast<void*>(type));
    return false;
  }
  *type = FormatType_BGRA32;
  return true;
}

// Worked back from the stored duration: for 30 fps, 10000000 / 333333 gives 30 again. A duration
// of 0 means no rate is set and yields 0 instead of a division by zero.
int CWcamSource::GetCurrentFPS() {
  const int fps = m_nPrefFrameDuration ? static_cast<int>(10000000 / m_nPrefFrameDuration) : 0;
  dprintf("CWcamSource::GetCurrentFPS (nFPS:%d)\n", fps);
  return fps;
}

unsigned int CWcamSource::GetCurrentFrameDuration() {
  if (!HasSession()) dprintf("[CWcamSource::GetCurrentFrameDuration] Warning! SourceReader doesn't exist\n");
  dprintf("CWcamSource::GetCurrentFrameDuration (m_nPrefFrameDuration:%d)\n", m_nPrefFrameDuration);
  return m_nPrefFrameDuration;
}

// The present rate is the upper limit, and each accepted value becomes the new one: after 30 and
// then 15, a request for 20 is refused until InitWebcamDevice sets the rate anew. Only the stored
// preference changes; the device's durations are not touched here.
bool CWcamSource::SetTargetFPS(int fps) {
  if (GetCurrentFPS() < fps) {
    dprintf("[CWcamSource] (SetTargetFPS]) Warning! new fps is higher than current streamCap set, You must "
            "re-initWebcam\n");
    return false;
  }
  dprintf("[CWcamSource] (SetTargetFPS]) targetFPS:%d\n", fps);
  m_nTargetFPS = fps;
  InitFPSConfig();
  return true;
}

// Converts the target to 100-ns units, so 30 fps becomes 333333. A target below 1 becomes 0, which
// also keeps the division valid.
void CWcamSource::InitFPSConfig() {
  m_nPrefFrameDuration = m_nTargetFPS >= 1 ? static_cast<unsigned int>(10000000 / m_nTargetFPS) : 0;
  dprintf("[CWcamSource] (InitFPSConfig]) (m_nPrefFrameDuration:%d, m_nTargetFPS:%d)\n", m_nPrefFrameDuration,
          m_nTargetFPS);
}

// Both values change under the lock that delivery holds, so a frame never meets the new function
// with the old context.
void CWcamSource::SetCallback(WcamFrameCallback callback, void* ctx) {
  KAutoLock l(m_lock);
  m_pCallback = callback;
  m_pCallbackCtx = ctx;
}

// With a device open the stream is already running, so only the flag is raised. Without one, a
// blank 1280x720 frame becomes the latest frame and a worker delivers it repeatedly. The call
// fails only if that blank buffer cannot be created.
bool CWcamSource::StartCapture() {
  dprintf("[CWcamSource::StartCapture] >> (m_pCaptureSession = 0x%p)\n", static_cast<void*>(m_pDevice.get()));
  bool ok = false;
  {
    KAutoLock l(m_lock);
    if (m_pDevice) {
      m_bCapturing.store(true);
      ok = true;
    } else {
      vxrtc::PlatformPixelBuffer* blank = BlankBuffer(kNullCameraWidth, kNullCameraHeight);
      if (m_pLatestBuffer) m_pLatestBuffer->Release();
      m_pLatestBuffer = blank;
      if (blank) {
        // A worker left from an earlier start is reused, so stopping and starting again does not
        // add a second one.
        if (!m_pCaptureThreader) {
          m_pCaptureThreader = new CThreader("WCamCaptureThreadProc", &CWcamSource::GWCamCaptureThreadProc, this,
                                             false, 1, 4);
        }
        m_bCapturing.store(true);
        ok = true;
      }
    }
  }
  dprintf("[CWcamSource::StartCapture] << (bRet = %d)\n", ok);
  return ok;
}

void CWcamSource::StopCapture() {
  dprintf("[CWcamSource::StopCapture] >>\n");
  {
    // Taking the lock makes the call wait for a delivery that already holds it. The device and the
    // worker keep running; ReleaseWebcamDevice ends them.
    KAutoLock l(m_lock);
    m_bCapturing.store(false);
  }
  dprintf("[CWcamSource::StopCapture] <<\n");
}

bool CWcamSource::IsCapturing() { return m_bCapturing.load(); }

// Stores, shows and delivers one frame under a single hold of the lock, so muting cannot change
// halfway. CaptureThreadProc takes m_lock again on this thread, so the lock has to stay recursive.
// The window is updated even while capture is stopped.
void CWcamSource::onSampleBufferReady(__CVBuffer* frame) {
  KAutoLock l(m_lock);
  Replace(m_pLatestBuffer, frame);
  if (m_bWinConnected.load() && !m_bMuted.load() && m_pView) m_pView->Show(frame);
  CaptureThreadProc(nullptr, nullptr);
}

// Posts the failure as an event instead of calling the observer, so stream errors take the same
// route as plug events. Only ENODEV counts as a loss; any other code becomes a runtime error.
void CWcamSource::onStreamError(int err) {
  WebcamEvent event;
  if (err == ENODEV) {
    // The node went away: the same as the device's removal.
    std::lock_guard<std::mutex> l(m_idLock);
    event.kind = WebcamEvent::kLost;
    event.uniqueId = m_openDeviceId;
  } else {
    event.kind = WebcamEvent::kRuntimeError;
  }
  PostWebcamEvent(event);
}

// The caller holds m_lock and has checked m_pCallback. The time argument is always 0, and the
// stride is passed along because a row may be longer than width times 4.
void CWcamSource::Deliver(__CVBuffer* frame) {
  m_pCallback(m_pCallbackCtx, frame, FormatType_BGRA32, static_cast<unsigned int>(frame->size()), 0,
              frame->PlaneStride(0));
}

// Chooses what the callback gets: the mute picture when muted, a blank frame when muted without
// one, and otherwise the latest frame. Device frames and the worker both come through here, so
// muting works the same for both.
int CWcamSource::CaptureThreadProc(CTicket* /*in*/, CTicket* out) {
  if (m_bCapturing.load()) {
    KAutoLock l(m_lock);
    if (m_pCallback) {
      if (m_bMuted.load() && m_pMuteBuffer) {
        Deliver(m_pMuteBuffer);
      } else if (m_bMuted.load()) {
        // The blank takes the size of the latest frame, so the receiver sees no change of size
        // when muting.
        const int w = m_pLatestBuffer ? m_pLatestBuffer->width() : kNullCameraWidth;
        const int h = m_pLatestBuffer ? m_pLatestBuffer->height() : kNullCameraHeight;
        vxrtc::PlatformPixelBuffer* blank = BlankBuffer(w, h);
        if (blank) {
          Deliver(blank);
          blank->Release();
        }
      } else if (m_pLatestBuffer) {
        Deliver(m_pLatestBuffer);
      }
    }
  }
  if (out) out->Free();
  // The worker's pause in milliseconds, which makes 25 frames a second; onSampleBufferReady
  // ignores it.
  return 40;
}

int CWcamSource::GWCamCaptureThreadProc(void* ctx, CTicket* /*in*/, CTicket* out) {
  static_cast<CWcamSource*>(ctx)->CaptureThreadProc(nullptr, out);
  return 40;
}

// The pointer is not owned: the caller has to clear it or release the source before the observer
// goes away.
void CWcamSource::SetDeviceEventObserver(IDeviceEventObserver* observer) { m_pEventObserver.store(observer); }

void CWcamSource::CreateEventHandlerWnd() {
  if (m_bObserving) return;
  AddWebcamEventListener(this);
  m_bObserving = true;
}

void CWcamSource::ReleaseEventHandlerWnd() {
  if (!m_bObserving) return;
  RemoveWebcamEventListener(this);
  m_bObserving = false;
}

void CWcamSource::OnWebcamEvent(const WebcamEvent& event) {
  // Loaded once into a local, so the pointer that was tested is the one called even if
  // SetDeviceEventObserver changes it in between.
  IDeviceEventObserver* observer = m_pEventObserver.load();
  switch (event.kind) {
    case WebcamEvent::kArrived:
      if (!event.video) return;
      dprintf("[CWcamSource::CheckDeviceArrived] Device arrived id : %s\n", event.uniqueId.c_str());
      if (observer) observer->OnDeviceArrived();
      break;
    case WebcamEvent::kLost:
      if (event.video) CheckDeviceLost(event.uniqueId);
      break;
    case WebcamEvent::kRuntimeError:
      if (observer) observer->OnUsingDeviceError();
      break;
  }
}

// Tells the observer whether the lost device is the one in use or just another one on the list.
void CWcamSource::CheckDeviceLost(const std::string& uniqueId) {
  dprintf("[CWcamSource::CheckDeviceLost] Device lost id : %s\n", uniqueId.c_str());
  IDeviceEventObserver* observer = m_pEventObserver.load();
  if (!observer) return;
  if (IsCurrentDeviceLost(uniqueId)) {
    observer->OnUsingDeviceLost();
  } else {
    observer->OnDeviceLost();
  }
}

// True only while capturing from that very device. An open camera that is not capturing is
// therefore reported as an ordinary loss. The id is copied under its own small lock, so an event
// does not wait for an opening in progress.
bool CWcamSource::IsCurrentDeviceLost(const std::string& uniqueId) {
  std::string current;
  {
    std::lock_guard<std::mutex> l(m_idLock);
    current = m_openDeviceId;
  }
  dprintf("[CWcamSource::IsCurrentDeviceLost] Check is using : %s (curr device: %s )\n", uniqueId.c_str(),
          current.c_str());
  return m_bCapturing.load() && !current.empty() && current == uniqueId;
}

void CWcamSource::SetWebcamWindow(NSWindow* window) {
  m_pWindow = window;
  if (!window) return;
  std::shared_ptr<WebcamView> view = m_pView;
  CallOnWindowThreadSurely([view, window] { view->Attach(window); });
}

// Acts only on a change of state. Turning it on shows the latest frame at once unless muted,
// instead of waiting for the next one; turning it off stops updates but leaves the last picture in
// the window.
bool CWcamSource::EnableWinConnection(bool enable) {
  dprintf("[CWcamSource::EnableWinConnection] bEnable:%d >>\n", enable);
  if (enable && !m_bWinConnected.load()) {
    m_bWinConnected.store(true);
    if (!m_bMuted.load() && m_pView) {
      KAutoLock l(m_lock);
      m_pView->Show(m_pLatestBuffer);
    }
  } else if (!enable && m_bWinConnected.load()) {
    m_bWinConnected.store(false);
  }
  dprintf("[CWcamSource::EnableWinConnection] bEnable:%d <<\n", enable);
  return true;
}

// A path mutes and null unmutes. The flag and the buffer change under the lock that delivery
// holds, so no frame sees one without the other.
void CWcamSource::MuteCamera(wchar_t* picture) {
  // The window's picture is swapped by its painter's own lock: no main
  // thread step is needed, so nothing waits for the window thread here.
  KAutoLock l(m_lock);
  m_bMuted.store(picture != nullptr);
  if (m_pMuteBuffer) m_pMuteBuffer->Release();
  // The mute picture matches the camera's size, or 1280x720 while no size is known.
  const int w = m_nCurWidth > 0 ? m_nCurWidth : kNullCameraWidth;
  const int h = m_nCurHeight > 0 ? m_nCurHeight : kNullCameraHeight;
  m_pMuteBuffer = BlankBuffer(w, h);
  if (picture) {
    unsigned outW = 0;
    unsigned outH = 0;
    if (m_pMuteBuffer) {
      LoadPictureToPB(picture, m_pMuteBuffer, nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), &outW, &outH,
                      true);
    }
    if (m_pWindow && m_pView) m_pView->Show(m_pMuteBuffer);
  } else if (m_pWindow && m_pView) {
    // After unmuting, the window goes straight back to the latest frame, or is given no picture
    // when live display is off.
    m_pView->Show(m_bWinConnected.load() ? m_pLatestBuffer : nullptr);
  }
}

vxrtc::PlatformPixelBuffer* CWcamSource::RetainShownPicture() { return m_pView ? m_pView->RetainShown() : nullptr; }

}  // namespace zorvik
