#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <new>

#include "modules/gfxsupport/mac_util.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/annexb_scan.h"
#include "zorvik/playback/m4gen_imp.h"

namespace zorvik {

namespace {

constexpr uint32_t kVideoQueueSeconds = 6;
constexpr uint32_t kAudioQueueSeconds = 90;
constexpr uint32_t kLiveSegments = 10;
constexpr int64_t kAudioFlushInterval = 10000000;
constexpr useconds_t kPollMicroseconds = 1000;

}  // namespace

bool CM4Gen::ConstructLive(uint32_t width, uint32_t height, uint32_t fps, uint32_t videoKbps, uint32_t sampleRate,
                           uint32_t channels, uint32_t bitsPerSample, uint32_t audioKbps, const wchar_t* path) {
  dprintf(L"[CM4Gen::CM4Gen] Width:%u Height:%u FPS:%u VBitrate:%u SamplingFreq:%u ChannelCount:%u SampleSize:%u "
          L"ABitrate:%u OutFilename:%ls\n",
          width, height, fps, videoKbps, sampleRate, channels, bitsPerSample, audioKbps, path ? path : L"");
  if (!Construct() || !path) return false;
  MacUtil::Utf8 name(path);
  if (static_cast<char*>(name)) m_pLiveFile.reset(fopen(name, "wb"));
  if (!m_pLiveFile) {
    dprintf("[CM4Gen::CM4Gen] Error - cannot open output file\n");
    return false;
  }
  m_liveName = static_cast<char*>(name);
  bool any = false;
  if (width && height && fps && videoKbps) {
    const M4MgrVideoInfo video{1, width, height};
    m_pM4Mgr->SetVideoFormat(&video);
    m_bHasVideo = true;
    m_video.uFps = fps;
    m_video.uKbps = videoKbps;
    m_video.uSeconds = kVideoQueueSeconds;
    m_video.pBuf.reset(new (std::nothrow) CFrameBuf);
    if (!m_video.pBuf || !m_video.pBuf->Init(fps, videoKbps, kVideoQueueSeconds)) return false;
    any = true;
  }
  if (sampleRate && channels && bitsPerSample && audioKbps) {
    const M4MgrAudioInfo audio{1, sampleRate, channels, bitsPerSample};
    m_pM4Mgr->SetAudioFormat(&audio);
    m_audio.uFps = sampleRate >> 10;
    m_audio.uKbps = audioKbps;
    m_audio.uSeconds = kAudioQueueSeconds;
    m_audio.pBuf.reset(new (std::nothrow) CFrameBuf);
    if (!m_audio.pBuf || !m_audio.pBuf->Init(m_audio.uFps, audioKbps, kAudioQueueSeconds)) return false;
    any = true;
  }
  if (!any) return false;
  m_uState = kRunning;
  if (StartThread(&CM4Gen::LiveThread)) return true;
  m_uState = kStopped;
  return false;
}

bool CM4Gen::SetMetaDataLive(wchar_t* path) {
  return PassMetaData(path, kRunning, "[CM4Gen::SetMetaDataLive] Error - wrong state: %d, return false\n",
                      "[CM4Gen::SetMetaDataLive] >> path:%s\n");
}

void CM4Gen::SetMuxingMode(EMUXING_MODE mode) { m_nMode = mode; }

void CM4Gen::SetAudioLeadLimit(bool limited) { m_bAudioLeadLimit = limited; }

void CM4Gen::WakePassWaiters() {
  // Taking the lock orders the change before a waiter's check of it.
  { std::lock_guard<std::mutex> lock(m_passLock); }
  m_passChanged.notify_all();
}

template <typename Done>
void CM4Gen::WaitPass(Done done) {
  std::unique_lock<std::mutex> lock(m_passLock);
  m_passChanged.wait_for(lock, std::chrono::microseconds(kPollMicroseconds), done);
}

void CM4Gen::RequestPassAndWait() {
  const uint64_t ticket = ++m_ullPassRequested;
  WakePassWaiters();
  const auto done = [&] { return m_ullPassCompleted >= ticket || !m_bThreadRunning; };
  while (!done()) WaitPass(done);
}

bool CM4Gen::FeedVideo(uint8_t* data, uint32_t size, int64_t pts) { return FeedVideoWithDts(data, size, pts, pts); }

bool CM4Gen::FeedVideoWithDts(uint8_t* data, uint32_t size, int64_t dts, int64_t pts) {
  if (m_uLastWriteError || m_uState != kRunning || !m_video.pBuf) return false;
  if (m_bHasVideo && data && size) {
    AnnexBScanner scanner(data, size);
    const uint8_t* unit;
    uint32_t length;
    while (scanner.Next(&unit, &length)) {
      const uint8_t type = NalType(unit);
      if (type == kNalSlice) break;
      if (type != kNalIdrSlice) continue;
      // A flag rather than a flush time of 0: a stream may start at 0.
      if (!m_bKeyFrameSeen) {
        m_bKeyFrameSeen = true;
        std::lock_guard<std::mutex> lock(m_writerLock);
        if (m_pM4Mgr) m_pM4Mgr->SetParaSets(data, size);
      } else if (m_nMode == EMUXING_MODE_KEEP) {
        // The group of pictures before this key frame becomes one segment.
        RequestPassAndWait();
      }
      m_llLastFlush = dts;
      break;
    }
  }
  int64_t offset = 0;
  if (__builtin_sub_overflow(pts, dts, &offset)) offset = 0;
  return Feed(m_video, data, size, dts, offset);
}

bool CM4Gen::FeedAudio(uint8_t* data, uint32_t size, int64_t pts) {
  if (m_uLastWriteError || m_uState != kRunning || !m_audio.pBuf) return false;
  if (!m_bHasVideo && m_nMode == EMUXING_MODE_KEEP && pts - m_llLastFlush > kAudioFlushInterval) {
    RequestPassAndWait();
    m_llLastFlush = pts;
  }
  return Feed(m_audio, data, size, pts, 0);
}

bool CM4Gen::Feed(LiveQueue& queue, const uint8_t* data, uint32_t size, int64_t pts, int64_t offset) {
  if (!data || size == 0) {
    dprintf("[CM4Gen::%s] Fail! empty frame\n", queue.pName);
    return false;
  }
  std::lock_guard<std::mutex> lock(queue.lock);
  if (queue.pBuf->AddFrame(data, size, pts)) {
    queue.offsets.push_back(offset);
    return true;
  }
  const uint64_t grown = static_cast<uint64_t>(queue.uSeconds) + size / 128 / queue.uKbps + 1;
  dprintf("[CM4Gen::%s] Enlarging queue duration from %u to %u sec, with bitrate:%ukb, FPS:%u; this size:%uB\n",
          queue.pName, queue.uSeconds, static_cast<uint32_t>(grown), queue.uKbps, queue.uFps, size);
  std::unique_ptr<CFrameBuf> larger(new (std::nothrow) CFrameBuf);
  if (grown > 0xFFFFFFFFu || !larger || !larger->Init(queue.uFps, queue.uKbps, static_cast<uint32_t>(grown))) {
    dprintf("[CM4Gen::%s] Enlarging failed\n", queue.pName);
  } else {
    uint8_t* bytes;
    uint32_t length;
    int64_t time;
    // Queued bytes fit a larger empty ring in order, so no frame is lost.
    while (queue.pBuf->PeekFrontFrame(&bytes, &length, &time)) {
      larger->AddFrame(bytes, length, time);
      queue.pBuf->RemoveFrontFrame();
    }
    queue.pBuf = std::move(larger);
    queue.uSeconds = static_cast<uint32_t>(grown);
    if (queue.pBuf->AddFrame(data, size, pts)) {
      queue.offsets.push_back(offset);
      return true;
    }
  }
  dprintf("[CM4Gen::%s] Fail! Queued %u frames\n", queue.pName, queue.pBuf->GetFrameCount());
  return false;
}

int64_t CM4Gen::MuxPendingData() {
  RequestPassAndWait();
  std::lock_guard<std::mutex> lock(m_writerLock);
  const int64_t end = m_pM4Mgr ? m_pM4Mgr->GetCurrentEndPTS() : 0;
  m_llLastFlush = end;
  return end;
}

void CM4Gen::ReleaseM4GenLive() {
  uint32_t running = kRunning;
  m_uState.compare_exchange_strong(running, kStopRequested);
  WakePassWaiters();
  const auto done = [this] { return !m_bThreadRunning; };
  while (!done()) WaitPass(done);
  delete this;
}

unsigned long CM4Gen::LiveThread(void* self) {
  static_cast<CM4Gen*>(self)->DoFrameMuxing();
  return 0;
}

bool CM4Gen::HandleWriteFileError() {
  if (m_uLastWriteError) return true;
  const uint32_t code = m_pM4Mgr ? m_pM4Mgr->GetLastWriteError() : 0;
  if (code == 0) return false;
  m_uLastWriteError = code;
  if (code == kM4WriteError) {
    dprintf("[CM4Gen::HandleWriteFileError] Error - disk full\n");
    SendEvent(M4GEN_EVENT_DISK_FULL, code);
  }
  return true;
}

void CM4Gen::DrainQueue(LiveQueue& queue) {
  std::lock_guard<std::mutex> lock(queue.lock);
  if (!queue.pBuf) return;
  m_pM4Mgr->BeginInsertFrame(queue.nTrack, false);
  uint8_t* bytes;
  uint32_t size;
  int64_t time;
  while (queue.pBuf->PeekFrontFrame(&bytes, &size, &time)) {
    const int64_t offset = queue.offsets.empty() ? 0 : queue.offsets.front();
    if (!m_pM4Mgr->InsertFrame(queue.nTrack, bytes, size, time, offset)) {
      const EM4Refusal why = m_pM4Mgr->GetLastRefusal();
      // Times that go back or jump too far and units without data never
      // become acceptable.
      const bool lasting =
          why == EM4Refusal::kTimeBackwards || why == EM4Refusal::kTimeGap || why == EM4Refusal::kEmpty;
      if (m_nMode == EMUXING_MODE_KEEP && !lasting) break;
      dprintf("[CM4Gen::DoFrameMuxing] Warning - %s frame at %lld dropped\n", queue.pName,
              static_cast<long long>(time));
      // A dropped frame is a loss the feeder must hear of.
      if (m_nMode != EMUXING_MODE_KEEP) SendEvent(M4GEN_EVENT_COMPLETED_WITH_SKIPS, static_cast<uint32_t>(queue.nTrack));
    }
    queue.pBuf->RemoveFrontFrame();
    if (!queue.offsets.empty()) queue.offsets.pop_front();
  }
  m_pM4Mgr->EndInsertFrame(queue.nTrack);
}

void CM4Gen::CloseLiveFile(bool finished, bool empty) {
  if (!m_pLiveFile) return;
  struct stat info;
  // Only a file of our own making is removed (never a device such as
  // /dev/full).
  const bool regular = fstat(fileno(m_pLiveFile.get()), &info) == 0 && S_ISREG(info.st_mode);
  // The end of the index may still sit in the stream's buffer.
  if (fclose(m_pLiveFile.release()) != 0 && finished) {
    dprintf("[CM4Gen::DoFrameMuxing] Error - closing the output failed\n");
    SendEvent(M4GEN_EVENT_ERROR, 0);
  }
  // Without a sample there is no index: only the start of an MP4 file that
  // nothing can read.
  if (empty && regular && !m_liveName.empty()) {
    dprintf("[CM4Gen::DoFrameMuxing] Bad MP4 file! Delete it!, output filename:%s\n", m_liveName.c_str());
    unlink(m_liveName.c_str());
  }
}

void CM4Gen::DoFrameMuxing() {
  {
    std::lock_guard<std::mutex> lock(m_writerLock);
    m_pM4Mgr->SetSegmentCount(kLiveSegments);
    m_pM4Mgr->SetFileHandle(m_pLiveFile.get());
    m_pM4Mgr->InitHeader();
    HandleWriteFileError();
  }
  // A stop request, however early, still gets one pass over what is queued.
  bool stopping = false;
  while (!stopping && !m_uLastWriteError) {
    const auto asked = [this] { return m_ullPassRequested != m_ullPassCompleted || m_uState != kRunning; };
    while (!asked()) WaitPass(asked);
    stopping = m_uState != kRunning;
    const uint64_t ticket = m_ullPassRequested;
    std::lock_guard<std::mutex> lock(m_writerLock);
    m_pM4Mgr->SetAudioLeadLimit(m_bAudioLeadLimit);
    DrainQueue(m_video);
    DrainQueue(m_audio);
    m_pM4Mgr->EndInsertFrame(-1);
    // A write error is on record before the waiting feeder goes on.
    HandleWriteFileError();
    m_ullPassCompleted = ticket;
    WakePassWaiters();
  }
  {
    std::lock_guard<std::mutex> lock(m_writerLock);
    bool finished = false;
    bool empty = false;
    if (m_uState == kStopRequested && !m_uLastWriteError) {
      unsigned meta = 0;
      if (!m_pM4Mgr->Finish(&meta)) {
        dprintf("[CM4Gen::DoFrameMuxing] Error - Finish: error\n");
        SendEvent(M4GEN_EVENT_ERROR, 0);
        empty = true;
      } else if (meta == M4MGREC_WriteMetaFail) {
        dprintf("[CM4Gen::DoFrameMuxing] Error - M4MGREC_WriteMetaFail: error\n");
        SendEvent(M4GEN_EVENT_WRITE_META_FAILED, 0);
        finished = true;
      } else {
        finished = !HandleWriteFileError();
      }
    }
    m_pM4Mgr.reset();
    CloseLiveFile(finished, empty);
  }
  m_ullPassCompleted = m_ullPassRequested.load();
  m_uState = kStopped;
  m_bThreadRunning = false;
  WakePassWaiters();
}

}  // namespace zorvik

zorvik::IM4GenLive* CreateM4GenLive(uint32_t width, uint32_t height, uint32_t fps, uint32_t videoKbps,
                                    uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                                    uint32_t audioKbps, wchar_t* path) {
  zorvik::dprintf("[CreateM4GenLive] >>\n");
  const auto start = std::chrono::steady_clock::now();
  auto* generator = new (std::nothrow) zorvik::CM4Gen;
  if (generator && !generator->ConstructLive(width, height, fps, videoKbps, sampleRate, channels, bitsPerSample,
                                             audioKbps, path)) {
    generator->ReleaseM4Gen();
    generator = nullptr;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  zorvik::dprintf("[CreateM4GenLive] << (%lld ms)\n", static_cast<long long>(ms));
  return generator;
}
