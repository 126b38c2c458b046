// The render thread: its loop, the requests it serves and the commit that
// hands a recorded frame over.
#include "modules/scenegl/crender.h"

#include <algorithm>

#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/platform/window_glue.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/texture.h"
#include "modules/scenegl/texture_atlas.h"
#include "modules/scenegl/texture_cell.h"
#include "modules/scenegl/texture_movie.h"
#include "vesk/interpolator/interpolator.h"

namespace {

// The window's context lock (recursive), held by whoever draws with or
// presents the context; absent for a window without a context.
class ContextLock {
 public:
  // The lock is looked up once and kept, so the destructor releases the same lock that was taken
  // here. With no lock to take, both ends do nothing.
  explicit ContextLock(void* window) {
    scenegl::CGLContextObj context = scenegl::GetCGLContext(window, nullptr);
    m_lock = context ? context->lock : nullptr;
    if (m_lock) m_lock->Lock();
  }
  ~ContextLock() {
    if (m_lock) m_lock->Unlock();
  }
  // A copy would unlock a second time for a single Lock.
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;

 private:
  KCritSec* m_lock;
};

// The whole-millisecond count of a render-clock time.
unsigned long Milliseconds(double seconds) { return static_cast<unsigned long>(seconds * 1000.0); }

constexpr unsigned int kFirstPaintMessage = 1123;
constexpr unsigned int kFirstPaintParameter = 6;

}  // namespace

// Each turn of the loop serves one request or makes one step, and a waiting request goes first.
// Once stopped, the thread skips CheckRequest and goes straight to GetRequest, so nothing is
// composed unless a request asks for it.
uintptr_t CRender::ThreadProc() {
  const double start = IRender::GetTime();
  m_fRenderTime = start;
  m_bRenderRunning = true;
  m_rgnPending.Clear();
  m_params = COMPOSESCENE_PARAMETERS{0, 0, start, start, false, 60000, 1001, 0, false};
  // Starts in credit, so the budget test in RenderStep does not hold back the first frame by
  // itself. The average cost of 0 below marks that no frame has been measured yet.
  m_fCPUBudget = 0.1;
  m_fAverageCost = 0;
  m_fPreviousStep = start;
  m_fRateWindowStart = start;
  m_bFirstFrame = true;
  // Sends the first CheckSceneState down its moved branch, which marks the whole window dirty
  // without needing a pending region.
  m_evMove.Set();
  m_perf.composeStart = IRender::GetTime();
  m_perf.presentStart = IRender::GetTime();
  m_perf.presentEnd = IRender::GetTime();
  m_perf.expectedNextPresent = IRender::GetTime();
  m_perf.replayDuration = 0;
  m_perf.presentLatency = 0;

  bool quit = false;
  while (!quit) {
    // Opened and closed once per turn. A new branch in the loop must still reach UninitThread, so
    // no early continue or return may skip it.
    void* scope = scenegl::InitThread();
    IHWResource::FreeDeadResource(m_pRender);
    unsigned long word;
    if (m_bRenderRunning && !CheckRequest(&word)) {
      if (m_bPassiveMode) {
        // In passive mode the loop composes nothing on its own. Frames come from refresh and frame
        // update requests, and the wait is bounded so that the loop comes round to
        // FreeDeadResource again.
        m_evRequest.Wait(10);
      } else {
        RenderStep(false);
      }
    } else {
      // The word is the address of the request, which therefore has to stay valid until the
      // handler has replied.
      word = GetRequest();
      quit = HandleRequest(*reinterpret_cast<const RenderRequest*>(word));
    }
    scenegl::UninitThread(scope);
  }

  if (m_pRender) {
    // The scratch targets go with the thread that drew into them.
    ReleaseScratchTargets();
    m_pRender->DeleteDeviceObjects();
    IHWResource::OnDeleteDeviceObjects(m_pRender);
    // Comes last, so resources that die in the two calls above are freed too; the loop is no
    // longer there to do it.
    IHWResource::FreeDeadResource(m_pRender);
  }
  return 0;
}

// The number of refreshes picture n should stay up, less those already gone since the last
// present. At 60 refreshes and a rate of 24000/1001, n = 2 gives a = 5 and b = 2, so 3; n = 3
// gives 7 and 5, so 2. If 0.02 s have passed, one refresh is taken off. The result is at least 1,
// even with a limit of 0.
int CRender::PresentInterval(int64_t n, unsigned int refresh, uint64_t rateNum, uint64_t rateDen,
                             double sinceLast, int limit) {
  if (rateNum == 0) return 1;
  // Signed copies matter: for n = 0 the second product is negative, and unsigned arithmetic would
  // turn it into a huge count.
  const int64_t num = static_cast<int64_t>(rateNum), den = static_cast<int64_t>(rateDen);
  const int32_t a = static_cast<int32_t>(n * refresh * den / num);
  const int32_t b = static_cast<int32_t>((n - 1) * refresh * den / num);
  const int32_t c = b + static_cast<int32_t>(sinceLast * refresh);
  return std::max(1, std::min(a - c, limit));
}

// Fractions of a millisecond are dropped, so 1000 / 60 waits 16 ms. Zero or a negative time does
// not wait.
void CRender::WaitRequest(float ms) { m_evRequest.Wait(ms > 0 ? static_cast<uint32_t>(ms) : 0); }

// The window's size as a rectangle at the origin: 100, 50, 740, 530 becomes 0, 0, 640, 480.
// Without a renderer it is empty.
tagRECT CRender::WholeWindow() {
  tagRECT w{0, 0, 0, 0};
  if (m_pRender) m_pRender->DxGetWindowRect(&w);
  return tagRECT{0, 0, w.right - w.left, w.bottom - w.top};
}

// The single-pass loop lets every early exit break to the shared tail, which records a failure,
// answers a waiting caller and decides whether to block. A return from inside the loop would leave
// a frame update request without its reply.
void CRender::RenderStep(bool servingFrameUpdate) {
  const unsigned int target = m_nTargetFrameRate;
  // Waits of 1000 / fps ms; a rate of 0 (never set) waits a second.
  const unsigned int fps = std::max(1u, target);
  const unsigned int refresh = std::max(1u, m_nRefreshRate);
  // The most refreshes one picture may stay up: 60 refreshes with a controlled rate of 30 give 2,
  // without frame control 6. A target above the refresh rate gives 0, which PresentInterval raises
  // to 1.
  const int limit = static_cast<int>(refresh / (m_bFrameControl && target != 0 ? target : 10u));
  const double now = IRender::GetTime();
  bool idle = false;
  // A budget wait paces a scene that still moves: it must not end in the
  // wait for a wake-up, which nothing would send.
  bool pacing = false;
  bool failed = false;
  // Process-wide switches that hints change from other threads.
  const bool cpuBound = __atomic_load_n(&g_Config.CPUBound, __ATOMIC_RELAXED) != 0;

  do {
    bool sleep = !m_bRenderRunning || m_vFront.empty();
    // A frame that renders to a texture is wanted even when the window cannot be seen, and the
    // first frame must be attempted so that its message gets posted.
    if (!sleep && !m_bFrontRendersToTexture && !m_bFirstFrame) {
      sleep = scenegl::IsWindowMiniaturized(m_hWnd) ||
              (!m_bBackgroundRender && !scenegl::IsWindowVisible(m_hWnd));
    }
    if (sleep) {
      WaitRequest(1000.0f / fps);
      m_fRenderTime = IRender::GetTime();
      idle = true;
      break;
    }

    // Outside video mode this counts as updated, which skips the throttle below.
    const bool movieUpdated = !m_params.videoMode || CheckMovieUpdate();
    if (!movieUpdated) {
      // Without a new movie picture, the step holds off until the current one has been up for its
      // share of refreshes. At 60 refreshes the rate is 24000; frame count 2 gives 5 - 2 = 3
      // refreshes, so nothing is composed until 50 ms after the last present.
      const int64_t rate = std::min<int64_t>(static_cast<int64_t>(refresh) * 400, 24000);
      const int64_t frames = static_cast<int64_t>(m_nFrameCount);
      const int64_t a = frames * refresh * 1001 / rate;
      const int64_t b = (frames - 1) * refresh * 1001 / rate;
      int64_t n = std::min<int64_t>(a - b, limit);
      if (n < 0) n = 0;
      if (static_cast<double>(n) / refresh > now - m_params.lastPresent) {
        WaitRequest(1);
        idle = true;
        break;
      }
    }

    const float load = m_fCPULoad;
    // The budget earns the allowed load for each second that passes, and a composed frame spends
    // the average cost. With a load of 0.5 and a cost of 10 ms, a frame is earned every 20 ms.
    m_fCPUBudget += (now - m_fPreviousStep) * load;
    m_fPreviousStep = now;
    // Limits the debt, so that one very slow frame cannot stall the scene for long. With a load of
    // 0.5 the floor is -0.1, which is earned back in 0.2 s.
    m_fCPUBudget = std::max(m_fCPUBudget, static_cast<double>(std::min(load, -0.1f)));
    if (cpuBound && !m_params.videoMode && m_fCPUBudget < 0) {
      WaitRequest(1);
      idle = true;
      pacing = true;
      break;
    }

    // Has to run before CheckSceneState: changed values add their rectangles to the pending
    // region, and with nothing pending the check turns the frame down.
    UpdateAnimation(now, &m_rgnPending);

    const int r = CheckSceneState(!m_bFrontRendersToTexture, &m_rgnPending);
    if (r != 0) {
      if (r == 1) {
        WaitRequest(1000.0f / fps);
      } else if (r == 2 && m_params.videoMode) {
        // Video polls at short intervals for the next picture; the tail does not block in video
        // mode either.
        WaitRequest(1);
      } else {
        WaitRequest(1000.0f / refresh);
      }
      m_fRenderTime = IRender::GetTime();
      idle = true;
      break;
    }

    // ComposeScene does not rewind the replay position itself, so its caller must.
    m_nReplayPos = 0;
    failed = !ComposeScene(&m_params, movieUpdated, limit, nullptr);
    if (m_bFirstFrame) {
      // Reported whether or not the attempt drew.
      m_bFirstFrame = false;
      scenegl::PostMessage(m_hWnd, kFirstPaintMessage, kFirstPaintParameter, 0);
    }

    const bool video = IsRenderCommandVideoMode();
    // The period is one refresh in ten-millionths of a second, 166666 at 60 refreshes. Video mode
    // lasts only while some movie accepts the notification.
    const bool notified = video && NotifyAllMovieVsync(10000000ul / refresh);
    m_params.videoMode = video && notified;

    if (__atomic_load_n(&g_Config.AutoRecoverVRAM, __ATOMIC_RELAXED) && IHWResource::s_bLowVRAM) {
      KAutoLock lock(CTexture::s_csTexture);
      IHWResource::s_bLowVRAM = false;
    }
    // The rate is averaged over at least five seconds: 303 frames in 5.05 s give 60. Only a step
    // that composed gets here, so an idle scene keeps its last figure.
    if (now - m_fRateWindowStart > 5.0) {
      m_perf.framesPerSecond = m_params.frames / (now - m_fRateWindowStart);
      m_params.frames = 0;
      m_fRateWindowStart = now;
    }
    if (m_pRender) m_params.renderCost += m_pRender->DxGetShowFrameTime();
    m_fRenderTime = now;
    if (cpuBound && !m_params.videoMode) {
      // The first measured frame seeds the average with a tenth of its cost, and later ones weigh
      // 5 percent. Two frames of 20 ms give 2 ms, then 1.9 + 1 = 2.9 ms.
      m_fAverageCost =
          m_fAverageCost == 0 ? m_params.renderCost / 10 : 0.95 * m_fAverageCost + 0.05 * m_params.renderCost;
      m_fCPUBudget -= m_fAverageCost;
    }
  } while (false);

  // Stopping alone would not last, because the next commit sets the renderer running again. The
  // second flag makes Commit leave it stopped until a clear failure request arrives.
  if (failed) {
    m_bRenderRunning = false;
    m_bStoppedAfterFailure = true;
    m_bFailureReported = true;
  }
  // Must come before the wait below, which has no time limit and would keep the caller waiting
  // with it.
  if (servingFrameUpdate) Reply(0);
  // Blocks only if the step composed nothing, was not merely pacing, no caller waits and no video
  // plays. From then on only m_evWake ends the wait; setting m_evRequest alone does not.
  if (idle && !pacing && m_nCallersWaiting == 0 && !m_params.videoMode) {
    m_evWake.Wait(KEvent::kInfinite);
    // Consumed after the wake-up: a set while this thread composed is still
    // seen, and the step that follows samples whatever woke it.
    m_evWake.Reset();
  }
}

// Recalculates the animated values and writes the changed ones straight into the front commands,
// collecting the areas to redraw in the pending region. Only the first target's manager is locked,
// so the targets of one frame are expected to share it.
void CRender::UpdateAnimation(double time, KRegion* pending) {
  if (m_pFrontAnim->empty()) return;
  IInterpolatorManager* manager = m_pFrontAnim->front().interpolator->GetManager();
  manager->Lock();
  // One time for the whole list, so that values animated together stay in step.
  const unsigned long ms = Milliseconds(time);
  const bool animate = m_bUseAnimation;
  int64_t lastSight = -1;
  for (const AnimTarget& target : *m_pFrontAnim) {
    IInterpolator* interpolator = target.interpolator;
    interpolator->CalValue(ms, animate);
    const float v = interpolator->GetValue();
    const bool stable = interpolator->IsStable();
    // The interpolator has already been advanced; only the write is skipped when its word lies
    // past the end of the commands.
    if (target.word >= m_vFront.size()) continue;
    // The float fills the low 32 bits of the word, and the high half is kept as it was.
    RenderWord& w = m_vFront[target.word];
    // An interpolator that is still moving marks its area even if its value did not change this
    // time. Otherwise the step could find nothing pending and block in the middle of an animation.
    if (FloatFromWord(w) == v && stable) continue;
    // Python's thread may copy this word (ReuseSight) while it changes.
    __atomic_store_n(&w, (w & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(WordFromFloat(v)), __ATOMIC_RELAXED);
    // Neighbouring targets of one sight add its rectangle once. The list need not be sorted, since
    // adding the same rectangle again changes nothing.
    if (static_cast<int64_t>(target.sight) == lastSight) continue;
    lastSight = target.sight;
    // Outside any sight, or a sight whose words are cut off: the whole
    // window, since no rectangle describes the change.
    const size_t s = target.sight;
    tagRECT r;
    if (s == 0 || s + 4 >= m_vFront.size()) {
      r = WholeWindow();
    } else {
      // The four words after the sight's own hold left, top, right and bottom. A sight at word 10
      // uses 11 to 14, so at least 15 words must exist.
      r = tagRECT{static_cast<int64_t>(m_vFront[s + 1]), static_cast<int64_t>(m_vFront[s + 2]),
                  static_cast<int64_t>(m_vFront[s + 3]), static_cast<int64_t>(m_vFront[s + 4])};
    }
    pending->Combine(&r);
  }
  manager->Unlock();
}

// Returns 0 to compose, 1 for a window without area, 2 when nothing is pending and 3 when the
// pending area lies outside the window. RenderStep picks its wait by these values. Without the
// emptiness test, a frame that renders to a texture passes even if the window has no size.
int CRender::CheckSceneState(bool emptinessTest, KRegion* pending) {
  bool moved = false;
  tagRECT w{0, 0, 0, 0};
  if (m_evMove.Check()) {
    if (m_pRender) m_pRender->_NotifyMove(m_bPassiveMode);
    if (m_pRender) m_pRender->DxGetWindowRect(&w);
    moved = true;
    m_rcDirty = tagRECT{0, 0, w.right - w.left, w.bottom - w.top};
  } else if (m_pRender) {
    m_pRender->DxGetWindowRect(&w);
  }
  // Background rendering composes the whole window on every check, whether anything changed or
  // not.
  if (m_bBackgroundRender) {
    m_rcDirty = tagRECT{0, 0, w.right - w.left, w.bottom - w.top};
    return 0;
  }
  if (emptinessTest && (w.right <= w.left || w.bottom <= w.top)) return 1;
  m_bDirtyRect = false;
  // m_bDirtyRect is false by now, so a move presents the whole window, not a part of it.
  if (moved) return 0;
  if (pending->IsEmpty()) return 2;
  tagRECT box;
  pending->GetBox(&box);
  // Cleared before clipping, so a change outside the window is dropped after one look and does not
  // come back at every step.
  pending->Clear();
  const int64_t x0 = std::max<int64_t>(box.left, 0), y0 = std::max<int64_t>(box.top, 0);
  // With a window of 0, 0, 640, 480, a box of -10, 20, 700, 100 is clipped to 0, 20, 640, 100.
  int64_t x1 = std::max<int64_t>(std::min<int64_t>(w.right, box.right), 0);
  int64_t y1 = std::max<int64_t>(std::min<int64_t>(w.bottom, box.bottom), 0);
  // A window without a size has no edge to clip against, so the right and bottom of the box are
  // kept.
  if (!emptinessTest && (w.right == 0 || w.bottom == 0)) {
    x1 = std::max<int64_t>(box.right, 0);
    y1 = std::max<int64_t>(box.bottom, 0);
  }
  if (x1 <= x0 || y1 <= y0) return 3;
  m_bDirtyRect = true;
  m_rcDirty = tagRECT{x0, y0, x1, y1};
  return 0;
}

// Replays the front commands and presents the result; false when beginning, ending or presenting
// the frame failed. The render target is locked first and the context inside it, and they are
// released in reverse; new code should keep that order.
bool CRender::ComposeScene(COMPOSESCENE_PARAMETERS* params, bool movieUpdated, int limit, const RView* view) {
  if (m_vFront.empty()) return true;
  bool failed = false;
  const double start = IRender::GetTime();
  // Holds the start time for now; the elapsed time replaces it once the replay is done.
  params->renderCost = start;
  m_perf.composeStart = start;
  for (CTexture*& slot : m_pTextures) slot = nullptr;
  m_bSlot0Ready = true;
  m_bRenderedToTexture = false;
  m_bFrontRendersToTexture = false;

  m_pRender->LockRenderTarget();
  {
    ContextLock context(m_hWnd);
    if (view) {
      m_stkRenderView.Top() = VESKRENDERVIEW{view->view, 6.2f};
      m_pRender->DxSetRenderTarget(view->target);
    } else {
      m_stkRenderView.Top() = VESKRENDERVIEW{static_cast<RENDER_VIEW>(0), 0};
    }
    m_pRender->SetRenderView(m_stkRenderView.Top().view);

    if (m_pRender->_BeginRender()) {
      CAutoPackTexture32::UpdatePackedTexture(m_pRender);
      if (m_bPassiveMode) {
        // Passive mode clears to black before the replay, with zero alpha if PassiveClear is set
        // and full alpha otherwise.
        const ARGB black(g_Config.PassiveClear ? 0 : 255, 0, 0, 0);
        m_pRender->ClearColor(0, nullptr, &black);
      }
      m_stkColor.Current() = ARGB(0xFFFFFFFFul);
      ++params->frames;
      Replay(s_opHandlers);
    } else {
      failed = true;
    }
    params->renderCost = IRender::GetTime() - start;
    m_perf.replayDuration = params->renderCost;

    if (g_Config.ShowDirty) {
      _PushAll();
      // The identity transform keeps whatever the replay left on the stacks from shifting the
      // dirty rectangle.
      _IdentityAll();
      m_pRender->_DrawDirty(m_bDirtyRect ? &m_rcDirty : nullptr);
      _PopAll();
    }
    if (!m_pRender->_EndRender()) failed = true;
    const bool movieInfo = params->videoMode && GetMovieFrameInfo(params);

    if (!failed && !m_bBackgroundRender) {
      const unsigned int refresh = std::max(1u, m_nRefreshRate);
      const unsigned int fps = m_nTargetFrameRate;
      const int64_t composed = static_cast<int64_t>(m_nFrameCount);
      int interval = m_bPassiveMode ? 0 : 1;
      if (m_bFrameControl && fps != 0) {
        // At 60 refreshes, a target of 30 becomes 30000/1001 and gives two refreshes per frame.
        interval = PresentInterval(composed, refresh, uint64_t{fps} * 1000, 1001,
                                   IRender::GetTime() - params->lastPresent, limit);
      }
      // A new movie picture sets the pace itself and replaces the interval chosen above.
      if (movieUpdated && movieInfo) {
        interval = PresentInterval(params->movieFrame, refresh, params->movieRateNum, params->movieRateDen,
                                   IRender::GetTime() - params->lastMoviePresent, limit);
      }
      m_perf.presentStart = IRender::GetTime();
      if (!m_pRender->_Present(m_bDirtyRect ? &m_rcDirty : nullptr, params->presentFlag, interval)) failed = true;
      const double t = IRender::GetTime();
      params->lastPresent = t;
      // Outside video mode movieUpdated is normally true, so this stamp follows each present and
      // is recent when a movie starts.
      if (movieUpdated) params->lastMoviePresent = t;
      m_perf.presentEnd = t;
      const float duration = static_cast<float>(interval) / static_cast<float>(refresh);
      m_perf.expectedNextPresent = t + duration;
      // The upper bound wins: at 60 refreshes an interval of 1 keeps the latency between 4 and
      // about 16.7 ms, while the passive interval of 0 makes it 0.
      m_perf.presentLatency = std::min(std::max(m_perf.presentLatency, 0.004), static_cast<double>(duration));
    }
  }
  // Failed and unpresented frames count as well; the pacing sums use this number as their
  // position.
  ++m_nFrameCount;
  // Scratch targets live only while frames keep rendering into them.
  if (!m_bRenderedToTexture && m_vRenderTargets.size() > 1) {
    ContextLock context(m_hWnd);
    ReleaseScratchTargets();
  }
  m_pRender->UnlockRenderTarget();
  return !failed;
}

// A refresh on request. Setting m_evMove makes the check accept the whole window even if nothing
// changed, and the emptiness test is off. The limit of 0 holds any paced present to one refresh.
void CRender::ComposeNow() {
  if (!m_bRenderRunning) return;
  m_evMove.Set();
  UpdateAnimation(IRender::GetTime(), &m_rgnPending);
  if (CheckSceneState(false, &m_rgnPending) != 0) return;
  m_nReplayPos = 0;
  ComposeScene(&m_params, false, 0, nullptr);
}

bool CRender::IsRenderCommandVideoMode() {
  if (m_pFrontAnim->empty()) return false;
  IInterpolatorManager* manager = m_pFrontAnim->front().interpolator->GetManager();
  if (manager) manager->Lock();
  bool video = false;
  for (const AnimTarget& target : *m_pFrontAnim) {
    if (CMovieTexture::HasInterpolator(target.interpolator)) {
      video = true;
      break;
    }
  }
  if (manager) manager->Unlock();
  return video;
}

// Unlike the search above, this does not stop at the first match, because every movie in the frame
// has to hear of the refresh.
bool CRender::NotifyAllMovieVsync(unsigned long period) {
  if (m_pFrontAnim->empty()) return false;
  IInterpolatorManager* manager = m_pFrontAnim->front().interpolator->GetManager();
  if (manager) manager->Lock();
  bool accepted = false;
  for (const AnimTarget& target : *m_pFrontAnim) {
    if (CMovieTexture::NotifyMovieVsync(target.interpolator, static_cast<long long>(period))) accepted = true;
  }
  if (manager) manager->Unlock();
  return accepted;
}

bool CRender::CheckMovieUpdate() { return CMovieTexture::CheckUpdate(); }

bool CRender::GetMovieFrameInfo(COMPOSESCENE_PARAMETERS* params) {
  return CMovieTexture::GetFrameInfo(&params->movieRateNum, &params->movieRateDen, &params->movieFrame);
}

// Makes the recorded frame the front one. It runs between steps on the render thread, so no replay
// is reading the lists as they change places, and the reply goes out only after it returns.
void CRender::Commit(int code) {
  m_vFront.swap(m_vBack);
  // The storage of the retired frame becomes the next recording buffer, emptied and written from
  // the start.
  m_vBack.clear();
  m_nWritePos = 0;
  // Only the pointers change places. The back lists now hold the retired frame's entries, which
  // are not cleared here.
  std::swap(m_pFrontAnim, m_pBackAnim);
  std::swap(m_pFrontRes, m_pBackRes);
  std::swap(m_pFrontMsg, m_pBackMsg);
  if (!m_rgnRecorded.IsEmpty()) {
    // Added to what is pending, not put in its place, so the areas of an earlier commit that was
    // never composed are still redrawn.
    m_rgnPending.Combine(m_rgnRecorded);
    m_rgnRecorded.Clear();
  }
  if (!m_bStoppedAfterFailure) m_bRenderRunning = true;
  // The commit's kind decides which manager starts, and the animations count from the moment of
  // the commit. A frame without animated values starts neither.
  if (!m_pFrontAnim->empty()) {
    unsigned long ms = Milliseconds(IRender::GetTime());
    (code == RENDER_CMD_COMMIT ? m_pDefaultManager : m_pDrawWaitManager)->Active(ms);
  }
  // Deferred cell updates become uploads with the frame they belong to.
  CAutoCellTexture::UpdateAllDirty();
  CRenderTexture::UpdateAllDirty();
  m_bFrontRendersToTexture = m_bRecordingToTexture;
  m_bRecordingToTexture = false;
  ++m_nPaintNumber;
  // Treats the next composed frame as a first one again: it skips the visibility test and posts
  // the first paint message.
  if (m_bFirstPaintRequest) {
    m_bFirstFrame = true;
    m_bFirstPaintRequest = false;
  }
}

// True only for quit, which ends the loop. Every case replies exactly once, and nothing is read
// from the request after that, since the caller may then be gone. A new case must do the same.
bool CRender::HandleRequest(const RenderRequest& request) {
  switch (request.code) {
    case RENDER_CMD_QUIT:
      Reply(0);
      return true;
    case RENDER_CMD_COMMIT:
    case RENDER_CMD_COMMIT_DRAW_WAIT:
      Commit(request.code);
      Reply(0);
      return false;
    case RENDER_CMD_NOTIFY_MOVE:
      if (!m_bStoppedAfterFailure && m_pRender) m_pRender->_NotifyMove(m_bPassiveMode);
      Reply(0);
      return false;
    case RENDER_CMD_RUN:
      // Runs even after a failure, but leaves m_bStoppedAfterFailure set, so a later pause is not
      // undone by a commit.
      m_bRenderRunning = true;
      Reply(0);
      return false;
    case RENDER_CMD_PAUSE:
      m_bRenderRunning = false;
      Reply(0);
      return false;
    case RENDER_CMD_PAUSE_EMPTY:
      m_bRenderRunning = false;
      EmptyRenderCommand();
      Reply(0);
      return false;
    case RENDER_CMD_IS_RUNNING:
      Reply(m_bRenderRunning ? 1 : 0);
      return false;
    case RENDER_CMD_FRAME_UPDATE:
      // RenderStep sends the reply itself, after the frame and before any long wait.
      RenderStep(true);
      return false;
    case RENDER_CMD_CLEAR_FAILURE:
      m_bStoppedAfterFailure = false;
      Reply(0);
      return false;
    case RENDER_CMD_TRACE_COMMANDS:
      PrintRenderCommands();
      Reply(0);
      return false;
    case RENDER_CMD_LIST_COMMANDS:
      Reply(reinterpret_cast<unsigned long>(ListRenderCommands()));
      return false;
    case RENDER_CMD_FREE_UNUSED:
      IHWResource::FreeUnusedResources(m_pRender);
      Reply(0);
      return false;
    case RENDER_CMD_INIT_DEVICE_STATES:
      // Replies first, so the caller does not wait for the device states to be set.
      Reply(0);
      if (m_pRender) m_pRender->InitDeviceStates();
      return false;
    case RENDER_CMD_INIT_DEVICE_OBJECTS:
      if (m_pRender) {
        m_pRender->InitDeviceObjects();
        // Removed even when it is not created again, so the request also applies a ClearType
        // setting that was turned off.
        m_pRender->DeleteClearTypeEffect();
        if (m_bClearType) m_pRender->InitClearTypeEffect();
        m_pRender->InitAntiAliasLineEffect();
      }
      Reply(0);
      return false;
    case RENDER_CMD_DELETE_DEVICE_OBJECTS:
      if (m_pRender) m_pRender->DeleteDeviceObjects();
      Reply(0);
      return false;
    case RENDER_CMD_RESET_FAILURE:
      // Stops the renderer and forgets only that the failure was reported; the flag that holds
      // commits back is cleared by the clear failure request.
      m_bRenderRunning = false;
      m_bFailureReported = false;
      Reply(0);
      return false;
    case RENDER_CMD_CAN_RESTORE:
      Reply(m_bPassiveMode && !m_bPassiveSurface ? 0 : 1);
      return false;
    case RENDER_CMD_RENDER_TEXTURE_DATA: {
      auto* texture = reinterpret_cast<CRenderTexture*>(static_cast<uintptr_t>(request.first));
      auto* data = reinterpret_cast<CRenderTextureData*>(static_cast<uintptr_t>(request.second));
      bool read = false;
      if (m_pRender && texture) {
        ContextLock context(m_hWnd);
        // Drawing still queued has to reach the target before its pixels are read.
        m_pRender->Flush();
        read = texture->GetData(data);
      }
      Reply(read ? 1 : 0);
      return false;
    }
    case RENDER_CMD_RENDER_TEXTURE_BUFFER: {
      auto* texture = reinterpret_cast<CRenderTexture*>(static_cast<uintptr_t>(request.first));
      unsigned char* pixels = nullptr;
      if (m_pRender && texture) {
        ContextLock context(m_hWnd);
        pixels = texture->GetBuffer(request.second != 0);
      }
      Reply(reinterpret_cast<unsigned long>(pixels));
      return false;
    }
    case RENDER_CMD_REFRESH:
      ComposeNow();
      Reply(0);
      return false;
    case RENDER_CMD_PUSH_FRAME_LATENCY:
      if (m_pRender && request.first) {
        // The request carries the address of a 64-bit value, which is read before the reply and
        // need not outlive it.
        m_pRender->PushMaximumFrameLatency(
            static_cast<long>(*reinterpret_cast<const int64_t*>(static_cast<uintptr_t>(request.first))));
      }
      Reply(1);
      return false;
    case RENDER_CMD_MOVIE_TEXTURE_DATA:
      // A movie picture read where the pictures are drawn.
      Reply(reinterpret_cast<CMovieTexture*>(request.first)
                    ->GetData(reinterpret_cast<CMovieTextureData*>(request.second))
                ? 1
                : 0);
      return false;
    case RENDER_CMD_POP_FRAME_LATENCY:
      if (m_pRender) m_pRender->PopMaximumFrameLatency();
      Reply(1);
      return false;
    default:
      // An unknown code is answered too, so its caller is not left waiting.
      Reply(1);
      return false;
  }
}
