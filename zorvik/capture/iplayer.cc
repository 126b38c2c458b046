/*
 * Loads a PNG into a canvas, copies it into a main frame of the picture's size and lets a worker
 * thread blend that frame with the layout and push the result to the hub. SwitchImage starts the
 * flow, and PicUpdateProc repeats it until StopPlay or a failed load clears m_bPlaying. The hub,
 * pacer and webcams change under the worker's lock, while picture, canvas and layout belong to
 * m_picLock. Where both are held, the worker's lock comes first; the reverse order could deadlock
 * against PicUpdateProc. Changes of picture or layout reach the worker through two atomic flags.
 */
#include "zorvik/capture/iplayer.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/wcam.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/pictures.h"

namespace zorvik {

std::atomic<int64_t> CIPlayer::m_nInstanceTotal{0};
std::atomic<int64_t> CIPlayer::m_nInstanceCount{0};

namespace {

// Only PNG pictures are taken; the picture loader also reads JPEG.
bool IsPngFile(const wchar_t* path) {
  // The signature is compared as raw bytes, so the file's extension plays no part. A file shorter
  // than eight bytes fails the fread count and is refused.
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!path) return false;
  MacUtil::Utf8 name(path);
  if (name == nullptr) return false;
  FILE* file = fopen(name, "rb");
  if (!file) return false;
  unsigned char head[8] = {0};
  const bool png = fread(head, 1, sizeof(head), file) == sizeof(head) && memcmp(head, kSignature, 8) == 0;
  fclose(file);
  return png;
}

// The copy includes the terminator and belongs to the caller, who frees it with delete[].
wchar_t* CopyWide(const wchar_t* text) {
  const size_t length = wcslen(text);
  auto* copy = new wchar_t[length + 1];
  wmemcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

CIPlayer::CIPlayer(unsigned int width, unsigned int height, IPlayerNotifyCallback notify, void* ctx)
    : m_uWidth(width), m_uHeight(height), m_pNotify(notify), m_pNotifyCtx(ctx) {
  // fetch_add returns the value before the addition, so the first player gets ID 1. The total only
  // grows, which keeps IDs unique; the other counter drops again in the destructor.
  m_nInstanceId = m_nInstanceTotal.fetch_add(1) + 1;
  const int64_t now = m_nInstanceCount.fetch_add(1) + 1;
  dprintf("[CIPlayer::CIPlayer] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  // Until a layout arrives, the picture's region is the whole output.
  m_layout.rcMain = {0, 0, static_cast<int64_t>(width), static_cast<int64_t>(height)};
  InitCursors();
  InitIPlayer();
  dprintf("[CIPlayer::CIPlayer] (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
}

void CIPlayer::InitIPlayer() {
  // An existing worker means the set-up has been done; running it again would leak the blender,
  // canvas and frame.
  if (m_pWorker.load()) return;
  m_pBlender = new CBlender(static_cast<IWndMsg*>(this), static_cast<IWmWndlet*>(this), m_uWidth, m_uHeight);
  m_pCanvas = CGContext::Create(static_cast<int>(m_uWidth), static_cast<int>(m_uHeight));
  m_pMainFrame = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, static_cast<int>(m_uWidth),
                                                    static_cast<int>(m_uHeight));
  ClearCVPixelBuffer(m_pMainFrame);
  m_llFrameDuration = kDefaultFrameDuration;
  m_pRegulator.reset(new CTimeRegulator(m_llFrameDuration));
  m_pRegulator->SetQualityMonitor(m_pQuality);
  // The worker comes last because its procedure uses the blender and the pacer, which must exist
  // before the thread can run.
  m_pWorker.store(new CThreader("IPlayerUpdateProc", GIPlayerProc, this, false, 1, 4));
}

// Teardown order matters. The client callback goes first, so that window events arriving from here
// on are dropped, and the thread is stopped before the blender, pacer and frames it uses are
// freed. m_pWorker keeps its value until then, since a pass still running loads it to take the
// lock.
CIPlayer::~CIPlayer() {
  dprintf("\n");
  dprintf("[CIPlayer::~CIPlayer] (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(m_nInstanceCount.load()));
  ReleaseCursors();
  SetCallback(nullptr, nullptr);
  CThreader* worker = m_pWorker.load();
  if (worker) {
    worker->EnterCS();
    if (m_pRegulator) m_pRegulator->SetQualityMonitor(nullptr);
    worker->LeaveCS();
    worker->StopThread();
  }
  delete m_pBlender;
  m_pBlender = nullptr;
  m_pRegulator.reset();
  if (m_pMainFrame) m_pMainFrame->Release();
  if (m_pCanvas) m_pCanvas->Release();
  delete[] m_pwOutputFile;
  m_pWorker.store(nullptr);
  delete worker;
  const int64_t now = m_nInstanceCount.fetch_sub(1) - 1;
  dprintf("[CIPlayer::~CIPlayer] (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nInstanceId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  dprintf("\n");
}

// The destructor is private, so this is the way to end a player, which must therefore come from
// new. No member may be touched afterwards.
void CIPlayer::ReleaseIPlayer() { delete this; }

void CIPlayer::SetCallback(IPlayerNotifyCallback notify, void* ctx) {
  std::lock_guard<std::mutex> hold(m_notifyLock);
  m_pNotify = notify;
  m_pNotifyCtx = ctx;
}

void CIPlayer::Notify(EIPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p) {
  IPlayerNotifyCallback notify;
  // Function and context are read as a pair under the lock, so a concurrent SetCallback cannot mix
  // an old one with a new one. The call itself is made after unlocking: m_notifyLock is not
  // recursive, and a callback that calls SetCallback would otherwise block on itself.
  void* ctx;
  {
    std::lock_guard<std::mutex> hold(m_notifyLock);
    notify = m_pNotify;
    ctx = m_pNotifyCtx;
  }
  if (notify) notify(ctx, id, a, b, p);
}

// The stored layout outlives the call, and the caller's two strings may not. Both pointers are
// cleared here, and callers pass the paths on from the original layout instead.
void CIPlayer::CopyLayout(const SLayoutParameters* layout) {
  m_layout = *layout;
  m_layout.pwOutputFile = nullptr;
  m_layout.pwBGImage = nullptr;
}

// Shows a new picture and, if it loads, starts playing and switches the recording file. A null hub
// keeps the current one. When loading fails, the layout is still applied, but playing stays off
// and the output file is left alone.
bool CIPlayer::SwitchImage(wchar_t* picture, IAven* hub, wchar_t* outputFile, SLayoutParameters* layout) {
  dprintf(L"[CIPlayer::SwitchImage] >> (pwPicFilename:%ls, pAven:0x%p, wOutputFile:%ls, pLayout:0x%p)\n",
          picture ? picture : L"NULL", static_cast<void*>(hub), outputFile ? outputFile : L"NULL",
          static_cast<void*>(layout));
  CThreader* worker = m_pWorker.load();
  if (hub) {
    worker->EnterCS();
    m_pAven = hub;
    worker->LeaveCS();
  }
  // Keeps the worker from starting new passes while the canvas is redrawn.
  m_bPlaying.store(false);
  bool loaded = false;
  {
    std::unique_lock<std::recursive_mutex> pictureLock(m_picLock);
    unsigned w = 0, h = 0;
    if (IsPngFile(picture)) {
      loaded = LoadPictureToCxt(picture, m_pCanvas, m_uWidth, m_uHeight, &w, &h, false);
    }
    // A zero size makes UpdatePicPB keep the previous main frame instead of copying from the
    // canvas.
    m_uPicWidth = loaded ? w : 0;
    m_uPicHeight = loaded ? h : 0;
    if (layout) {
      CopyLayout(layout);
      if (m_pBlender) m_pBlender->SetBGImage(layout->pwBGImage);
      m_bLayoutChanged.store(true);
    }
    UpdatePicPB();
    if (loaded) {
      m_bPlaying.store(true);
      m_bPicChanged.store(true);
      // SwitchOutputFile takes the worker's lock. PicUpdateProc takes that lock first and
      // m_picLock second, so holding m_picLock across this call could deadlock the two threads.
      pictureLock.unlock();
      SwitchOutputFile(outputFile);
    }
  }
  dprintf("[CIPlayer::SwitchImage] << (bRet:%d)\n", loaded ? 1 : 0);
  return loaded;
}

// Builds the main frame from the canvas. Both callers already hold m_picLock, which is why that
// mutex is recursive. If the canvas is missing, it is only created here and the frame stays as it
// was until a later call.
void CIPlayer::UpdatePicPB() {
  std::lock_guard<std::recursive_mutex> hold(m_picLock);
  if (!m_pCanvas) {
    m_pCanvas = CGContext::Create(static_cast<int>(m_uWidth), static_cast<int>(m_uHeight));
  } else if (m_uPicWidth && m_uPicHeight) {
    vxrtc::PlatformPixelBuffer* frame = vxrtc::PlatformPixelBuffer::Create(
        vxrtc::kPixelFormatBGRA, static_cast<int>(m_uPicWidth), static_cast<int>(m_uPicHeight));
    if (frame) {
      // The picture sits at the canvas's top-left corner, in the frame's own
      // byte order.
      cairo_surface_flush(m_pCanvas->Surface());
      for (unsigned row = 0; row < m_uPicHeight; ++row) {
        // Canvas and frame may pad their rows differently, so each row is copied by itself. At
        // four bytes a pixel, a picture 640 wide moves 2560 bytes per row whatever the strides
        // are.
        memcpy(frame->PlaneData(0) + static_cast<size_t>(row) * frame->PlaneStride(0),
               m_pCanvas->Data() + static_cast<size_t>(row) * m_pCanvas->BytesPerRow(),
               static_cast<size_t>(m_uPicWidth) * 4);
      }
      // The frame is replaced rather than overwritten, so whoever got the old one from
      // RetainMainFrame keeps its pixels unchanged. If creation failed, the old frame stays in
      // use.
      if (m_pMainFrame) m_pMainFrame->Release();
      m_pMainFrame = frame;
    }
  }
  m_bPicChanged.store(true);
}

// Starts the hub on a new file. A null path changes nothing, and neither does the path already in
// use, so repeating a layout does not restart the recording. Without a hub the path is not
// remembered, and the same path can be passed again once a hub is set. SetLayout calls this with
// the worker's lock held, so that lock has to be re-entrant.
void CIPlayer::SwitchOutputFile(wchar_t* path) {
  if (!path) return;
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  if (!m_pAven || (m_pwOutputFile && wcscmp(m_pwOutputFile, path) == 0)) {
    worker->LeaveCS();
    return;
  }
  delete[] m_pwOutputFile;
  m_pwOutputFile = CopyWide(path);
  m_pAven->StartAven(ECodecType_AAC);
  m_pAven->SetOutputFileName(m_pwOutputFile);
  AdjustCaptureFPS();
  worker->LeaveCS();
}

// A new pacer knows no quality monitor, so the stored one is attached again. The old pacer is
// destroyed here, which is why PicUpdateProc must be kept out.
void CIPlayer::ReplacePacer() {
  m_pRegulator.reset(new CTimeRegulator(m_llFrameDuration));
  m_pRegulator->SetQualityMonitor(m_pQuality);
}

// Slows capture down to 12 fps for a software encoder and never speeds it up. If the hub cannot
// tell which encoder it uses, or the frame duration is already 833333 or longer, the rate stays.
// Callers hold the worker's lock.
void CIPlayer::AdjustCaptureFPS() {
  if (!m_pAven) return;
  bool hardware = true;
  if (!m_pAven->IsUsingHWVEnc(&hardware) || hardware || m_llFrameDuration >= kSoftwareFrameDuration) return;
  m_llFrameDuration = kSoftwareFrameDuration;
  ReplacePacer();
  dprintf("[CIPlayer::AdjustCaptureFPS] set capture fps to %d (SW encode)\n", 12);
}

void CIPlayer::SetAven(IAven* hub) {
  dprintf("[CIPlayer] SetAven to 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hub)));
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  m_pAven = hub;
  AdjustCaptureFPS();
  worker->LeaveCS();
}

void CIPlayer::SetTivo(ITivo* tivo) {
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  m_pTivo = tivo;
  worker->LeaveCS();
}

void CIPlayer::SetWcam(IWcam* wcam) {
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  if (m_pBlender) m_pBlender->SetWcam(wcam);
  m_pWcam = wcam;
  worker->LeaveCS();
}

// Only the blender learns of these two; m_pWcam keeps what SetWcam stored.
void CIPlayer::SetWcam2(IWcam* first, IWcam* second) {
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  if (m_pBlender) m_pBlender->SetWcam2(first, second, false);
  worker->LeaveCS();
}

// Ends the pushing but leaves the hub, picture and layout as they are. Forgetting the output path
// lets a later SwitchImage with the same file start the recording again.
void CIPlayer::StopPlay() {
  dprintf("\n");
  dprintf("[CIPlayer::StopPlay] >>\n");
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  m_bPlaying.store(false);
  delete[] m_pwOutputFile;
  m_pwOutputFile = nullptr;
  worker->LeaveCS();
  {
    std::lock_guard<std::mutex> hold(m_meterLock);
    m_fpsMeter.Reset();
  }
  dprintf("[CIPlayer::StopPlay] <<\n");
  dprintf("\n");
}

NSWindow* CIPlayer::GetWindowHandle() { return m_pBlender ? m_pBlender->GetWindowHandle() : nullptr; }

NSWindow* CIPlayer::GetW2Handle() { return m_pBlender ? m_pBlender->GetW2Handle() : nullptr; }

// Saves the blender's current output at full output size, not the loaded picture. The worker's
// lock keeps the next blend from changing the pixels during the copy. The frame is not released
// here, as no reference was taken; the context is.
void CIPlayer::Snapshot(wchar_t* path) {
  if (!m_pBlender) return;
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  vxrtc::PlatformPixelBuffer* frame = m_pBlender->GetRTPB();
  CGContext* context = CGContext::Create(static_cast<int>(m_uWidth), static_cast<int>(m_uHeight));
  if (frame && context) {
    frame->LockBaseAddress(0);
    for (unsigned row = 0; row < m_uHeight; ++row) {
      memcpy(context->Data() + static_cast<size_t>(row) * context->BytesPerRow(),
             frame->PlaneData(0) + static_cast<size_t>(row) * frame->PlaneStride(0), static_cast<size_t>(m_uWidth) * 4);
    }
    // The rows were written behind cairo's back, so it must be told before the surface is used
    // again.
    cairo_surface_mark_dirty(context->Surface());
    // A relative path lands under the home directory.
    SavePicture(context, static_cast<int>(m_uWidth), static_cast<int>(m_uHeight), path);
    frame->UnlockBaseAddress(0);
  }
  if (context) context->Release();
  worker->LeaveCS();
}

void CIPlayer::SetLayout(SLayoutParameters* layout) {
  dprintf("[CIPlayer] SetLayout 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(layout)));
  if (!layout) return;
  dprintf(L"[CIPlayer] New layout: BG Image(%ls)\n", layout->pwBGImage ? layout->pwBGImage : L"NULL");
  dprintf("[CIPlayer] Main region: %d, %d, %d, %d\n", static_cast<int>(layout->rcMain.left),
          static_cast<int>(layout->rcMain.top), static_cast<int>(layout->rcMain.right),
          static_cast<int>(layout->rcMain.bottom));
  dprintf("[CIPlayer] Sub1 region(%d, %d, %d, %d), Sub2 region(%d, %d, %d, %d)\n",
          static_cast<int>(layout->rcSub1.left), static_cast<int>(layout->rcSub1.top),
          static_cast<int>(layout->rcSub1.right), static_cast<int>(layout->rcSub1.bottom),
          static_cast<int>(layout->rcSub2.left), static_cast<int>(layout->rcSub2.top),
          static_cast<int>(layout->rcSub2.right), static_cast<int>(layout->rcSub2.bottom));
  CThreader* worker = m_pWorker.load();
  // Taken before m_picLock, the same order as in PicUpdateProc.
  worker->EnterCS();
  {
    std::lock_guard<std::recursive_mutex> hold(m_picLock);
    CopyLayout(layout);
    if (m_pBlender) m_pBlender->SetBGImage(layout->pwBGImage);
    m_bLayoutChanged.store(true);
    UpdatePicPB();
  }
  // Called after m_picLock is released but still inside the worker's section, so no pass runs
  // between the new layout and the new file.
  SwitchOutputFile(layout->pwOutputFile);
  worker->LeaveCS();
}

void CIPlayer::SetQualityMonitor(IQuality* quality) {
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  // Stored as well as attached, because ReplacePacer needs it for each later pacer.
  m_pQuality = quality;
  if (m_pRegulator) m_pRegulator->SetQualityMonitor(quality);
  worker->LeaveCS();
}

// Returns the rate really set. The request is held to 1..30, and to 12 when the hub reports a
// software encoder: 0 gives 1, 60 gives 30. Raising 0 to 1 also keeps the division below valid.
unsigned int CIPlayer::SetCaptureRate(unsigned int fps) {
  unsigned int rate = fps == 0 ? 1 : (fps > 30 ? 30 : fps);
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  bool hardware = true;
  if (m_pAven && m_pAven->IsUsingHWVEnc(&hardware) && !hardware && rate > 12) rate = 12;
  dprintf("[CIPlayer] SetCaptureRate %d -> %d\n", fps, rate);
  // Durations count 10000000 units to the second, so 30 fps gives 333333 and 12 fps gives 833333,
  // exactly kSoftwareFrameDuration.
  m_llFrameDuration = 10000000 / rate;
  ReplacePacer();
  worker->LeaveCS();
  return rate;
}

long long CIPlayer::FrameDuration() {
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  const long long duration = m_llFrameDuration;
  worker->LeaveCS();
  return duration;
}

// This is the measured rate of pushed frames, not the one requested. It has its own lock, so
// asking does not wait for a running pass.
float CIPlayer::GetCaptureRate() {
  std::lock_guard<std::mutex> hold(m_meterLock);
  return m_fpsMeter.GetFPS();
}

void CIPlayer::SetText(unsigned int a, unsigned int b, bool c, bool d, unsigned int e, unsigned int f, wchar_t* text) {
  CThreader* worker = m_pWorker.load();
  worker->EnterCS();
  if (m_pBlender) m_pBlender->SetText(a, b, c, d, e, f, text);
  worker->LeaveCS();
}

void CIPlayer::StartAnnotation() {
  m_bAnnotating.store(true);
  if (m_pBlender) m_pBlender->StartAnnotation();
}

void CIPlayer::StopAnnotation() {
  m_bAnnotating.store(false);
  if (m_pBlender) m_pBlender->StopAnnotation();
}

void CIPlayer::ClearAnnotation() {
  if (m_pBlender) m_pBlender->ClearAnnotation();
}

void CIPlayer::Undo() {
  if (m_pBlender) m_pBlender->Undo();
}

void CIPlayer::SetPen(unsigned int colour, unsigned int width) {
  if (m_pBlender) m_pBlender->SetPen(colour, width);
}

void CIPlayer::SetColorCursor(int colour, int size) {
  if (!m_pBlender) return;
  // Both indexes are checked before the tables are read; a value out of range clears the cursor
  // pair.
  if (colour >= 0 && colour < kCursorColours && size >= 0 && size < kCursorSizes) {
    m_pBlender->SetCursor(g_CursorColorDT[colour][size], g_CursorColorRT[colour][size]);
  } else {
    m_pBlender->SetCursor(nullptr, nullptr);
  }
}

bool CIPlayer::HasAnnotation() { return m_pBlender ? m_pBlender->HasAnnotation() : false; }

void CIPlayer::EnableDualHead(bool on) { dprintf("[CIPlayer] EnableDualHead to %d Not implemented\n", on ? 1 : 0); }

void CIPlayer::GetPictureSize(unsigned* width, unsigned* height) {
  std::lock_guard<std::recursive_mutex> hold(m_picLock);
  *width = m_uPicWidth;
  *height = m_uPicHeight;
}

// Reading the pointer and adding the reference happen under one lock, otherwise UpdatePicPB could
// release the frame in between. The caller must release the result.
vxrtc::PlatformPixelBuffer* CIPlayer::RetainMainFrame() {
  std::lock_guard<std::recursive_mutex> hold(m_picLock);
  return m_pMainFrame ? m_pMainFrame->Retain() : nullptr;
}

// Plain function for CThreader; ctx is the this pointer given in InitIPlayer.
int CIPlayer::GIPlayerProc(void* ctx, CTicket* input, CTicket* output) {
  return static_cast<CIPlayer*>(ctx)->PicUpdateProc(input, output);
}

// One pass of the worker: ask the pacer, blend, then push or drop the frame. The tickets carry
// nothing needed here and are freed at once.
int CIPlayer::PicUpdateProc(CTicket* input, CTicket* output) {
  if (input) input->Free();
  if (output) output->Free();
  CThreader* worker = m_pWorker.load();
  // The thread may get here before InitIPlayer has stored the pointer, hence the null test.
  if (!worker || !m_bPlaying.load()) return 33;
  worker->EnterCS();
  bool good = true;
  bool keyFrame = false;
  long long pts = 0;
  m_pRegulator->RegulateTime(&pts, &good, &keyFrame);
  m_pRegulator->UpdateGoodTime();
  vxrtc::PlatformPixelBuffer* frame = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(m_picLock);
    // exchange reads and clears the flag in one step, so a change made after this point is kept
    // for the next pass. The layout goes to the blender only when it changed.
    const bool layoutChanged = m_bLayoutChanged.exchange(false);
    const bool pictureChanged = m_bPicChanged.exchange(false);
    m_pBlender->BlendMainToPB(m_pMainFrame, layoutChanged ? &m_layout : nullptr, pictureChanged, &frame);
  }
  if (frame && m_pAven) {
    // The key frame is requested before the push and also when this frame is dropped.
    if (keyFrame) m_pAven->ForceKeyFrame();
    if (good) {
      // The pushed frame is not released here, unlike on the two other paths, so the hub takes
      // over the reference. Only pushed frames count for the meter.
      m_pAven->PushMFSample(0, frame, nullptr);
      std::lock_guard<std::mutex> hold(m_meterLock);
      m_fpsMeter.AddAFrame();
    } else {
      frame->Release();
    }
  } else if (frame) {
    frame->Release();
  }
  worker->LeaveCS();
  return 1;
}

// Bit 0 of flags travels in b and bit 1 through the pointer: flags 2 gives b = 0 and *p = 32768.
// The pointer refers to a local, so a callback must read it before returning.
void CIPlayer::OnWmKeyDown(unsigned int key, long flags) {
  unsigned int shift = (flags & 2) ? 32768 : 0;
  Notify(IPlayer_Notify_KeyDown, key, (flags & 1) ? 32768 : 0, &shift);
}

void CIPlayer::OnWmLButtonDown(NSWindow*, int, int) { Notify(IPlayer_Notify_LButtonDown, 0, 0, nullptr); }

void CIPlayer::OnWmMouseWheel(unsigned int delta) { Notify(IPlayer_Notify_MouseWheel, delta, 0, nullptr); }

void CIPlayer::OnWm2Close(NSWindow* window) {
  dprintf("[CIPlayer] OnWm2Close with 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
  Notify(IPlayer_Notify_W2Close, 0, 0, nullptr);
}

// The new size itself is not used; marking the picture as changed makes the next pass tell the
// blender.
void CIPlayer::OnWm2Size(unsigned int, int, int) { m_bPicChanged.store(true); }

}  // namespace zorvik

// The time logged covers the whole construction, including the start of the worker. The caller
// owns the player and ends it with ReleaseIPlayer.
IIPlayer* CreateIPlayer(unsigned int width, unsigned int height, IPlayerNotifyCallback notify, void* ctx) {
  const uint64_t start = zorvik::MonotonicMs();
  zorvik::dprintf("\n");
  zorvik::dprintf("[CreateIPlayer] >> (%ux%u, pCallbackCtx:0x%p, pCallback:0x%p)\n", width, height, ctx,
                  reinterpret_cast<void*>(notify));
  auto* player = new zorvik::CIPlayer(width, height, notify, ctx);
  zorvik::dprintf("[CreateIPlayer] << (0x%p, 0x%p) (%u ms)\n", static_cast<void*>(player), ctx,
                  static_cast<unsigned>(zorvik::MonotonicMs() - start));
  zorvik::dprintf("\n");
  return player;
}
