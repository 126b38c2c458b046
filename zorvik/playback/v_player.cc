/*
 * Runs playback as a small state machine around m_uThreadCmd, which callers and the split thread
 * share. Callers store a request such as Start, Stop or Pause, and the split thread answers it by
 * moving on to Playing, Idle or Paused. While the state is Playing, each pass of the thread feeds
 * one unit. Seeks from Playing first bring the thread to rest, because the cursors and files it
 * uses belong to it while it feeds. Decoder events come back through OnDecoderEvent or
 * OnWmGraphNotify and go out to the user's callback through Notify.
 */
#include "zorvik/playback/v_player.h"

#include <chrono>
#include <thread>

#include "modules/gfxsupport/win32_shims.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/rtmp/tarn_rtmp.h"

namespace zorvik {

namespace {

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The decoder answers GetDShowEvent with true and no event: a bound keeps
// the graph-notify loop from spinning for ever.
constexpr int kMaxGraphEvents = 64;

// Handed to the decoder by address from a local in SetMienly, so the pointer is good only until
// that call returns.
struct MienlyRecord {
  IMienly* p;
  unsigned int a;
  unsigned int b;
};

}  // namespace

// *ok turns true only once the split thread has reported itself running. After a failure the
// object still exists and its creator has to release it; the destructor copes with a missing
// thread or decoder. The decoder is made before the thread, so the thread finds m_pIWiShow already
// settled.
CvPlayer::CvPlayer(bool* ok, const DecoderFactory& factory) {
  *ok = false;
  if (factory) {
    m_pIWiShow = factory(&CvPlayer::OnDecoderEvent, this);
    if (!m_pIWiShow) {
      dprintf("[CvPlayer] Error! Cannot create WiShow\n");
      return;
    }
  }
  m_hSplitThread = vesk::CreateThread(nullptr, 0, &CvPlayer::GSplitThread, this, 0, nullptr);
  if (!m_hSplitThread) {
    dprintf("[CvPlayer] Error! Cannot create the split thread\n");
    return;
  }
  while (!m_bThreadRunning) SleepMs(1);
  *ok = true;
}

CvPlayer::~CvPlayer() {
  dprintf("[CvPlayer] ~CvPlayer in\n");
  // Set before anything is torn down, so that OnDecoderEvent and OnWmGraphNotify turn away events
  // that arrive from now on.
  m_bDestroying = true;
  m_pQuality = nullptr;
  m_pCallback = nullptr;
  m_pContext = nullptr;
  if (m_hSplitThread) {
    m_bExit = true;
    while (m_bThreadRunning) SleepMs(1);
    // The thread has to be gone before the decoder, the index and the read buffer below are freed,
    // since FeedAnEntry uses all three.
    vesk::WaitForSingleObject(m_hSplitThread, 0xFFFFFFFFul);
    vesk::CloseHandle(m_hSplitThread);
    m_hSplitThread = nullptr;
  }
  if (m_pIWiShow) {
    m_pIWiShow->CloseWiShow();
    m_pIWiShow = nullptr;
  }
  m_pClipIndex.reset();
  FreeReadBuffer();
  m_Playlist.clear();
  // Files still open are reported, then closed rather than leaked.
  if (m_fVideo) dprintf("[CvPlayer] Error! Unexpected state, video not closed\n");
  if (m_fAudio) dprintf("[CvPlayer] Error! Unexpected state, audio not closed\n");
  if (m_fVRTMP) dprintf("[CvPlayer] Error! Unexpected state, m_fVRTMP is not closed\n");
  if (m_fARTMP) dprintf("[CvPlayer] Error! Unexpected state, m_fARTMP is not closed\n");
  CloseDataFiles();
  ClosePublisherFiles();
  delete m_pFrameInfo.exchange(nullptr);
  dprintf("[CvPlayer] ~CvPlayer out\n");
}

unsigned long CvPlayer::GSplitThread(void* self) {
  static_cast<CvPlayer*>(self)->TheSplitThread();
  return 0;
}

// Acts on one snapshot of the state per pass. Start, Stop and Pause are answered in a single pass,
// while Idle and Paused are polled every 5 ms. Playing does not sleep here, so a new request is
// seen as soon as the current unit has been fed.
void CvPlayer::TheSplitThread() {
  dprintf("[CvPlayer] TheSplitThread in\n");
  m_bThreadRunning = true;
  while (!m_bExit) {
    const uint32_t cmd = m_uThreadCmd;
    switch (cmd) {
      case kSplitIdle:
      case kSplitPaused:
        SleepMs(5);
        break;
      case kSplitStart:
        if (ReadIndexFile(true)) {
          m_uThreadCmd = kSplitPlaying;
        } else {
          // Leaving Start is what releases PlayVideo, on failure as on success; the callback is
          // how the user learns that the set did not open.
          m_uThreadCmd = kSplitIdle;
          Notify(vPlayer_Notify_NotLoaded, 0, 0, nullptr);
          SleepMs(5);
        }
        break;
      case kSplitPlaying:
        if (!FeedAnEntry()) {
          dprintf("[CvPlayer] Warning - FeedAnEntry return fail. try to resume playback\n");
          // Takes up again at the position GetPosition last stored. FeedAnEntry remembers the
          // refused unit, so a second refusal at the same place does not lead back here.
          SeekDShow(m_llLastPosition);
        }
        break;
      case kSplitStop:
        // Closed before Idle is stored, because Stop waits for Idle and then works on the same
        // index itself.
        CloseIndexFile();
        m_uThreadCmd = kSplitIdle;
        break;
      case kSplitPause:
        m_uThreadCmd = kSplitPaused;
        break;
      default:
        dprintf("[CvPlayer] warning - unexpected split thread command %d\n", cmd);
        m_uThreadCmd = kSplitIdle;
        SleepMs(5);
        break;
    }
  }
  dprintf("[CvPlayer] TheSplitThread out\n");
  m_bThreadRunning = false;
}

void CvPlayer::SetCallback(PlayerCallback callback, void* context) {
  // The context goes first: Notify loads the callback before the context, so one that sees the new
  // callback also finds its context.
  m_pContext = context;
  m_pCallback = callback;
}

void CvPlayer::Notify(EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p) {
  // One load serves both the test and the call, so clearing the callback in between cannot lead to
  // a call through null.
  PlayerCallback callback = m_pCallback;
  if (callback) callback(m_pContext, id, a, b, p);
}

// Passes on a decoder end only while m_bEndPending is set. The audio end of the last set arms it,
// and Stop and the seeks clear it, so an end belonging to an abandoned position stays silent.
void CvPlayer::OnDecoderEvent(void* context, EvPlayer_Notify_ID id, unsigned int, unsigned int, void*) {
  auto* self = static_cast<CvPlayer*>(context);
  if (id != vPlayer_Notify_End || self->m_bDestroying) return;
  // Only the end of the last set is the end of playback; a decoder that
  // ran dry for another reason is not reported.
  if (!self->m_bEndPending.exchange(false)) return;
  dprintf("[CvPlayer] decoder output ended after the last set, notifying UI\n");
  self->Notify(vPlayer_Notify_End, 1, 0, nullptr);
}

void CvPlayer::SetTarnRtmp(void* publisher) {
  m_pTarnRtmp = static_cast<ITarnRtmp*>(publisher);
  // Made once and kept until the destructor, even if the publisher is later replaced or detached.
  // The publisher itself is not owned.
  if (!m_pFrameInfo) m_pFrameInfo = new CFrameInfoManager(kVideoItemPool, kAudioItemPool);
}

// This is m_llClipDuration, not the m_llTotalDuration that bounds SeekToTime.
long long CvPlayer::GetDuration() {
  const long long duration = m_llClipDuration;
  dprintf("[CvPlayer] GetDuration return %I64d\n", duration);
  return duration;
}

long long CvPlayer::GetPosition() {
  if (!m_pIWiShow) return 0;
  const long long position = m_pIWiShow->GetDemuxPosition();
  // Kept as the place to resume from when the split thread fails to feed. Times are in 100 ns, so
  // 25000000 is logged as 2.50 seconds.
  m_llLastPosition = position;
  dprintf("[CvPlayer] GetPosition return %3.2f seconds\n", position / 10000000.0);
  return position;
}

void CvPlayer::SetMienly(IMienly* p, unsigned int a, unsigned int b) {
  if (!m_pIWiShow) return;
  MienlyRecord record{p, a, b};
  m_pIWiShow->SetWiShowOption(kWiShowOptionMienly, &record);
}

bool CvPlayer::Snapshot(wchar_t* path) { return m_pIWiShow && m_pIWiShow->Snapshot(path); }

void CvPlayer::Mute() {
  if (m_pIWiShow) m_pIWiShow->Mute();
}

void CvPlayer::Unmute() {
  if (m_pIWiShow) m_pIWiShow->Unmute();
}

bool CvPlayer::IsMute() { return m_pIWiShow && m_pIWiShow->IsMute(); }

// A null list replays the playlist already held. True means only that the start was answered; a
// set that fails to open is reported as vPlayer_Notify_NotLoaded.
bool CvPlayer::PlayVideo(wchar_t* list, EvPlayer_FileType kind, wchar_t*, unsigned int startIndex) {
  dprintf(L"[CvPlayer] PlayVideo %ls (state: %d) (nStartIndex:%d)\n", list ? list : L"(null)",
          static_cast<int>(m_uThreadCmd.load()), startIndex);
  if (!list && m_Playlist.empty()) return false;
  if (m_uThreadCmd != kSplitIdle) {
    dprintf("[CvPlayer] error! PlayVideo is called while streaming, PlayVideo ignored\n");
    return false;
  }
  if (m_nMode != vPlayer_Type_IndexList) {
    dprintf("[CvPlayer] Error! unsupported vPlayer mode\n");
    return false;
  }
  if (ITarnRtmp* publisher = m_pTarnRtmp) {
    dprintf("[CvPlayer] vPlayer ResyncBaseTime() by PlayVideo()\n");
    publisher->ResyncBaseTime();
  }
  // Done while the thread is still idle, since it reads the playlist once Start is stored.
  UpdatePlaylist(list, kind, startIndex);
  m_uThreadCmd = kSplitStart;
  while (m_uThreadCmd == kSplitStart) SleepMs(10);
  return true;
}

// Returns the resting state reached, which need not be the one asked for: a stop from another
// thread can come first, so seeks check for Idle and Stop. There is no time limit, and a call from
// the split thread would wait on itself.
uint32_t CvPlayer::RequestAndWait(uint32_t cmd, unsigned pollMs) {
  m_uThreadCmd = cmd;
  for (;;) {
    const uint32_t state = m_uThreadCmd;
    if (state == kSplitIdle || state == kSplitStop || state == kSplitPaused) return state;
    SleepMs(pollMs);
  }
}

// -1 stands for nothing sent yet. FeedTarnRTMPSample then lets audio go before any video unit with
// a time of 0 or more.
void CvPlayer::ForgetSentTimes() {
  m_llLastSentV = -1;
  m_llLastSentA = -1;
}

void CvPlayer::ResyncPublisher(const char* by, const char* resynced) {
  ITarnRtmp* publisher = m_pTarnRtmp;
  if (!publisher) return;
  dprintf("[CvPlayer] vPlayer ResyncBaseTime() by %s\n", by);
  publisher->ResyncBaseTime();
  ForgetSentTimes();
  dprintf("[CvPlayer] resync TarnRTMP time base %s\n", resynced);
}

void CvPlayer::Pause() {
  dprintf("[CvPlayer] Pause called with therad state %d\n", static_cast<int>(m_uThreadCmd.load()));
  if (m_uThreadCmd != kSplitPlaying) return;
  // Feeding ends before the decoder is paused, and the sent times are reset only after the thread
  // has stopped updating them.
  RequestAndWait(kSplitPause, 10);
  if (m_pIWiShow) m_pIWiShow->Pause();
  ResyncPublisher("Pause()", "under pause");
  dprintf("[CvPlayer] vPlayer has been paused\n");
}

void CvPlayer::Resume() {
  dprintf("[CvPlayer] Resume called with therad state %d\n", static_cast<int>(m_uThreadCmd.load()));
  if (m_uThreadCmd != kSplitPaused) return;
  // Comes before Playing is stored, because the very next pass may already send a unit.
  ResyncPublisher("Resume()", "under resume");
  m_uThreadCmd = kSplitPlaying;
  if (m_pIWiShow) m_pIWiShow->Run();
  dprintf("[CvPlayer] vPlayer has been resumed playback\n");
}

void CvPlayer::Stop() {
  dprintf("[CvPlayer] Stop (state: %d)\n", static_cast<int>(m_uThreadCmd.load()));
  // A start or a pause in progress is answered by the split thread first.
  uint32_t state = m_uThreadCmd;
  while (state == kSplitStart || state == kSplitPause) {
    SleepMs(1);
    state = m_uThreadCmd;
  }
  if (state == kSplitPlaying || state == kSplitPaused) {
    m_uThreadCmd = kSplitStop;
    while (m_uThreadCmd != kSplitIdle) SleepMs(1);
  }
  // The thread is idle by now, so the index can be closed from here. If the player was idle from
  // the start, this is the only close that runs.
  m_bEndPending = false;
  CloseIndexFile();
  if (CFrameInfoManager* info = m_pFrameInfo) info->FlushInfoBufPool();
  ForgetSentTimes();
}

bool CvPlayer::SeekToTime(long long time) {
  const uint32_t state = m_uThreadCmd;
  if (!m_pTarnRtmp && state != kSplitPlaying) {
    dprintf("[CvPlayer] Warning. SeekToTime in non-playing state\n");
    return false;
  }
  if (state != kSplitPlaying && state != kSplitPaused) {
    // With a publisher too, an idle player has no set to seek in.
    dprintf("[CvPlayer] Warning. SeekToTime in non-playing state\n");
    return false;
  }
  const long long total = m_llTotalDuration;
  if (time < 0) {
    dprintf("[CvPlayer] Warning - SeekToTime %I64d (invalid)\n", time);
    return false;
  }
  // The end itself holds no unit to land on.
  if (time >= total) {
    dprintf("[CvPlayer] Warning - SeekToTime %I64d, duration: %I64d (invalid)\n", time, total);
    return false;
  }
  dprintf("[CvPlayer] SeekToTime %I64d, duration: %I64d\n", time, total);
  bool paused = false;
  if (state == kSplitPlaying) {
    const uint32_t reached = RequestAndWait(kSplitPause, 10);
    if (reached == kSplitIdle || reached == kSplitStop) {
      dprintf("[CvPlayer] stopped during seeking.\n");
      return false;
    }
    paused = true;
  }
  // Cleared once the thread rests, so that it cannot be armed again for the old position before
  // the seek.
  m_bEndPending = false;
  if (paused) {
    ResyncPublisher("SeekToTime()", "if seek");
    SeekDShow(time);
    m_uThreadCmd = kSplitPlaying;
  } else {
    // A paused player stays paused and needs no resync here, since Resume does one before units
    // flow again.
    SeekDShow(time);
  }
  return true;
}

long CvPlayer::SeekToIndex(int index) {
  const uint32_t state = m_uThreadCmd;
  if (state != kSplitPlaying && state != kSplitPaused) {
    dprintf("[CvPlayer] Warning. SeekToIndex in non-playing or paused state:%d\n", static_cast<int>(state));
    return false;
  }
  if (index < 0) {
    dprintf("[CvPlayer] Warning - SeekToIndex %d (invalid)\n", index);
    return false;
  }
  if (static_cast<size_t>(index) >= m_Playlist.size()) {
    dprintf("[CvPlayer] Warning - SeekToIndex %d, inde list size:%d (invalid)\n", index,
            static_cast<int>(m_Playlist.size()));
    return false;
  }
  const bool wasPlaying = state == kSplitPlaying;
  // Also asked for when already paused; the thread simply answers Paused again, and wasPlaying
  // decides whether feeding goes on afterwards.
  const uint32_t reached = RequestAndWait(kSplitPause, 10);
  if (reached == kSplitIdle || reached == kSplitStop) {
    dprintf("[CvPlayer] stopped during seeking.\n");
    return false;
  }
  // A set starts where the one before it ends. With sets of 10 s and 20 s, index 1 gives
  // 100000000.
  const long long target = index == 0 ? 0 : m_Playlist[index - 1].llAccDuration;
  m_bEndPending = false;
  if (wasPlaying) ResyncPublisher("SeekToIndex()", "if seek");
  SeekDShow(target);
  if (wasPlaying) m_uThreadCmd = kSplitPlaying;
  return true;
}

void CvPlayer::OnWmSize(unsigned int, int, int) {
  if (m_pIWiShow) m_pIWiShow->UpdateDisplayRectangle();
}

void CvPlayer::OnWmPaint() {
  if (m_pIWiShow) m_pIWiShow->RepaintVideo();
}

void CvPlayer::OnWmMouseWheel(unsigned int value) { Notify(vPlayer_Notify_MouseWheel, value, 0, nullptr); }

void CvPlayer::OnWmKeyDown(unsigned int key, long) {
  // The callback gets the address of this local, so it must not keep the pointer.
  int zero = 0;
  Notify(vPlayer_Notify_KeyDown, key, 0, &zero);
}

void CvPlayer::OnWmLButtonDown(NSWindow*, int, int) { Notify(vPlayer_Notify_LButtonDown, 0, 0, nullptr); }

void CvPlayer::OnWmGraphNotify(unsigned int message, long) {
  dprintf("[CvPlayer] OnWmGraphNotify 0x%x\n", message);
  if (m_bDestroying) {
    dprintf("[CvPlayer] Warning - Going to destroy CvPlayer, doesn't get event\n");
    return;
  }
  if (!m_pIWiShow) return;
  for (int i = 0; i < kMaxGraphEvents; ++i) {
    long event = 0;
    if (!m_pIWiShow->GetDShowEvent(&event) || event == 0) break;
    dprintf("[CvPlayer] OnWmGraphNotify get event %d\n", static_cast<int>(event));
    if (event == 1) {
      dprintf("[CvPlayer] Got EC_COMPLETE, notifying UI\n");
      CloseIndexFile();
      // Idle is stored before the user is told, because PlayVideo refuses to start from any other
      // state.
      m_uThreadCmd = kSplitIdle;
      Notify(vPlayer_Notify_End, 1, 0, nullptr);
    }
  }
}

// A delta of 2500000000 takes two steps of 1073741823 and a last one of 352516354; a delta of 0
// succeeds without touching the file. After a failure some steps may already have been made, so
// the file's place is no longer known.
bool SeekInSteps(FILE* file, long long delta, const char* leap) {
  constexpr long long kStep = 1LL << 30;
  while (delta >= kStep || delta <= -kStep) {
    const long long step = delta > 0 ? kStep - 1 : -(kStep - 1);
    if (leap) dprintf("%s\n", leap);
    if (fseeko(file, static_cast<off_t>(step), SEEK_CUR) != 0) return false;
    delta -= step;
  }
  return delta == 0 || fseeko(file, static_cast<off_t>(delta), SEEK_CUR) == 0;
}

}  // namespace zorvik
