/*
 * Runs a capture loop on its own thread that takes frames from a capture device and gives them to
 * the hub, or to the tivo when no hub is set. The constructor makes the overlay, then InitDeca
 * makes the device and the thread, and both stay until ReleaseDeca. An atomic state decides
 * whether a pass captures or idles, so starting and stopping a recording does not rebuild
 * anything. The source lock covers a whole capture pass, while two small mutexes guard the notify
 * callback and the frame meter. Overlay events come in through OnLianeCallback and leave through
 * Notify or go to the device as a cursor change.
 */
#include "zorvik/capture/deca.h"

#include <new>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/capture_dev.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/screens.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/ticket.h"

namespace zorvik {

namespace {

// Idle lasts until the constructor's InitDeca succeeds. Nothing here goes back to it; after that
// the state moves between ready and recording.
constexpr int kStateIdle = 0;
constexpr int kStateReady = 1;
constexpr int kStateRecording = 2;
constexpr unsigned int kTicketCount = 2;
constexpr unsigned int kTicketBytes = 2097152;
// Wait returned by a pass that finds no recording, so the state is looked at about 30 times a
// second.
constexpr int kIdlePollMs = 33;
constexpr unsigned int kSoftwareEncoderMaxFps = 12;

// Frames travel as void pointers, and each one not handed to the hub is owed one release. Null is
// accepted.
void ReleaseFrame(void* frame) {
  if (frame) static_cast<vxrtc::PlatformPixelBuffer*>(frame)->Release();
}

// Keeps the low 32 bits of a pointer for the %x log lines: 0x7f8012345678 prints as 0x12345678.
// Good for telling objects apart in a log, not for getting an address back.
unsigned int Hex(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// The total only grows and gives out the instance ids; the count falls again in ReleaseDeca.
std::atomic<int64_t> CDeca::m_nInstanceTotal{0};
std::atomic<int64_t> CDeca::m_nInstanceCount{0};

CDeca::CDeca(unsigned int width, unsigned int height, unsigned int fps, bool* ok, unsigned int boundaryWidth,
             unsigned int spare) {
  m_nInstanceId = ++m_nInstanceTotal;
  const int64_t now = ++m_nInstanceCount;
  dprintf("[CDeca::CDeca] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  m_nScreenIndex = static_cast<int>(GetPrimaryScreenPos());
  m_uWidth = width;
  m_uHeight = height;
  // Zero becomes 24 before StoreRate, which divides by the rate.
  StoreRate(fps ? fps : 24);
  m_uBoundaryWidth = boundaryWidth;
  m_uSpare = spare;
  // A failed allocation leaves the overlay null, which is why the forwarding methods further down
  // test it before use.
  m_pLiane.reset(new (std::nothrow) CLiane(nullptr, m_nScreenIndex, &CDeca::OnLianeCallback, this));
  const bool result = InitDeca();
  // The thread InitDeca made may already be running, but it just polls until the state reaches
  // recording. After a failure the state stays idle, so StartRecording's exchange cannot succeed.
  if (result) m_nState = kStateReady;
  if (ok) *ok = result;
  dprintf("[CDeca::CDeca] (ID:%d) << (Total:%d, Now:%d) (bRes = %d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()), result ? 1 : 0);
}

// Defined here, where CThreader and CTicketManager are complete types, as the unique_ptr members
// need. The ordered teardown is in ReleaseDeca.
CDeca::~CDeca() = default;

// Asks for a device of kind 1 first and falls back to kind 0; with neither, the object is unusable
// and the result is false.
bool CDeca::InitDeca() {
  if (m_nState != kStateIdle) {
    dprintf("[CDeca] Warning! InitDeca is called while Deca state is not initial idle\n");
    return false;
  }
  if (m_pCaptureDev) {
    dprintf("[CDeca] Warning - InitDeca called while there is already a capture device\n");
    return true;
  }
  // If this allocation fails, recording still works: the capture pass checks for null and pushes
  // its frames without tickets.
  if (!m_pTickets) m_pTickets.reset(new (std::nothrow) CTicketManager(kTicketCount, kTicketBytes));
  const int width = static_cast<int>(m_uWidth);
  const int height = static_cast<int>(m_uHeight);
  const int boundary = static_cast<int>(m_uBoundaryWidth);
  m_pCaptureDev = CreateCaptureDev(1, width, height, m_nScreenIndex, boundary, m_uSpare);
  if (!m_pCaptureDev) {
    dprintf("[CDeca] Warning - HW capture device is not available\n");
    m_pCaptureDev = CreateCaptureDev(0, width, height, m_nScreenIndex, boundary, m_uSpare);
  }
  if (!m_pCaptureDev) return false;
  // Decided once per device: a device with a GetDevice result is read through BlitHWMFSample, the
  // other through CopyScreen.
  m_bDeviceBlit = m_pCaptureDev->GetDevice() != nullptr;
  // The constructor stores the rate before it calls InitDeca, so the device starts with the
  // requested one.
  m_pCaptureDev->SetTargetFPS(m_uCaptureRate);
  m_pCaptureDev->SetCursor(ECapDevCursor_Normal);
  // Made last, because its passes use the device and the tickets set up above.
  if (!m_pThread) {
    m_pThread.reset(new (std::nothrow) CThreader("Deca", &CDeca::GDecaThreadProc, this, false, 1, 4));
    if (!m_pThread) return false;
  }
  dprintf("[CDeca] IntiDeca successfully.\n");
  return true;
}

// Takes everything down in a fixed order and ends with delete this, so the pointer is dead on
// return. CreateDeca2 also calls it on an object whose InitDeca failed, hence the null tests.
void CDeca::ReleaseDeca() {
  dprintf("[CDeca::~CDeca] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  // Cleared first, so overlay events raised during the teardown find no callback.
  SetNotifyCallback(nullptr, nullptr);
  if (m_pCaptureDev) m_pCaptureDev->SetQualityMonitor(nullptr);
  // The capture pass takes the source lock: the thread is stopped before
  // the lock is held here, or the two would wait for each other.
  m_pThread.reset();
  // The overlay's events reach the device on the window thread; once the
  // overlay is gone none is in flight.
  m_pLiane.reset();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pWindowCapture = nullptr;
    if (m_pCaptureDev) m_pCaptureDev->CloseCaptureDevice();
    m_pCaptureDev = nullptr;
  }
  m_pTickets.reset();
  const int64_t now = --m_nInstanceCount;
  dprintf("[CDeca::~CDeca] (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  delete this;
}

// Callback and context change together under the lock, so Notify cannot pair a new callback with
// an old context.
void CDeca::SetNotifyCallback(DecaNotifyCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(m_notifyLock);
  m_pNotify = callback;
  m_pNotifyContext = context;
}

// Copies the pair under the lock and calls outside it. The mutex is not recursive, so a callback
// that itself calls SetNotifyCallback would otherwise deadlock. With no callback set the event is
// dropped.
void CDeca::Notify(EDeca_Notify_ID id, unsigned int first, unsigned int second, void* pointer) {
  DecaNotifyCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    callback = m_pNotify;
    context = m_pNotifyContext;
  }
  if (callback) callback(context, id, first, second, pointer);
}

// A zero width or height turns the mode off whatever the caller asked. The capture pass reads the
// flag each time, so the change shows from the next pass on.
void CDeca::SetDualEncodeMode(bool on, unsigned int width, unsigned int height) {
  if (!width || !height) on = false;
  m_uWidth2 = width;
  m_uHeight2 = height;
  m_bDualEncode = on;
  if (m_pCaptureDev) m_pCaptureDev->EnableDualEncode(on, width, height);
  dprintf("[CDeca] SetDualEncodeMode set to %d %dx%d\n", on ? 1 : 0, static_cast<int>(width),
          static_cast<int>(height));
}

void CDeca::SetCaptureWindow(NSWindow* window, EWindow_Capture_Mode mode) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (window) {
    dprintf("[CDeca] Capture window 0x%x->0x%x, %d\n", Hex(m_pCaptureWnd), Hex(window), static_cast<int>(mode));
    if (m_pCaptureDev) m_pCaptureDev->InitWindowCapture();
    // Window capture needs a window-capture object, which this platform
    // lacks: frames keep coming from the whole screen.
    m_eCaptureMode = mode;
  } else if (m_pCaptureWnd && m_nState == kStateRecording) {
    dprintf("[CDeca] Cease window capturing...\n");
  }
}

// Lowers the rate only when the hub answers the query and says it encodes in software: 30 becomes
// 12, 10 stays 10. The flag starts as true, so with no hub or a failed query the rate is left
// alone.
unsigned int CDeca::ApplyHubRule(unsigned int fps) {
  IAven* hub = m_pIAven.load();
  bool hardware = true;
  if (hub && hub->IsUsingHWVEnc(&hardware) && !hardware && fps > kSoftwareEncoderMaxFps) {
    fps = kSoftwareEncoderMaxFps;
  }
  return fps;
}

// Keeps the rate and the frame length in 100 ns units together: 30 fps gives 10000000 / 30 =
// 333333. The rate must not be zero.
void CDeca::StoreRate(unsigned int fps) {
  m_uCaptureRate = fps;
  m_llFrameDuration = 10000000LL / fps;
}

// Clamps to 1 to 30, applies the hub rule, then lets the device have the last word. With a
// software hub, 45 becomes 30 and then 12 is offered to the device; its answer is stored and
// returned.
unsigned int CDeca::SetCaptureRate(unsigned int fps) {
  if (fps == 0) fps = 1;
  if (fps > 30) fps = 30;
  fps = ApplyHubRule(fps);
  if (m_pCaptureDev) fps = m_pCaptureDev->SetTargetFPS(fps);
  StoreRate(fps);
  return fps;
}

// Works from the stored rate and stores the result. After a software hub has lowered it to 12, a
// later hardware hub does not bring the old rate back; SetCaptureRate does.
void CDeca::AdjustCaptureFPS() {
  unsigned int fps = ApplyHubRule(m_uCaptureRate);
  if (m_pCaptureDev) fps = m_pCaptureDev->SetTargetFPS(fps);
  // A zero from the device is not stored, which keeps the previous rate and spares StoreRate a
  // division by zero.
  if (fps) StoreRate(fps);
}

// Uses the meter's own lock, so a caller does not have to wait for a whole capture pass.
float CDeca::GetCaptureRate() {
  std::lock_guard<std::mutex> lock(m_meterLock);
  return m_fpsMeter.GetFPS();
}

// The source lock makes the swap wait for a pass in progress. Once this returns, no capture pass
// is still pushing to the previous hub.
void CDeca::SetAven(IAven* hub) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_pIAven = hub;
  if (hub) AdjustCaptureFPS();
}

void CDeca::SetTivo(ITivo* tivo) {
  dprintf("[CDeca] SetTivo to 0x%x\n", Hex(tivo));
  m_pTivo = tivo;
}

// Not remembered here. StopRecording clears the monitor on the device, so it has to be set again
// for the next recording.
void CDeca::SetQualityMonitor(IQuality* monitor) {
  if (m_pCaptureDev) m_pCaptureDev->SetQualityMonitor(monitor);
}

// Without a file name the hub is not started here, but capture still begins. A second call while
// recording leaves the state as it is and returns true as well.
bool CDeca::StartRecording(wchar_t* fileName) {
  dprintf(L"[CDeca] StartRecording with filename: %ls\n", fileName ? fileName : L"NULL");
  if (fileName) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (IAven* hub = m_pIAven.load()) {
      hub->SetOutputFileName(fileName);
      hub->StartAven(ECodecType_AAC);
    } else {
      dprintf("[CDeca] Warning! StartRecording with output file name, but Aven is not given yet!\n");
    }
  }
  // Done before the state changes, so the first recorded pass already runs at the rate the hub
  // allows.
  if (m_pIAven.load()) AdjustCaptureFPS();
  int ready = kStateReady;
  m_nState.compare_exchange_strong(ready, kStateRecording);
  return true;
}

// Returns false unless a recording was running, so of two calls in a row the second does nothing.
// The thread goes on polling, ready for the next start.
bool CDeca::StopRecording() {
  dprintf(L"[CDeca] StopRecording in state %d (0x%x)\n", m_nState.load(), Hex(this));
  // Seen by the capture pass before it takes the source lock again, so the
  // lock below is free within one pass, however the mutex hands it on.
  int recording = kStateRecording;
  if (!m_nState.compare_exchange_strong(recording, kStateReady)) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pCaptureWnd = nullptr;
    // Under the source lock, so neither the monitor nor the capture clock changes in the middle of
    // a capture.
    if (m_pCaptureDev) {
      m_pCaptureDev->SetQualityMonitor(nullptr);
      m_pCaptureDev->ResetCaptureClock();
    }
  }
  // The source lock is already released here. The capture pass takes the meter lock inside the
  // source lock, so the reverse nesting must not appear anywhere.
  std::lock_guard<std::mutex> meter(m_meterLock);
  m_fpsMeter.Reset();
  return true;
}

int CDeca::GDecaThreadProc(void* context, CTicket* /*input*/, CTicket* output) {
  return static_cast<CDeca*>(context)->CaptureThreadProc(output);
}

// One pass of the capture thread; the result is the wait before the next one, 33 when idle and 1
// after a capture. The output ticket is freed on both paths. A frame pushed to the hub is not
// released here, while any other frame is released before the pass ends.
int CDeca::CaptureThreadProc(CTicket* output) {
  if (m_nState != kStateRecording) {
    if (output) output->Free();
    return kIdlePollMs;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Starts true, so a frame is held back only if the device clears it.
    bool send = true;
    bool keyFrame = false;
    void* second = nullptr;
    void* frame = nullptr;
    if (!m_pCaptureWnd && m_pCaptureDev) {
      // With dual encoding off the device gets no slot, second stays null and the last block below
      // is skipped.
      void** secondSlot = m_bDualEncode ? &second : nullptr;
      frame = m_bDeviceBlit ? m_pCaptureDev->BlitHWMFSample(&send, &keyFrame, secondSlot)
                            : m_pCaptureDev->CopyScreen(&send, &keyFrame, secondSlot);
    }
    // Loaded once, so both frames of a pass go to the same hub even if SetAven is waiting.
    IAven* hub = m_pIAven.load();
    if (frame && hub) {
      // Asked for before the push so that it covers this frame, and also when send is false and
      // the frame is dropped.
      if (keyFrame) hub->ForceKeyFrame();
      if (send) {
        // Both tickets still with the hub: the frame goes without one.
        CTicket* ticket = m_pTickets ? m_pTickets->GetFreeTicket() : nullptr;
        hub->PushMFSample(0, frame, ticket);
        std::lock_guard<std::mutex> meter(m_meterLock);
        // Counts main frames given to the hub. Second frames and frames for the tivo do not show
        // in GetCaptureRate.
        m_fpsMeter.AddAFrame();
      } else {
        ReleaseFrame(frame);
      }
    } else if (frame) {
      // Unlike the hub, the tivo does not take over the reference: it stays here and is released
      // after the call.
      if (ITivo* tivo = m_pTivo.load()) tivo->PushVideo(4, frame, 0, 0, 0, 0);
      ReleaseFrame(frame);
    }
    if (second) {
      // The second frame has no route to the tivo, so without a hub it is released.
      if (hub && send) {
        hub->PushMFSample(1, second, m_pTickets ? m_pTickets->GetFreeTicket() : nullptr);
      } else {
        ReleaseFrame(second);
      }
    }
  }
  if (output) output->Free();
  return 1;
}

void CDeca::StartAnnotation() {
  if (m_pLiane) m_pLiane->StartAnnotation();
  if (m_pCaptureDev) m_pCaptureDev->SetCursor(ECapDevCursor_Normal);
}

void CDeca::StopAnnotation() {
  if (m_pLiane) m_pLiane->StopAnnotation();
  if (m_pCaptureDev) m_pCaptureDev->SetCursor(ECapDevCursor_Normal);
}

void CDeca::ClearAnnotation() {
  if (m_pLiane) m_pLiane->ClearAnnotation();
}

void CDeca::SetPen(unsigned int colour, unsigned int width) {
  if (m_pLiane) m_pLiane->SetPen(colour, width);
}

void CDeca::Undo() {
  if (m_pLiane) m_pLiane->Undo();
}

void CDeca::SetParentWnd(NSWindow* parent) {
  if (m_pLiane) m_pLiane->SetParentWnd(parent);
}

// Sent to the overlay and the device alike, so both work with the same colour and size.
void CDeca::SetColorCursor(int colour, int size) {
  if (m_pLiane) m_pLiane->SetColorCursor(colour, size);
  if (m_pCaptureDev) m_pCaptureDev->SetColorCursor(colour, size);
}

bool CDeca::HasAnnotation() { return m_pLiane ? m_pLiane->HasAnnotation() : false; }

void CDeca::EnableDualHead(bool on) {
  dprintf("[CDeca] EnableDualHead to %d\n", on ? 1 : 0);
  if (!on) {
    m_bDualHead = false;
  } else if (m_pWnd2.load()) {
    m_bDualHead = true;
  } else {
    // No second window is ever made on this platform.
    dprintf("[CDeca] Going to create 2nd window for dual head mode\n");
    if (m_hWnd2.load()) {
      dprintf("[CDeca] Dual head enabled\n");
      m_bDualHead = true;
    } else {
      dprintf("[CDeca] Error! cannot create Wndlet for dual display\n");
      m_bDualHead = false;
    }
  }
  // The device hears the outcome, not the request: asked for on with both window pointers null, it
  // is told off and a null window.
  if (m_pCaptureDev) m_pCaptureDev->EnableDualHead(m_bDualHead, m_hWnd2.load());
}

void CDeca::OnWm2Close(NSWindow* /*window*/) {
  dprintf("[CDeca] Dualhead window closed\n");
  // Cleared before the device and the owner are told, so a callback that asks GetW2Handle gets
  // null.
  m_bDualHead = false;
  m_hWnd2 = nullptr;
  m_pWnd2 = nullptr;
  if (m_pCaptureDev) m_pCaptureDev->EnableDualHead(false, nullptr);
  Notify(EDeca_Notify_SecondWindowClosed, 0, 0, nullptr);
}

int CDeca::OnLianeCallback(void* context, ELiane_Notify_ID id, unsigned int first, unsigned int second,
                           void* pointer) {
  return static_cast<CDeca*>(context)->OnLianeNotify(id, first, second, pointer);
}

// Turns overlay events into the owner's notify ids and keeps the device's cursor in step. Unknown
// ids are logged and ignored, and the result is 0 in each case.
int CDeca::OnLianeNotify(ELiane_Notify_ID id, unsigned int first, unsigned int second, void* pointer) {
  switch (id) {
    case ELiane_Notify_WindowClosed:
      dprintf("[CDeca] OnLianeNotify got stop drawing notification\n");
      Notify(EDeca_Notify_AnnotationStopped, first, second, pointer);
      if (m_pCaptureDev) m_pCaptureDev->SetCursor(ECapDevCursor_Normal);
      break;
    case ELiane_Notify_NewWindow:
      dprintf("[CDeca] OnLianeNotify got window change notification (new handle: 0x%x)\n", Hex(pointer));
      Notify(EDeca_Notify_WindowChanged, first, second, pointer);
      break;
    case ELiane_Notify_KeyDown:
      dprintf("[CDeca] OnLianeNotify got key stroke notification (%d) ctrl state (%d)\n", static_cast<int>(first),
              static_cast<int>(second));
      // The overlay's pointer is not passed on for keys; the owner gets null.
      Notify(EDeca_Notify_KeyStroke, first, second, nullptr);
      break;
    case ELiane_Notify_BottomEdge:
      Notify(EDeca_Notify_HotArea, first, second, pointer);
      break;
    case ELiane_Notify_Pen:
      // A pen event stays inside: its first value is the cursor type for the device, and the owner
      // is not notified.
      if (m_pCaptureDev) m_pCaptureDev->SetCursor(static_cast<ECapDevCursorType>(first));
      break;
    default:
      dprintf("[CDeca] OnLianeNotify got unknown notification (0x%d)\n", static_cast<int>(id));
      break;
  }
  return 0;
}

}  // namespace zorvik

IDeca* CreateDeca(int nMonPos, unsigned int width, unsigned int height, unsigned int fps) {
  return CreateDeca2(nMonPos, width, height, fps, 0);
}

// The monitor position is logged but does not pick the screen; the constructor takes the primary
// one.
IDeca* CreateDeca2(int nMonPos, unsigned int width, unsigned int height, unsigned int fps,
                   unsigned int uBoundaryWidth) {
  zorvik::dprintf("[CreateDeca2] >> (%ux%u, %u fps, nMonPos: %d, uBoundaryWidth: %u)\n", width, height, fps, nMonPos,
                  uBoundaryWidth);
  const uint64_t start = zorvik::MonotonicMs();
  bool ok = false;
  auto* deca = new (std::nothrow) zorvik::CDeca(width, height, fps, &ok, uBoundaryWidth, 0);
  const unsigned int ms = static_cast<unsigned int>(zorvik::MonotonicMs() - start);
  if (deca && ok) {
    zorvik::dprintf("[CreateDeca2] << (0x%p, 0x%p) (%u ms)\n", static_cast<void*>(deca),
                    static_cast<void*>(static_cast<IDeca*>(deca)), ms);
    return deca;
  }
  // A failed object has to go this way too: the destructor is private, and this also closes what
  // was opened and takes the instance off the count.
  if (deca) deca->ReleaseDeca();
  zorvik::dprintf("[CreateDeca2] << (NULL) (%u ms)\n", ms);
  return nullptr;
}
