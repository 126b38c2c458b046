#include "zorvik/playback/avf_player.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zorvik/capture/h264_access_unit.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

std::atomic<int64_t> AVFPlayer::m_nInstanceTotal{0};
std::atomic<int64_t> AVFPlayer::m_nInstanceCount{0};

namespace {

// Decoder outputs and failed outputs, for the failed-output log line.
std::atomic<uint32_t> uReceivedCount{0};
std::atomic<uint32_t> uFailCount{0};

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr unsigned kThreadStartBoundMs = 5000;
constexpr unsigned kFlushBoundMs = 10000;
// Longest a drained stream may take to report that it stopped.
constexpr unsigned kDrainBoundMs = 10000;
constexpr size_t kMaxQueuedPictures = 100;
constexpr size_t kRebufferPackets = 24;
// What a live source may have waiting beyond the output's buffers.
constexpr int kLiveBacklogMs = 100;
// A live network stream's AAC: what stays waiting below the largest dip of
// the tags' arrival lately, so that a dip a little deeper than any seen
// still plays through; one packet more after each starve, up to a few.
constexpr int kLiveStreamReserveMs = 40;
constexpr size_t kLiveStreamReserveGrowth = 4;
// The dip allowed before any was seen: the jitter of a link in use.
constexpr int kLiveStreamJitterMs = 60;
// How long each measure of the dip runs, and how many of them count.
constexpr int64_t kLiveStreamWindow = kUnitsPerSecond / 2;
constexpr size_t kLiveStreamHistory = 20;
// A live stream's surplus that came while the sound played (a burst after
// a stall, the jitter history forgetting a starve) is all heard: one packet
// in this many is shortened by a join that keeps the sound whole, which
// plays it out some fifteen per cent faster. What of it came late after
// its time on the live edge, and what lies beyond a second of the rest, is
// dropped at once, as is the start-up backlog until the first half second
// that finds no surplus.
constexpr unsigned kLivePacketsPerJoin = 3;
constexpr size_t kLiveCatchUpMostPackets = 2 * kRebufferPackets;
// While more than this of the surplus is left (a cap's or a stall's
// backlog) every packet is joined, half as fast again, so the delay is back
// within some 2 s; the last of it goes at the gentle pace.
constexpr int kLiveFastCatchUpMs = 100;
// The live edge is the earliest any packet came, against its time, over
// the last one to two of these: long enough to outlast a cap or a stall,
// short enough to follow the two clocks' drift.
constexpr int64_t kLiveEdgeWindow = 10 * kUnitsPerSecond;
constexpr size_t kPacketsKeptAfterSeek = 3;
constexpr int kAudioBuffers = 3;
constexpr int kAdtsHeader = 7;
// A header whose protection bit is clear carries a 16-bit CRC after it.
constexpr int kAdtsCrc = 2;
constexpr int kNalSlice = 1;
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

using vxrtc::PlatformPixelBuffer;

// Milliseconds passed since start on the monotonic clock.
class Stopwatch {
 public:
  Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
  unsigned ElapsedMs() const {
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace

int64_t AVFPlayer::HostTime() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec) / 100;
}

AVFPlayer::AVFPlayer(unsigned videoFormat, WiShowFrameCallback callback, void* context, bool hardwareDecoding)
    : m_frameCallback(callback), m_context(context), m_bHardwareDecoding(hardwareDecoding) {
  m_nId = ++m_nInstanceTotal;
  const int64_t now = ++m_nInstanceCount;
  dprintf("[AVFPlayer] (ctor) >>\n");
  dprintf("[AVFPlayer] (ctor) (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  if (videoFormat == kVideoFormatDecoderMode) {
    dprintf("[AVFPlayer] (ctor) uVideoFormat=0x1a, it is decoder mode.\n");
    m_uOutputLayout = kVideoLayoutNV12;
    m_bDecoderMode = true;
  }
  m_mediaType.layout = m_uOutputLayout;
}

AVFPlayer* AVFPlayer::Create(unsigned, unsigned videoFormat, const SAudioDescriptor*, WiShowFrameCallback callback,
                             void* context, bool hardwareDecoding, bool raisedAudioPriority) {
  AVFPlayer* player = new (std::nothrow) AVFPlayer(videoFormat, callback, context, hardwareDecoding);
  if (!player) return nullptr;
  if (!player->StartThreads(videoFormat, raisedAudioPriority)) {
    player->release();
    return nullptr;
  }
  dprintf("[AVFPlayer] (ctor) <<\n");
  return player;
}

bool AVFPlayer::StartThreads(unsigned videoFormat, bool raisedAudioPriority) {
  m_bLiveAudio = raisedAudioPriority;
  if (!m_bDecoderMode) {
    dprintf("[AVFPlayer](ctor) create pthread and set priority.\n");
    int result = -1;
    if (raisedAudioPriority) {
      dprintf("[AVFPlayer](ctor) set audio thread high priority.\n");
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
      pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
      sched_param parameter{};
      parameter.sched_priority = sched_get_priority_max(SCHED_FIFO);
      pthread_attr_setschedparam(&attributes, &parameter);
      result = pthread_create(&m_audioThread, &attributes, &AVFPlayer::GAudioThread, this);
      pthread_attr_destroy(&attributes);
      if (result != 0) {
        dprintf("[AVFPlayer](ctor) realtime priority refused (%s), default scheduling.\n", strerror(result));
      }
    }
    if (result != 0) result = pthread_create(&m_audioThread, nullptr, &AVFPlayer::GAudioThread, this);
    if (result != 0) {
      dprintf("[AVFPlayer](ctor) error - cannot start the audio thread (%s)\n", strerror(result));
      return false;
    }
    m_bAudioThreadStarted = true;
    Guard guard = Lock();
    if (!m_wake.wait_for(guard, std::chrono::milliseconds(kThreadStartBoundMs),
                         [this] { return m_bAudioRunning.load(); })) {
      dprintf("[AVFPlayer](ctor) error - the audio thread did not start\n");
      return false;
    }
    if (videoFormat == kVideoFormatNone) return true;
  }
  m_videoThread = vesk::CreateThread(nullptr, 0, &AVFPlayer::GVideoThread, this, 0, nullptr);
  if (!m_videoThread) {
    dprintf("[AVFPlayer](ctor) error - cannot start the video thread\n");
    return false;
  }
  Guard guard = Lock();
  if (!m_wake.wait_for(guard, std::chrono::milliseconds(kThreadStartBoundMs),
                       [this] { return m_bVideoRunning.load(); })) {
    dprintf("[AVFPlayer](ctor) error - the video thread did not start\n");
    return false;
  }
  return true;
}

void AVFPlayer::StopThreads() {
  {
    Guard guard = Lock();
    m_bAudioStop = true;
    m_bVideoStop = true;
  }
  Wake();
  const pthread_t self = pthread_self();
  // A thread that drops the last reference in a callback ends the object
  // itself: it is let go, not waited for.
  if (m_bAudioThreadStarted) {
    if (pthread_equal(self, m_audioThread)) {
      pthread_detach(m_audioThread);
    } else {
      pthread_join(m_audioThread, nullptr);
    }
  }
  if (m_videoThread) {
    if (!pthread_equal(self, m_videoThreadId.load())) {
      while (!vesk::WaitForSingleObject(m_videoThread, 1000)) {
      }
    }
    vesk::CloseHandle(m_videoThread);
    m_videoThread = nullptr;
  }
}

AVFPlayer::~AVFPlayer() {
  dprintf("[AVFPlayer] (~AVFPlayer) >>\n");
  StopThreads();
  ReleaseVideoToolbox(false);
  ReleaseAudioQueue();
  ClearQueues();
  const int64_t now = --m_nInstanceCount;
  dprintf("[AVFPlayer] (dtor) (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  dprintf("[AVFPlayer] (~AVFPlayer) <<\n");
}

void AVFPlayer::WaitLocked(Guard& guard, unsigned ms) { m_wake.wait_for(guard, std::chrono::milliseconds(ms)); }

void AVFPlayer::Wake() { m_wake.notify_all(); }

bool AVFPlayer::TryRetain() {
  int64_t count = m_nRefCount.load();
  while (count > 0) {
    if (m_nRefCount.compare_exchange_weak(count, count + 1)) return true;
  }
  return false;
}

bool AVFPlayer::DropUnlessLast() {
  int64_t count = m_nRefCount.load();
  while (count > 1) {
    if (m_nRefCount.compare_exchange_weak(count, count - 1)) return true;
  }
  return false;
}

bool AVFPlayer::BeginCallback(CallbackThread thread) {
  Guard guard = Lock();
  if (m_bClosed || !TryRetain()) return false;
  m_bInCallback[thread] = true;
  return true;
}

bool AVFPlayer::EndCallback(CallbackThread thread) {
  {
    Guard guard = Lock();
    m_bInCallback[thread] = false;
    // A close waiting for this callback still holds the creator's
    // reference, so this one is not the last and goes before the close
    // can return.
    if (DropUnlessLast()) {
      Wake();
      return true;
    }
  }
  return release() != 0;
}

int AVFPlayer::retain() {
  dprintf("[AVFPlayer] (retain) >>\n");
  return static_cast<int>(++m_nRefCount);
}

int AVFPlayer::release() {
  dprintf("[AVFPlayer] (release) >>\n");
  const int64_t count = --m_nRefCount;
  if (count == 0) delete this;
  return static_cast<int>(count);
}

void AVFPlayer::NotifyDelegate(_PLAYBACK_STATE state) {
  IVideoSourceDelegate* delegate = m_delegate.load();
  if (delegate) delegate->notifyPlaybackState(state);
}

std::shared_ptr<AudioOutputQueue> AVFPlayer::CurrentQueue() {
  Guard guard = Lock();
  return mAudioQueue;
}

void AVFPlayer::ClearQueues() {
  std::deque<Picture> pictures;
  {
    Guard guard = Lock();
    m_audioPackets.clear();
    pictures.swap(m_pictures);
  }
  for (Picture& picture : pictures) picture.second->Release();
  Wake();
}

void AVFPlayer::ReturnBuffers(const std::vector<AudioOutputBuffer*>& buffers) {
  if (buffers.empty()) return;
  {
    Guard guard = Lock();
    for (AudioOutputBuffer* buffer : buffers) m_freeBuffers.push_back(buffer);
  }
  Wake();
}

// ---- IWiShow ----

bool AVFPlayer::StartStreaming() {
  dprintf("[AVFPlayer] (StartStreaming) >>\n");
  {
    // A stream stopped by StopStreaming plays again.
    Guard guard = Lock();
    if (m_bPaused && mAudioQueue) mAudioQueue->Start();
  }
  m_bPaused = false;
  m_llDeliveredCount = 0;
  m_llConsumedCount = 0;
  m_llHighestFedTime = 0;
  m_llAudioTimeAtSeek = 0;
  m_llSeekBase = 0;
  Wake();
  dprintf("[AVFPlayer] (StartStreaming) <<\n");
  return true;
}

void AVFPlayer::DropStaleLiveAudio() {
  Guard guard = Lock();
  const double bytesPerMs = m_audioFormat.mBytesPerFrame * m_audioFormat.mSampleRate / 1000.0;
  if (bytesPerMs <= 0) return;
  const size_t limit = static_cast<size_t>(bytesPerMs * kLiveBacklogMs);
  size_t queued = 0;
  for (const AudioPacket& packet : m_audioPackets) queued += packet.data.size();
  size_t dropped = 0;
  while (queued > limit && !m_audioPackets.empty()) {
    queued -= m_audioPackets.front().data.size();
    m_audioPackets.pop_front();
    ++dropped;
  }
  NoteLiveDrops(dropped);
}

void AVFPlayer::NoteLiveDrops(size_t dropped) {
  if (dropped == 0) return;
  m_uLiveDropped += static_cast<unsigned>(dropped);
  // Once a second at most while it goes on.
  const int64_t now = HostTime();
  if (now - m_llLiveDropLogged >= kUnitsPerSecond) {
    dprintf("[AVFPlayer] (AudioThread) warning - live audio behind, %u stale packets dropped\n", m_uLiveDropped);
    m_llLiveDropLogged = now;
    m_uLiveDropped = 0;
  }
}

void AVFPlayer::ResetLiveWindow() {
  m_uLivePeak = 0;
  m_uLiveDip = 0;
  m_uLiveMost = 0;
  m_llLiveWindowStart = 0;
}

void AVFPlayer::ResetLiveJitter(size_t packets) {
  m_liveDips.clear();
  m_uLiveSeed = packets;
  if (packets == 0) {
    m_uLiveStarves = 0;
    m_bLiveStarting = true;
    m_llLiveEdge = INT64_MAX;
    m_llLiveEdgeBefore = INT64_MAX;
    m_llLiveEdgeWindowStart = 0;
  }
  m_uLiveCatchUpFrames = 0;
  m_uLiveJoinedFrames = 0;
  ResetLiveWindow();
}

size_t AVFPlayer::LivePackets(int ms) const {
  if (m_audioFormat.mSampleRate <= 0 || m_audioFormat.mFramesPerPacket == 0) return kRebufferPackets;
  // One AAC frame a packet.
  const double packetMs = m_audioFormat.mFramesPerPacket * 1000.0 / m_audioFormat.mSampleRate;
  return static_cast<size_t>(std::ceil(ms / packetMs));
}

size_t AVFPlayer::StarveDip(unsigned dryMs) const {
  // Before anything played, the wait was for the stream, not a dip of it.
  if (m_uLivePeak == 0) return LivePackets(kLiveStreamJitterMs);
  const size_t dip = std::max(m_uLivePeak, m_uLiveJitter) + LivePackets(static_cast<int>(dryMs));
  return std::min(dip, kRebufferPackets);
}

void AVFPlayer::NoteLiveEdge(const AudioPacket& packet) {
  if (m_llLiveEdgeWindowStart == 0) m_llLiveEdgeWindowStart = packet.arrived;
  if (packet.arrived - m_llLiveEdgeWindowStart >= kLiveEdgeWindow) {
    m_llLiveEdgeBefore = m_llLiveEdge;
    m_llLiveEdge = INT64_MAX;
    m_llLiveEdgeWindowStart = packet.arrived;
  }
  m_llLiveEdge = std::min(m_llLiveEdge, packet.arrived - packet.pts);
}

int64_t AVFPlayer::LiveLateness(const AudioPacket& packet) const {
  const int64_t edge = std::min(m_llLiveEdge, m_llLiveEdgeBefore);
  return edge == INT64_MAX ? 0 : packet.arrived - packet.pts - edge;
}

void AVFPlayer::TrimLiveStream() {
  // Everything not yet heard: what waits, what the output holds, and what
  // the joins took out this window (a level falling as a surplus plays out
  // faster is no dip of the arrival). A dip below the level seen before is
  // the tags coming late; a rise is a burst, which stays in the delay
  // unless it is played out or dropped.
  const size_t framesPerPacket = std::max<size_t>(1, m_audioFormat.mFramesPerPacket);
  const size_t joined = m_uLiveJoinedFrames / framesPerPacket;
  const size_t waiting = m_audioPackets.size() + (m_buffers.size() - m_freeBuffers.size()) + joined;
  m_uLivePeak = std::max(m_uLivePeak, waiting);
  m_uLiveDip = std::max(m_uLiveDip, m_uLivePeak - waiting);
  m_uLiveMost = std::max(m_uLiveMost, waiting);
  const int64_t now = HostTime();
  if (m_llLiveWindowStart == 0) m_llLiveWindowStart = now;
  if (now - m_llLiveWindowStart < kLiveStreamWindow) return;
  if (m_liveDips.empty()) {
    m_liveDips.assign(kLiveStreamHistory, m_uLiveSeed ? m_uLiveSeed : LivePackets(kLiveStreamJitterMs));
    m_uLiveDipNext = 0;
  }
  m_liveDips[m_uLiveDipNext] = m_uLiveDip;
  m_uLiveDipNext = (m_uLiveDipNext + 1) % m_liveDips.size();
  const size_t jitter = *std::max_element(m_liveDips.begin(), m_liveDips.end());
  if (jitter != m_uLiveJitter) {
    dprintf("[AVFPlayer] (AudioThread) info - live audio jitter %u packets\n", static_cast<unsigned>(jitter));
    m_uLiveJitter = jitter;
  }
  // The level this window reached less the largest dip lately keeps the
  // reserve; what waits now never goes below it.
  const size_t reserve = LivePackets(kLiveStreamReserveMs) + std::min(m_uLiveStarves, kLiveStreamReserveGrowth);
  const size_t most = m_uLiveMost - std::min(m_uLiveMost, joined);
  const size_t waitingNow = waiting - joined;
  size_t excess = most > jitter + reserve ? most - jitter - reserve : 0;
  excess = std::min(excess, waitingNow > reserve ? waitingNow - reserve : 0);
  // What came later after its time on the live edge than the delay kept
  // for the jitter (a cap's or a stall's backlog) was due long ago: it goes
  // at once. What came in time is heard, played out faster; only beyond
  // what that catches up soon (the sound server held the clock while the
  // stream came on) does it go too.
  const int64_t packetTime = m_audioFormat.mSampleRate > 0
                                 ? static_cast<int64_t>(framesPerPacket * kUnitsPerSecond / m_audioFormat.mSampleRate)
                                 : 0;
  const int64_t allowed = static_cast<int64_t>(jitter + reserve) * packetTime;
  size_t late = 0;
  for (auto it = m_audioPackets.begin(); late < excess && it != m_audioPackets.end(); ++it, ++late) {
    if (LiveLateness(*it) <= allowed) break;
  }
  // What comes before the first half second without a surplus (a server's
  // cache of the stream) is start-up backlog too, and goes whole.
  if (excess == 0) m_bLiveStarting = false;
  const size_t kept = m_bLiveStarting ? 0 : std::min(excess - late, kLiveCatchUpMostPackets);
  const int64_t firstDropped = m_audioPackets.empty() ? 0 : m_audioPackets.front().pts;
  int64_t lastDropped = firstDropped;
  size_t dropped = 0;
  for (; dropped < excess - kept && !m_audioPackets.empty(); ++dropped) {
    lastDropped = m_audioPackets.front().pts;
    m_audioPackets.pop_front();
  }
  if (dropped > 0) {
    dprintf("[AVFPlayer] (AudioThread) info - live audio dropped %u packets, %u late, times %lld to %lld\n",
            static_cast<unsigned>(dropped), static_cast<unsigned>(std::min(late, dropped)),
            static_cast<long long>(firstDropped), static_cast<long long>(lastDropped));
  }
  NoteLiveDrops(dropped);
  const size_t catchUp = kept * framesPerPacket;
  if (catchUp > 0 && m_uLiveCatchUpFrames == 0) {
    dprintf("[AVFPlayer] (AudioThread) info - live audio catching up %u packets\n", static_cast<unsigned>(kept));
  }
  m_uLiveCatchUpFrames = catchUp;
  // A dip running on into the next window is measured from this one's level.
  const size_t level = most - std::min(most, dropped);
  ResetLiveWindow();
  m_uLivePeak = level;
  m_uLiveJoinedFrames %= framesPerPacket;
}

size_t AVFPlayer::QueuedAudioPackets() {
  Guard guard = Lock();
  return m_audioPackets.size();
}

int AVFPlayer::FlushData(long long) {
  dprintf("[AVFPlayer] (FlushData) >>\n");
  if (m_bDecoderMode) {
    FlushDecoder(true);
  } else {
    ClearQueues();
    std::shared_ptr<AudioOutputQueue> queue = CurrentQueue();
    if (queue) {
      {
        Guard guard = Lock();
        m_llClockBase -= HostTime();
      }
      std::vector<AudioOutputBuffer*> returned;
      queue->Reset(&returned);
      ReturnBuffers(returned);
      Guard guard = Lock();
      m_llClockBase += HostTime();
    }
  }
  dprintf("[AVFPlayer] (FlushData) <<\n");
  return 0;
}

void AVFPlayer::Run() {
  dprintf("[AVFPlayer] (Run) >> \n");
  if (m_bPaused) {
    bool sized = false;
    {
      Guard guard = Lock();
      sized = m_mediaType.width != 0 && m_mediaType.height != 0;
    }
    if (sized) NotifyDelegate(1);
    {
      Guard guard = Lock();
      if (mAudioQueue) mAudioQueue->Start();
      m_llClockBase += HostTime();
      m_bPaused = false;
    }
    Wake();
  }
  dprintf("[AVFPlayer] (Run) << \n");
}

void AVFPlayer::Pause() {
  dprintf("[AVFPlayer] (Pause) >> \n");
  if (!m_bPaused) {
    NotifyDelegate(2);
    {
      Guard guard = Lock();
      m_llClockBase -= HostTime();
      if (mAudioQueue) mAudioQueue->Pause();
      m_bPaused = true;
    }
    Wake();
  }
  dprintf("[AVFPlayer] (Pause) << \n");
}

bool AVFPlayer::StopStreaming() {
  dprintf("[AVFPlayer] (StopStreaming) >> \n");
  NotifyDelegate(3);
  if (m_bDecoderMode) FlushDecoder(true);
  m_llDeliveredCount = 0;
  m_llConsumedCount = 0;
  std::vector<AudioOutputBuffer*> returned;
  {
    Guard guard = Lock();
    if (mAudioQueue) mAudioQueue->Stop(true, &returned);
    m_bPaused = true;
    ResetLiveJitter(0);
  }
  ReturnBuffers(returned);
  ClearQueues();
  dprintf("[AVFPlayer] (StopStreaming) << \n");
  return true;
}

void AVFPlayer::CloseWiShow() {
  dprintf("[AVFPlayer] (CloseWiShow) >> \n");
  {
    Guard guard = Lock();
    m_bClosed = true;
    // A callback still running uses the creator's context and holds a
    // reference; both are given back before the creator's goes. One that
    // closes the object from inside a callback is not waited for.
    const pthread_t self = pthread_self();
    const bool onVideo = pthread_equal(self, m_videoThreadId.load());
    const bool onAudio = m_bAudioThreadStarted && pthread_equal(self, m_audioThread);
    m_wake.wait(guard, [&] {
      return (!m_bInCallback[kVideoCallback] || onVideo) && (!m_bInCallback[kAudioCallback] || onAudio);
    });
  }
  release();
}

long long AVFPlayer::GetDemuxPosition() {
  const long long position = m_llSeekBase + m_llHighestFedTime;
  dprintf("[AVFPlayer] (GetDemuxPosition) << pos:%llu \n", static_cast<unsigned long long>(position));
  return position;
}

long long AVFPlayer::GetPlayingPosition() {
  std::shared_ptr<AudioOutputQueue> queue = CurrentQueue();
  if (!queue) return GetDemuxPosition();
  return m_llSeekBase + static_cast<int64_t>(queue->CurrentTime() * kUnitsPerSecond) - m_llAudioTimeAtSeek;
}

bool AVFPlayer::FeedVideoData(unsigned char* data, unsigned int size, long long pts) {
  if (!data) {
    dprintf("[AVFPlayer] (FeedVideoData) << error - no buffer\n");
    // The end of the video: a reordering decoder still holds its last
    // pictures, which leave only when drained.
    FlushDecoder(m_bDecoderMode);
    return true;
  }
  if (pts > m_llHighestFedTime) m_llHighestFedTime = pts;
  {
    Guard guard = Lock();
    if (m_llClockBase == 0) m_llClockBase = HostTime();
  }
  bool startCode = false;
  for (unsigned i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      startCode = true;
      break;
    }
  }
  if (!startCode) {
    dprintf("[AVFPlayer] (FeedVideoData) << error - no start code\n");
    return false;
  }
  std::vector<uint8_t> sample;
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  bool idr = false;
  for (const NalUnit& nal : SplitAnnexB(data, size)) {
    const int type = nal.data[0] & 0x1F;
    if (type == kNalSlice || type == kNalIdr) {
      const uint32_t length = static_cast<uint32_t>(nal.size);
      const uint8_t prefix[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                 static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
      sample.insert(sample.end(), prefix, prefix + 4);
      sample.insert(sample.end(), nal.data, nal.data + nal.size);
      if (type == kNalIdr) idr = true;
    } else if (type == kNalSps) {
      sps.assign(nal.data, nal.data + nal.size);
    } else if (type == kNalPps) {
      pps.assign(nal.data, nal.data + nal.size);
    }
  }
  if (sps.empty() && pps.empty() && sample.empty()) {
    dprintf("[AVFPlayer] (FeedVideoData) << error - Unknown video data \n");
    return false;
  }
  if (idr) m_bIdrSeen = true;
  if (!sps.empty() && !pps.empty()) {
    AvcFormat format;
    const bool built = BuildAvcFormat(sps, pps, &format);
    if (idr && m_format && built && format != *m_format) {
      dprintf("[AVFPlayer] (FeedVideoData) get new format, to call ReleaseVideoToolbox() \n");
      ReleaseVideoToolbox();
    }
    if (!m_format) {
      if (built) {
        m_format.reset(new AvcFormat(std::move(format)));
      } else {
        dprintf("[AVFPlayer] (FeedVideoData) error - Fail to get video format\n");
      }
    }
  }
  if (!idr && m_bWaitKeyFrame) {
    dprintf("[AVFPlayer] (FeedVideoData) << warning - not key frame after seek \n");
    return true;
  }
  m_bWaitKeyFrame = false;
  if (!m_bDecoderMode) {
    Guard guard = Lock();
    // Not while the audio is re-buffering: the packets it waits for come
    // from this same feeder.
    while (m_pictures.size() > kMaxQueuedPictures && !m_bVideoStop && !m_bAudioStarved) WaitLocked(guard, 10);
  }
  if (sample.empty() || !m_bIdrSeen) return true;
  if (m_format && m_format->width > 0 && m_format->height > 0 && !m_session) {
    dprintf("[AVFPlayer] (FeedVideoData) get new format, to call InitVideoToolbox() \n");
    if (!InitVideoToolbox()) dprintf("[AVFPlayer] (FeedVideoData) error - >> InitVideoToolbox is failed\n");
  }
  if (m_session) DecodeSample(sample, pts);
  return true;
}

bool AVFPlayer::FeedVideoDataEx(unsigned char*, int, int, unsigned int, long long) { return false; }

bool AVFPlayer::FeedAudioData(unsigned char* data, unsigned int size, long long pts) {
  if (!data) {
    m_bAudioEos = true;
    Wake();
    return true;
  }
  // Either ID (MPEG-2 or MPEG-4) decodes the same; layer must be 0.
  if (size < static_cast<unsigned>(kAdtsHeader) || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  not ADTS frequence\n");
    return false;
  }
  const bool hasCrc = (data[1] & 0x01) == 0;
  const unsigned headerSize = kAdtsHeader + (hasCrc ? kAdtsCrc : 0);
  // With a CRC, several blocks bring a position table and a CRC per block.
  if (hasCrc && (data[6] & 0x03) != 0) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  ADTS frame of %u blocks with CRC not supported\n",
            (data[6] & 0x03u) + 1);
    return false;
  }
  if (size > kMaxPacket) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  frame of %u bytes is too long\n", size);
    return false;
  }
  const unsigned headerLength = ((data[3] & 0x03u) << 11) | (static_cast<unsigned>(data[4]) << 3) | (data[5] >> 5);
  if (headerLength != size) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  frame length %u differs from size %u\n", headerLength, size);
    return false;
  }
  if (size < headerSize) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  frame of %u bytes is shorter than its header and CRC\n", size);
    return false;
  }
  if (pts > m_llHighestFedTime) m_llHighestFedTime = pts;
  if (data[2] != 0x50 && data[2] != 0x4C) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  sampling rate not supported\n");
    return false;
  }
  const uint32_t channels = ((static_cast<uint32_t>(data[2]) << 2) & 4) | (data[3] >> 6);
  if (channels == 0) {
    dprintf("[AVFPlayer] (FeedAudioData)  error -  channel configuration 0 not supported\n");
    return false;
  }
  bool needQueue = false;
  {
    Guard guard = Lock();
    if (!mAudioQueue) {
      m_audioFormat = AudioStreamBasicDescription();
      m_audioFormat.mSampleRate = data[2] == 0x50 ? 44100.0 : 48000.0;
      m_audioFormat.mFormatID = kAudioFormatMPEG4AAC;
      m_audioFormat.mFormatFlags = (data[2] >> 6) + 1u;
      m_audioFormat.mFramesPerPacket = 1024;
      m_audioFormat.mChannelsPerFrame = channels;
    }
    m_audioPackets.push_back({pts, HostTime(), std::vector<uint8_t>(data + headerSize, data + size)});
    if (m_bLiveStream) NoteLiveEdge(m_audioPackets.back());
    needQueue = !mAudioQueue;
    // Without an output nothing plays the packets: keep the newest few.
    while (needQueue && m_audioPackets.size() > kMaxPacketsWithoutOutput) m_audioPackets.pop_front();
  }
  Wake();
  if (needQueue) InitAudioQueue();
  return true;
}

bool AVFPlayer::FeedAudioData(unsigned int, unsigned char* data, unsigned int size, long long) {
  if (!data) {
    dprintf("[AVFPlayer] (FeedAudioData) << error - pBuffer is NULL\n");
    return false;
  }
  if (size > kMaxPacket) {
    dprintf("[AVFPlayer] (FeedAudioData) << error - %u bytes is too long\n", size);
    return false;
  }
  {
    Guard guard = Lock();
    if (!mAudioQueue) {
      dprintf("[AVFPlayer] (FeedAudioData) << error - mAudioQueue is NULL\n");
      return false;
    }
    m_audioPackets.push_back({0, HostTime(), std::vector<uint8_t>(data, data + size)});
  }
  Wake();
  return true;
}

long AVFPlayer::AddAudioStream(unsigned int) { return 0; }

bool AVFPlayer::GetDShowEvent(long*) { return true; }

void AVFPlayer::UpdateDisplayRectangle() {}

bool AVFPlayer::SeekToPosition(long long position) {
  dprintf("[AVFPlayer] (SeekToPosition) (%llu) >>\n", static_cast<unsigned long long>(position));
  std::deque<Picture> pictures;
  std::shared_ptr<AudioOutputQueue> queue;
  {
    Guard guard = Lock();
    m_audioPackets.clear();
    pictures.swap(m_pictures);
    queue = mAudioQueue;
    m_llSeekBase = position;
    m_llAudioTimeAtSeek = queue ? static_cast<int64_t>(queue->CurrentTime() * kUnitsPerSecond) : 0;
    m_llHighestFedTime = 0;
    m_bWaitKeyFrame = true;
  }
  for (Picture& picture : pictures) picture.second->Release();
  if (queue) {
    std::vector<AudioOutputBuffer*> returned;
    queue->Reset(&returned);
    ReturnBuffers(returned);
  }
  Wake();
  dprintf("[AVFPlayer] (SeekToPosition) <<(%llu)\n", static_cast<unsigned long long>(position));
  return true;
}

long AVFPlayer::Snapshot(wchar_t*) {
  dprintf("[AVFPlayer] (Snapshot) >>\n");
  dprintf("[AVFPlayer] (Snapshot) <<\n");
  return 0;
}

void AVFPlayer::Mute() {
  dprintf("[AVFPlayer] (Mute)>>\n");
  {
    Guard guard = Lock();
    m_bIsMute = true;
    if (mAudioQueue) mAudioQueue->SetVolume(0.0f);
  }
  dprintf("[AVFPlayer] (Mute)<<\n");
}

void AVFPlayer::Unmute() {
  dprintf("[AVFPlayer] (Unmute)>>\n");
  {
    Guard guard = Lock();
    m_bIsMute = false;
    if (mAudioQueue) mAudioQueue->SetVolume(1.0f);
  }
  dprintf("[AVFPlayer] (Unmute)<<\n");
}

bool AVFPlayer::IsMute() {
  dprintf("[AVFPlayer] (IsMute)>> (m_bIsMute:%d)\n", m_bIsMute ? 1 : 0);
  return m_bIsMute;
}

void AVFPlayer::RepaintVideo() {}

long AVFPlayer::ResetVideoRenderer(void*, void*, void*) { return 0; }

bool AVFPlayer::SetWiShowOption(WiShowOptions option, void* value) {
  dprintf("[AVFPlayer] (SetWiShowOption) >>\n");
  if (!value) {
    dprintf("[AVFPlayer] (SetWiShowOption) << error - option %d without a value\n", static_cast<int>(option));
    return false;
  }
  if (option == kWiShowOptionEventCallback) {
    m_eventCallback = reinterpret_cast<PlayerEventCallback>(value);
    return true;
  }
  if (option == kWiShowOptionLiveStream) {
    Guard guard = Lock();
    m_bLiveStream = *static_cast<const bool*>(value);
    ResetLiveJitter(0);
    return true;
  }
  if (option != kWiShowOptionOutputDevice) return true;
  const char* device = *static_cast<const char* const*>(value);
  if (!device) {
    dprintf("[AVFPlayer] (SetWiShowOption) << error - no device name\n");
    return false;
  }
  const AudioStreamBasicDescription format = StereoPcm48k();
  std::string error;
  std::shared_ptr<AudioOutputQueue> queue = AudioOutputQueue::Create(format, device, m_bIsMute, &error);
  if (!queue) {
    dprintf("[AVFPlayer] (SetWiShowOption) error -  Fail to new AudioQueue (%s: %s)\n", device, error.c_str());
    dprintf("[AVFPlayer] (SetWiShowOption) << bRet:%d\n", 0);
    return false;
  }
  std::shared_ptr<AudioOutputQueue> previous;
  {
    Guard guard = Lock();
    m_audioFormat = format;
    if (m_buffers.empty()) {
      for (int i = 0; i < kAudioBuffers; ++i) {
        m_buffers.emplace_back(new AudioOutputBuffer());
        m_freeBuffers.push_back(m_buffers.back().get());
      }
    }
    previous.swap(mAudioQueue);
    mAudioQueue = queue;
    if (m_bIsMute) queue->SetVolume(0.0f);
  }
  if (previous) {
    std::vector<AudioOutputBuffer*> returned;
    previous->Stop(true, &returned);
    ReturnBuffers(returned);
  }
  Wake();
  dprintf("[AVFPlayer] (SetWiShowOption) << bRet:%d\n", 1);
  return true;
}

// ---- decoding ----

bool AVFPlayer::InitVideoToolbox() {
  if (m_session) return true;
  dprintf("[AVFPlayer] (InitVideoToolbox) >>\n");
  dprintf(m_bHardwareDecoding ? "[AVFPlayer] (InitVideoToolbox) use hw decoding\n"
                              : "[AVFPlayer] (InitVideoToolbox) use sw decoding\n");
  const uint32_t output = m_uOutputLayout == kVideoLayoutNV12 ? vxrtc::kPixelFormat420f : vxrtc::kPixelFormatI420;
  m_session = H264Decoder::Create(*m_format, output);
  if (!m_session) {
    dprintf("[AVFPlayer] (InitVideoToolbox) error -  fail to create session =%d\n", -1);
    dprintf("[AVFPlayer] (InitVideoToolbox)  << bRet:%d\n", 0);
    return false;
  }
  {
    Guard guard = Lock();
    m_mediaType.width = static_cast<uint32_t>(m_format->width);
    m_mediaType.height = static_cast<uint32_t>(m_format->height);
    m_mediaType.frameRate = 30.0f;
    m_mediaType.layout = m_uOutputLayout;
  }
  NotifyDelegate(0);
  NotifyDelegate(1);
  dprintf("[AVFPlayer] (InitVideoToolbox)  << bRet:%d\n", 1);
  return true;
}

void AVFPlayer::ReleaseVideoToolbox(bool flush) {
  dprintf("[AVFPlayer] (ReleaseVideoToolbox)  >>\n");
  if (flush && m_bDecoderMode) FlushDecoder(true);
  m_session.reset();
  m_format.reset();
  dprintf("[AVFPlayer] (ReleaseVideoToolbox)  <<\n");
}

void AVFPlayer::DecodeSample(const std::vector<uint8_t>& sample, int64_t pts) {
  const int status = m_session->Decode(sample.data(), sample.size(), pts,
                                       [this](int result, PlatformPixelBuffer* picture, int64_t time) {
                                         ReceivePixelbuffer(result, picture, time);
                                       });
  if (status == H264Decoder::kBadData) {
    dprintf("[AVFPlayer] (FeedVideoData) error -Decode failed status=%d(Bad data)\n", status);
  } else if (status != 0) {
    dprintf("[AVFPlayer] (FeedVideoData) error - get output flag:%x\n", static_cast<unsigned>(status));
  }
}

void AVFPlayer::ReceivePixelbuffer(int status, PlatformPixelBuffer* picture, int64_t pts) {
  if (status != 0) {
    dprintf("[AVFPlayer] [didVideoDecompress] error -fail status = %d) infoFlags:%u, pixelBuffer:%u, "
            "presentationTimeStamp.value:%llu\n",
            status, 0u, picture ? 1u : 0u, static_cast<unsigned long long>(pts));
  }
  const uint32_t total = ++uReceivedCount;
  if (!picture) {
    const uint32_t failed = ++uFailCount;
    dprintf("[AVFPlayer] [ReceivePixelbuffer] error -fail, uFailCount:%u, total:%u, pts:%llu\n", failed, total,
            static_cast<unsigned long long>(pts));
    return;
  }
  {
    Guard guard = Lock();
    m_pictures.emplace_back(pts, picture);
  }
  Wake();
}

void AVFPlayer::FlushDecoder(bool waitForDelivery) {
  if (m_session) {
    m_session->Flush([this](int result, PlatformPixelBuffer* picture, int64_t time) {
      ReceivePixelbuffer(result, picture, time);
    });
  }
  if (!waitForDelivery) return;
  if (!WaitForPictures(kFlushBoundMs)) {
    dprintf("[AVFPlayer] (FlushData) warning - pictures still queued after %u ms\n", kFlushBoundMs);
  }
}

bool AVFPlayer::WaitForPictures(unsigned ms) {
  if (!m_videoThread) return true;
  Guard guard = Lock();
  return m_wake.wait_for(guard, std::chrono::milliseconds(ms), [this] {
    return m_bVideoStop || m_bAudioStop || (m_pictures.empty() && !m_bPictureInFlight);
  });
}

// ---- audio output ----

void AVFPlayer::InitAudioQueue() {
  dprintf("[AVFPlayer] (InitAudioQueue)  >>\n");
  AudioStreamBasicDescription format;
  {
    Guard guard = Lock();
    if (mAudioQueue) return;
    format = m_audioFormat;
  }
  std::string error;
  std::shared_ptr<AudioOutputQueue> queue = AudioOutputQueue::Create(format, nullptr, m_bIsMute, &error);
  if (!queue) {
    // One line per run of failures; every frame tries again.
    if (!m_bAudioQueueFailing) {
      dprintf("[AVFPlayer] (InitAudioQueue)  error - fail to new AudioQueue (%s)\n", error.c_str());
    }
    m_bAudioQueueFailing = true;
    return;
  }
  m_bAudioQueueFailing = false;
  {
    Guard guard = Lock();
    if (m_buffers.empty()) {
      for (int i = 0; i < kAudioBuffers; ++i) {
        m_buffers.emplace_back(new AudioOutputBuffer());
        m_freeBuffers.push_back(m_buffers.back().get());
      }
    }
    mAudioQueue = queue;
    if (m_bIsMute) queue->SetVolume(0.0f);
    if (m_bPaused) queue->Pause();
  }
  dprintf("[AVFPlayer] (InitAudioQueue) AudioQueuePrime status=%d numFramesPrepared=%d\n", 0, 0);
  Wake();
}

void AVFPlayer::ReleaseAudioQueue() {
  dprintf("[AVFPlayer] (ReleaseAudioQueue) >>\n");
  std::shared_ptr<AudioOutputQueue> queue;
  {
    Guard guard = Lock();
    queue.swap(mAudioQueue);
  }
  if (queue) {
    std::vector<AudioOutputBuffer*> returned;
    queue->Stop(true, &returned);
  }
  dprintf("[AVFPlayer] (ReleaseAudioQueue) <<\n");
}

bool AVFPlayer::FillAudioBuffer(const std::shared_ptr<AudioOutputQueue>& queue, AudioOutputBuffer* buffer) {
  AudioPacket packet;
  bool join = false;
  {
    Guard guard = Lock();
    if (m_audioPackets.empty()) {
      m_freeBuffers.push_back(buffer);
      return false;
    }
    if (m_bWaitKeyFrame) {
      size_t dropped = 0;
      for (; m_audioPackets.size() > kPacketsKeptAfterSeek; ++dropped) m_audioPackets.pop_front();
      if (dropped) dprintf("[AVFPlayer] (FillAudioBuffer) dropped %u audio packets waiting for a key frame\n",
                           static_cast<unsigned>(dropped));
      m_freeBuffers.push_back(buffer);
      return false;
    }
    packet = std::move(m_audioPackets.front());
    m_audioPackets.pop_front();
    const bool fast = m_uLiveCatchUpFrames > LivePackets(kLiveFastCatchUpMs) * m_audioFormat.mFramesPerPacket;
    join = m_uLiveCatchUpFrames > 0 && (fast || ++m_uLivePacketsSinceJoin >= kLivePacketsPerJoin);
    if (join) m_uLivePacketsSinceJoin = 0;
  }
  Wake();
  memcpy(buffer->data.data(), packet.data.data(), packet.data.size());
  buffer->size = static_cast<uint32_t>(packet.data.size());
  double start = 0;
  size_t joined = 0;
  if (!queue->Enqueue(buffer, &start, join ? &joined : nullptr)) {
    dprintf("[AVFPlayer] (FeedVideoData)  error - enqueue audio buffer err\n");
  }
  const double played = queue->CurrentTime();
  bool replaced = false;
  {
    Guard guard = Lock();
    // The packet's time is due when the stream starts playing it.
    m_llClockBase = HostTime() - packet.pts + static_cast<int64_t>((start - played) * kUnitsPerSecond);
    m_uLiveCatchUpFrames -= std::min(m_uLiveCatchUpFrames, joined);
    m_uLiveJoinedFrames += joined;
    replaced = mAudioQueue != queue;
  }
  if (replaced) {
    // The output changed meanwhile: the old one gives its buffers back.
    std::vector<AudioOutputBuffer*> returned;
    queue->Stop(true, &returned);
    ReturnBuffers(returned);
  }
  return true;
}

bool AVFPlayer::SendEndEvent() {
  PlayerEventCallback callback = m_eventCallback.load();
  if (!callback) return true;
  if (!BeginCallback(kAudioCallback)) return true;
  callback(m_context, vPlayer_Notify_End, 1, 0, nullptr);
  return EndCallback(kAudioCallback);
}

void* AVFPlayer::GAudioThread(void* self) {
  auto* player = static_cast<AVFPlayer*>(self);
  if (player->AudioThread()) {
    player->m_bAudioRunning = false;
    player->Wake();
  }
  return nullptr;
}

bool AVFPlayer::AudioThread() {
  m_bAudioRunning = true;
  Wake();
  std::vector<AudioOutputBuffer*> played;
  while (!m_bAudioStop) {
    std::shared_ptr<AudioOutputQueue> queue = CurrentQueue();
    if (queue) {
      played.clear();
      queue->Reap(&played);
      ReturnBuffers(played);
    }
    if (m_bPaused) {
      Guard guard = Lock();
      WaitLocked(guard, 20);
      continue;
    }
    bool empty = false;
    bool outputDry = true;
    {
      Guard guard = Lock();
      empty = m_audioPackets.empty();
      // A live source starves only once the output has played all it had.
      if (m_bLiveAudio || m_bLiveStream) outputDry = m_freeBuffers.size() == m_buffers.size();
    }
    if (empty && m_bAudioEos) {
      if (queue) {
        std::vector<AudioOutputBuffer*> returned;
        queue->Stop(false, &returned);
        Stopwatch drain;
        Guard guard = Lock();
        while (!m_bAudioStop && queue->IsRunning() && drain.ElapsedMs() < kDrainBoundMs) WaitLocked(guard, 10);
      }
      if (m_bAudioStop) break;
      WaitForPictures(kDrainBoundMs);
      if (m_bAudioStop) break;
      return SendEndEvent();
    }
    if (empty && queue && !m_bAudioStarved && outputDry) {
      {
        Guard guard = Lock();
        m_bAudioStarved = true;
        queue->Pause();
        m_llClockBase -= HostTime();
        // A live source plays on as soon as the output's buffers can be
        // filled again; a longer wait would stay in its delay for good.
        const size_t rebuffer = m_bLiveAudio ? static_cast<size_t>(kAudioBuffers) : kRebufferPackets;
        // How long the output stood dry before the next packet came.
        Stopwatch dry;
        unsigned dryMs = 0;
        while (!m_bAudioStop && !m_bAudioEos && !m_bPaused && m_audioPackets.size() < rebuffer &&
               mAudioQueue == queue) {
          WaitLocked(guard, 10);
          if (m_audioPackets.empty()) dryMs = dry.ElapsedMs();
        }
        if (!m_bPaused) queue->Start();
        m_llClockBase += HostTime();
        m_bAudioStarved = false;
        if (m_bLiveStream) {
          // The history remembers the starve as the dip it was: the level
          // that ran out and the time the output stood dry. What the
          // re-buffering gathered beyond that is played out by the joins.
          ++m_uLiveStarves;
          ResetLiveJitter(StarveDip(dryMs));
          // What comes after a starve came while the clock stood: it is heard.
          m_bLiveStarting = false;
          dprintf("[AVFPlayer] (AudioThread) warning - live audio starved, %u packets kept waiting\n",
                  static_cast<unsigned>(kRebufferPackets));
        }
      }
      Wake();
      continue;
    }
    if (m_bLiveAudio) DropStaleLiveAudio();
    while (queue && !m_bAudioStop && !m_bPaused) {
      AudioOutputBuffer* buffer = nullptr;
      {
        Guard guard = Lock();
        if (m_freeBuffers.empty()) break;
        buffer = m_freeBuffers.front();
        m_freeBuffers.pop_front();
      }
      if (!FillAudioBuffer(queue, buffer)) break;
      Guard guard = Lock();
      if (m_audioPackets.empty()) break;
    }
    Guard guard = Lock();
    if (m_bLiveStream && !m_bLiveAudio && queue) TrimLiveStream();
    WaitLocked(guard, 10);
  }
  return true;
}

// ---- video thread ----

unsigned long AVFPlayer::GVideoThread(void* self) {
  auto* player = static_cast<AVFPlayer*>(self);
  if (player->VideoThread()) {
    player->m_bVideoRunning = false;
    player->Wake();
  }
  return 0;
}

bool AVFPlayer::VideoThread() {
  m_videoThreadId = pthread_self();
  m_bVideoRunning = true;
  Wake();
  while (!m_bVideoStop) {
    Picture picture;
    {
      Guard guard = Lock();
      while (!m_bVideoStop &&
             (m_pictures.empty() || (!m_bDecoderMode && (m_bPaused || m_bAudioStarved)))) {
        WaitLocked(guard, 20);
      }
      if (m_bVideoStop) break;
      picture = m_pictures.front();
      m_pictures.pop_front();
      m_bPictureInFlight = true;
      m_llCurrentVideoTime = m_bDecoderMode ? picture.first : picture.first / kUnitsPerSecond;
    }
    Wake();
    // Paced against the audio clock; a halted clock holds the picture.
    while (!m_bDecoderMode && !m_bVideoStop) {
      Guard guard = Lock();
      if (!mAudioQueue) break;
      if (m_bPaused || m_bAudioStarved) {
        WaitLocked(guard, 20);
        continue;
      }
      const int64_t wait = m_llClockBase + picture.first - HostTime();
      if (wait <= 0) break;
      dprintf("[AVFPlayer] (VideoThread) warning(#2) - sleeping for mAudioQueue\n");
      const int64_t ms = (wait + 9999) / 10000;
      WaitLocked(guard, static_cast<unsigned>(ms < 10 ? ms : 10));
    }
    bool alive = true;
    if (!m_bVideoStop && m_frameCallback && BeginCallback(kVideoCallback)) {
      m_frameCallback(m_context, 0, nullptr, 0, reinterpret_cast<unsigned char*>(picture.second),
                      m_llCurrentVideoTime);
      picture.second->Release();
      {
        Guard guard = Lock();
        ++m_llDeliveredCount;
        m_bPictureInFlight = false;
      }
      Wake();
      alive = EndCallback(kVideoCallback);
    } else {
      picture.second->Release();
      Guard guard = Lock();
      ++m_llDeliveredCount;
      m_bPictureInFlight = false;
    }
    if (!alive) return false;
    Wake();
  }
  return true;
}

// ---- IVideoSource ----

IVideoSource* AVFPlayer::getVideoSource() { return this; }

bool AVFPlayer::setDelegate(IVideoSourceDelegate* delegate) {
  dprintf("[AVFPlayer] (setDelegate) >>\n");
  m_delegate = delegate;
  return true;
}

bool AVFPlayer::getMediaType(_VIDEO_MEDIATYPE* type) {
  dprintf("[AVFPlayer] (getMediaType) >>\n");
  if (!type) return false;
  Guard guard = Lock();
  *type = m_mediaType;
  return true;
}

bool AVFPlayer::hasNewSample(double t) {
  if (static_cast<double>(m_llCurrentVideoTime.load()) > t) return false;
  return m_llConsumedCount < m_llDeliveredCount;
}

bool AVFPlayer::getSample(_VIDEO_FRAME* frame) {
  if (!frame) return false;
  PlatformPixelBuffer* picture = nullptr;
  const double now = getTime();
  {
    Guard guard = Lock();
    if (m_pictures.empty()) return false;
    picture = m_pictures.front().second->Retain();
    m_llConsumedCount = m_llDeliveredCount.load();
  }
  frame->currentTime = now;
  frame->sampleTime = static_cast<double>(m_llCurrentVideoTime.load());
  frame->duration = 1.0 / 24;
  frame->width = picture->width();
  frame->height = picture->height();
  const size_t dataSize = picture->size();
  for (int i = 0; i < 4; ++i) {
    frame->planeOffset[i] = 0;
    frame->pitch[i] = 0;
  }
  frame->pitch[0] = static_cast<int32_t>(dataSize / static_cast<size_t>(picture->height()));
  if (m_uOutputLayout == kVideoLayoutPixelBuffer) {
    frame->data = picture;
    return true;
  }
  const int planes = picture->PlaneCount();
  if (m_uOutputLayout == kVideoLayoutYV12 && planes != 3) {
    picture->Release();
    frame->data = nullptr;
    return false;
  }
  auto* copy = static_cast<uint8_t*>(malloc(dataSize));
  if (!copy) {
    picture->Release();
    frame->data = nullptr;
    return false;
  }
  // YV12 goes Y, Cr, Cb: the picture's third plane before its second.
  static const int kYV12Order[3] = {0, 2, 1};
  static const int kInOrder[3] = {0, 1, 2};
  const int* order = m_uOutputLayout == kVideoLayoutYV12 ? kYV12Order : kInOrder;
  size_t offset = 0;
  for (int i = 0; i < planes && i < 3; ++i) {
    const int plane = order[i];
    const size_t bytes = static_cast<size_t>(picture->PlaneStride(plane)) * picture->PlaneRows(plane);
    memcpy(copy + offset, picture->PlaneData(plane), bytes);
    frame->planeOffset[i] = static_cast<int64_t>(offset);
    frame->pitch[i] = picture->PlaneStride(plane);
    offset += bytes;
  }
  if (planes == 1) frame->pitch[0] = picture->PlaneStride(0);
  frame->data = copy;
  picture->Release();
  return true;
}

bool AVFPlayer::delSample(_VIDEO_FRAME* frame) {
  if (!frame) return false;
  if (m_uOutputLayout != kVideoLayoutPixelBuffer) {
    free(frame->data);
  } else if (frame->data) {
    static_cast<PlatformPixelBuffer*>(frame->data)->Release();
  }
  frame->data = nullptr;
  return true;
}

double AVFPlayer::getTime() {
  std::shared_ptr<AudioOutputQueue> queue = CurrentQueue();
  return queue ? queue->CurrentTime() : 0.0;
}

}  // namespace zorvik

using zorvik::AVFPlayer;

ZORVIK_EXPORT zorvik::IWiShow* CreateWiShow2(void*, unsigned int audio, unsigned int video,
                                             zorvik::SAudioDescriptor* descriptor,
                                             zorvik::WiShowFrameCallback callback, void* context, void*, void*, bool,
                                             bool, bool raisedPriority) {
  const int64_t start = AVFPlayer::HostTime();
  zorvik::dprintf("[CreateWiShow] >>\n");
  const unsigned format = video ? zorvik::kVideoFormatH264 : zorvik::kVideoFormatNone;
  const zorvik::SAudioDescriptor* used = video ? &zorvik::kDefaultAudioDescriptor : descriptor;
  AVFPlayer* player = AVFPlayer::Create(audio, format, used, callback, context, true, raisedPriority);
  zorvik::dprintf("[CreateWiShow] << (%d ms)\n", static_cast<int>((AVFPlayer::HostTime() - start) / 10000));
  return player;
}

ZORVIK_EXPORT zorvik::IWiShow* CreateWiShow(void* window, unsigned int audio, unsigned int video,
                                            zorvik::SAudioDescriptor* descriptor, zorvik::WiShowFrameCallback callback,
                                            void* context, void* a, void* b, bool c, bool d) {
  return CreateWiShow2(window, audio, video, descriptor, callback, context, a, b, c, d, false);
}
