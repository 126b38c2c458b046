// The render thread: its loop, the requests it serves and the commit that
// hands a recorded frame over.
#include "modules/scenegl/crender.h"

#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/texture_cell.h"
#include "vesk/interpolator/interpolator.h"

uintptr_t CRender::ThreadProc() {
  const double start = IRender::GetTime();
  m_fRenderTime = start;
  m_bRenderRunning = true;
  m_bFirstFrame = true;
  m_evMove.Set();
  m_perf.composeStart = IRender::GetTime();
  m_perf.presentStart = IRender::GetTime();
  m_perf.presentEnd = IRender::GetTime();
  m_perf.expectedNextPresent = IRender::GetTime();
  m_perf.replayDuration = 0;
  m_perf.presentLatency = 0;

  bool quit = false;
  while (!quit) {
    IHWResource::FreeDeadResource(m_pRender);
    unsigned long word;
    if (m_bRenderRunning && !CheckRequest(&word)) {
      if (m_bPassiveMode) {
        m_evRequest.Wait(10);
      } else {
        RenderStep(false);
      }
      continue;
    }
    word = GetRequest();
    quit = HandleRequest(*reinterpret_cast<const RenderRequest*>(word));
  }

  if (m_pRender) {
    m_pRender->DeleteDeviceObjects();
    IHWResource::OnDeleteDeviceObjects(m_pRender);
    IHWResource::FreeDeadResource(m_pRender);
  }
  return 0;
}

void CRender::RenderStep(bool servingFrameUpdate) {
  // Composition joins this step with the frame pacing; until then every
  // step finds nothing to draw.
  m_fRenderTime = IRender::GetTime();
  if (servingFrameUpdate) {
    Reply(0);
    return;
  }
  // Consumed before the caller flag is read, so a request that sets it
  // after the reset is never slept through.
  m_evWake.Reset();
  if (!m_bCallerWaiting) m_evWake.Wait(KEvent::kInfinite);
}

void CRender::Commit(int code) {
  m_vFront.swap(m_vBack);
  m_vBack.clear();
  m_nWritePos = 0;
  std::swap(m_pFrontAnim, m_pBackAnim);
  std::swap(m_pFrontRes, m_pBackRes);
  std::swap(m_pFrontMsg, m_pBackMsg);
  // Deferred cell updates become uploads with the frame they belong to.
  CAutoCellTexture::UpdateAllDirty();
  if (!m_bStoppedAfterFailure) m_bRenderRunning = true;
  if (!m_pFrontAnim->empty()) {
    unsigned long ms = static_cast<unsigned long>(IRender::GetTime() * 1000.0);
    (code == RENDER_CMD_COMMIT ? m_pDefaultManager : m_pDrawWaitManager)->Active(ms);
  }
  m_bFrontRendersToTexture = m_bRecordingToTexture;
  m_bRecordingToTexture = false;
  ++m_nPaintNumber;
  if (m_bFirstPaintRequest) {
    m_bFirstFrame = true;
    m_bFirstPaintRequest = false;
  }
}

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
      Reply(0);
      if (m_pRender) m_pRender->InitDeviceStates();
      return false;
    case RENDER_CMD_INIT_DEVICE_OBJECTS:
      if (m_pRender) {
        m_pRender->InitDeviceObjects();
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
      m_bRenderRunning = false;
      m_bFailureReported = false;
      Reply(0);
      return false;
    case RENDER_CMD_CAN_RESTORE:
      Reply(m_bPassiveMode && !m_bPassiveSurface ? 0 : 1);
      return false;
    case RENDER_CMD_REFRESH:
      // Composing on demand joins with the composition step.
      if (m_bRenderRunning) m_evMove.Set();
      Reply(0);
      return false;
    case RENDER_CMD_PUSH_FRAME_LATENCY:
      if (m_pRender && request.first) {
        m_pRender->PushMaximumFrameLatency(
            static_cast<long>(*reinterpret_cast<const int64_t*>(static_cast<uintptr_t>(request.first))));
      }
      Reply(1);
      return false;
    case RENDER_CMD_POP_FRAME_LATENCY:
      if (m_pRender) m_pRender->PopMaximumFrameLatency();
      Reply(1);
      return false;
    default:
      Reply(1);
      return false;
  }
}
