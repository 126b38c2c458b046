// Life cycle, control calls and feeding of the live publisher.
#include <sys/socket.h>

#include <cinttypes>
#include <cstring>
#include <new>
#include <system_error>

#include "zorvik/rtmp/avc_convert.h"
#include "zorvik/rtmp/publisher_data.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"

namespace zorvik {

std::atomic<int32_t> CTarnRtmp::m_nInstanceTotal{0};
std::atomic<int32_t> CTarnRtmp::m_nInstanceCount{0};

namespace {

// The publisher's socket send buffer, as the kernel keeps it.
constexpr int kSendBufferBytes = 65536;

double Sec(int64_t t) { return static_cast<double>(t) / 10000000.0; }

}  // namespace

std::string MaskRtmpUrl(const char* url) {
  if (!url) return "(null)";
  std::string text(url);
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return "***";
  size_t hostEnd = text.find_first_of("/? ", scheme + 3);
  if (hostEnd == std::string::npos) return text;
  std::string out = text.substr(0, hostEnd);
  if (text[hostEnd] != '/') return out + "/***";
  size_t appEnd = text.find_first_of("/? ", hostEnd + 1);
  out += text.substr(hostEnd, appEnd == std::string::npos ? std::string::npos : appEnd - hostEnd);
  if (appEnd != std::string::npos) out += "/***";
  return out;
}

CTarnRtmp::CTarnRtmp(IPublisherClock* clock)
    : m_pClock(clock ? clock : PublisherKernelClock()),
      m_nInstanceId(++m_nInstanceTotal),
      m_pVideoBuf(new (std::nothrow) CFrameBuf()),
      m_pAudioBuf(new (std::nothrow) CFrameBuf()),
      m_QoS(m_pClock) {
  ++m_nInstanceCount;
  dprintf("[CTarnRtmp::CTarnRtmp] (ID:%d) >> (Total:%d, Now:%d)\n", m_nInstanceId,
          m_nInstanceTotal.load(), m_nInstanceCount.load());
  dprintf("[CTarnRtmp::CTarnRtmp] (ID:%d) << (Total:%d, Now:%d)\n", m_nInstanceId,
          m_nInstanceTotal.load(), m_nInstanceCount.load());
}

CTarnRtmp::~CTarnRtmp() {
  dprintf("[CTarnRtmp::~CTarnRtmp] (ID:%d) >> (Total:%d, Now:%d)\n", m_nInstanceId,
          m_nInstanceTotal.load(), m_nInstanceCount.load());
  ReleaseRtmp();
  if (m_Thread.joinable()) {
    m_bStop = true;
    m_Thread.join();
  }
  m_pVideoBuf.reset();
  m_pAudioBuf.reset();
  RTMPPacket_Free(&m_VideoHeaderPacket);
  RTMPPacket_Free(&m_VideoPacket);
  RTMPPacket_Free(&m_AudioHeaderPacket);
  RTMPPacket_Free(&m_AudioPacket);
  RTMPPacket_Free(&m_MetadataPacket);
  --m_nInstanceCount;
  dprintf("[CTarnRtmp::~CTarnRtmp] (ID:%d) << (Total:%d, Now:%d)\n", m_nInstanceId,
          m_nInstanceTotal.load(), m_nInstanceCount.load());
  dprintf("\n");
}

std::string CTarnRtmp::Tag() const {
  char text[32];
  if (m_uHeight.load())
    snprintf(text, sizeof text, "(%up)", m_uHeight.load());
  else
    snprintf(text, sizeof text, "(ID:%d)", m_nInstanceId);
  return text;
}

void CTarnRtmp::Callback(ETarnRtmp_Notify_ID id, ETarnRtmp_ErrorCode code, uint32_t value) {
  if (m_bStop.load()) return;
  TarnRtmpCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_CallbackLock);
    callback = m_pCallback;
    context = m_pCallbackContext;
  }
  if (callback) callback(context, id, code, value);
}

uint32_t CTarnRtmp::LastError() const {
  RTMP* r = Session();
  return r ? r->m_lastError : UINT32_MAX;
}

void CTarnRtmp::NotifySendFailed() {
  Callback(ETarnRtmp_Notify_Disconnected, ETarnRtmp_Error_SendFailed, LastError());
}

bool CTarnRtmp::LinkUp(RTMP* r) const {
  // A running sending thread owns the session and ends once the link is
  // lost: other threads go by its running flag instead of reading the
  // session under it.
  return m_nRunning.load() || RTMP_IsConnected(r);
}

bool CTarnRtmp::SessionUsable() const {
  RTMP* r = Session();
  return r && !m_bStop.load() && LinkUp(r);
}

void CTarnRtmp::ReleaseTarnRtmp() {
  dprintf("\n");
  dprintf("[CTarnRtmp::ReleaseTarnRtmp] (%up) this = 0x%p\n", m_uHeight.load(), this);
  delete this;
}

void CTarnRtmp::SetCallbackFunc(void* context, TarnRtmpCallback callback) {
  std::lock_guard<std::mutex> lock(m_CallbackLock);
  m_pCallbackContext = context;
  m_pCallback = callback;
}

bool CTarnRtmp::StartLive(char* url) {
  const uint32_t started = NowMs();
  const std::string tag = Tag();
  dprintf("\n");
  dprintf("[CTarnRtmp::StartLive] %s >> URL:%s\n", tag.c_str(), MaskRtmpUrl(url).c_str());
  bool ok = false;
  RTMP* r = nullptr;
  if (m_nRunning.load()) {
    // One sending thread per publisher: a second start would orphan the
    // running one and its session.
    dprintf("[CTarnRtmp] %s Warning! StartLive is called while TarnRtmp is in streamming state\n",
            tag.c_str());
    Callback(ETarnRtmp_Notify_Disconnected, ETarnRtmp_Error_ConnectFailed, UINT32_MAX);
    goto done;
  }
  if (m_Thread.joinable()) m_Thread.join();  // ended on its own
  m_nThreadResult = -1;
  m_bStop = false;
  if (RTMP* old = m_pRtmp.exchange(nullptr)) {
    RTMP_Close(old);
    RTMP_Free(old);
  }
  if (!url) {
    dprintf("[CTarnRtmp::StartLive] %s Error! RTMP_SetupURL failed! nRet:%d\n", tag.c_str(), 0);
    Callback(ETarnRtmp_Notify_Disconnected, ETarnRtmp_Error_ConnectFailed, UINT32_MAX);
    goto done;
  }
  r = RTMP_Alloc();
  if (!r) {
    dprintf("[CTarnRtmp::StartLive] %s Error! RTMP_Alloc failed!\n", tag.c_str());
    Callback(ETarnRtmp_Notify_Disconnected, ETarnRtmp_Error_ConnectFailed, UINT32_MAX);
    goto done;
  }
  RTMP_Init(r);
  m_SessionProxyHost = m_ProxyHost;
  m_SessionProxyUser = m_ProxyUser;
  m_SessionProxyPassword = m_ProxyPassword;
  if (m_uProxyPort != 0) {
    r->Link.proxyHost.av_val = &m_SessionProxyHost[0];
    r->Link.proxyHost.av_len = static_cast<int>(m_SessionProxyHost.size());
    r->Link.proxyPort = static_cast<uint16_t>(m_uProxyPort);
    r->m_proxyUser = m_SessionProxyUser.empty() ? nullptr : m_SessionProxyUser.c_str();
    r->m_proxyPassword = m_SessionProxyPassword.empty() ? nullptr : m_SessionProxyPassword.c_str();
  } else {
    r->Link.proxyHost.av_val = nullptr;
    r->Link.proxyHost.av_len = 0;
    r->Link.proxyPort = 0;
    r->m_proxyUser = nullptr;
    r->m_proxyPassword = nullptr;
  }
  m_SessionUrl = url;
  {
    const int setup = RTMP_SetupURL(r, &m_SessionUrl[0]);
    if (!setup) dprintf("[CTarnRtmp::StartLive] %s Error! RTMP_SetupURL failed! nRet:%d\n", tag.c_str(), setup);
  }
  RTMP_EnableWrite(r);
  m_pRtmp.store(r);
  if (r->m_abort.load() != 1) {
    const int connected = RTMP_Connect(r, nullptr);
    if (!connected) {
      dprintf("[CTarnRtmp::StartLive] %s Error! RTMP_Connect failed! nRet:%d\n", tag.c_str(), connected);
    } else {
      // The output rate is the time sends wait for the link, so the send
      // buffer stays fixed at 64 KiB: one the kernel grows on its own (to
      // megabytes on a fast path) would hide a slow link for many seconds.
      // The kernel doubles the size it is given (room for its own records):
      // half is asked for, and the size it keeps is the one logged.
      const int fd = r->m_sb.sb_socket;
      int size = 0;
      socklen_t len = sizeof size;
      getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len);
      int asked = kSendBufferBytes / 2;
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
      int kept = 0;
      len = sizeof kept;
      getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kept, &len);
      dprintf("[CTarnRtmp::StartLive] %s SO_SNDBUF: %d -> %d\n", tag.c_str(), size, kept);
    }
  }
  // Setting up the stream on an unconnected session fails as well.
  if (r->m_abort.load() == 1 || !RTMP_IsConnected(r) || !RTMP_ConnectStream(r, 0)) {
    r->m_lastError = UINT32_MAX;
    dprintf("[CTarnRtmp::StartLive] %s Error! RTMP_ConnectStream failed! nRet:%d\n", tag.c_str(), 0);
    Callback(ETarnRtmp_Notify_Disconnected, ETarnRtmp_Error_ConnectFailed, r->m_lastError);
    goto done;
  }
  r->m_outChunkSize = 1360;
  if (r->m_abort.load() != 1) {
    RTMPPacket packet = {};
    if (RTMPPacket_Alloc(&packet, 4)) {
      packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
      packet.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
      packet.m_nChannel = 4;
      packet.m_nBodySize = 4;
      AMF_EncodeInt32(packet.m_body, packet.m_body + 4, 1360);
      if (RTMP_SendPacket(r, &packet, 0))
        m_uLastSendTime = NowMs();
      else
        dprintf("[CTarnRtmp::StartLive] %s Warning! Set new chunk size failed\n", tag.c_str());
      RTMPPacket_Free(&packet);
    }
    m_uBitsSent += 32;
  }
  m_uLastAudioFeed = NowMs();
  try {
    m_Thread = std::thread(&CTarnRtmp::SendData, this);
    m_nThreadResult = 0;
  } catch (const std::system_error&) {
    m_nThreadResult = -1;
    dprintf("[CTarnRtmp::StartLive] %s Error! Creating sending thread failed!\n", tag.c_str());
    Callback(ETarnRtmp_Notify_Disconnected, ETarnRtmp_Error_ConnectFailed, r->m_lastError);
    goto done;
  }
  while (!m_nRunning.load() && !m_bStop.load()) m_pClock->SleepMs(10);
  Callback(ETarnRtmp_Notify_Connected, ETarnRtmp_Error_None, 0);
  m_bStartHint = false;
  ok = true;
done:
  dprintf("[CTarnRtmp::StartLive] %s << (bRet = %d) (m_pRtmp = 0x%p, m_bConnection = %d) (%u ms)\n",
          tag.c_str(), ok, static_cast<void*>(Session()), m_bConnection.load(), NowMs() - started);
  dprintf("\n");
  return ok;
}

bool CTarnRtmp::StopLive(bool wait) {
  const std::string tag = Tag();
  RTMP* r = Session();
  dprintf("\n");
  dprintf("[CTarnRtmp::StopLive] %s >> (bWaitConnection = %d) (m_pRtmp = 0x%p, m_bConnection = %d)\n",
          tag.c_str(), wait, static_cast<void*>(r), m_bConnection.load());
  // Abort first, so nothing new starts on the session; a send blocked on a
  // link that takes nothing ends by the socket's send time-out, which
  // bounds this wait. The session is the thread's until it has ended.
  if (r) r->m_abort.store(1, std::memory_order_release);
  if (m_nThreadResult == 0) {
    m_bStop = true;
    while (m_nRunning.load()) m_pClock->SleepMs(10);
    m_nThreadResult = -1;
    m_bStop = false;
  }
  if (m_Thread.joinable()) m_Thread.join();
  m_nThreadResult = -1;
  if (wait) {
    // A caller that never clears the flag must not hold the stop forever.
    const uint32_t since = NowMs();
    while (m_bConnection.load()) {
      if (NowMs() - since >= 10000) {
        dprintf("[CTarnRtmp::StopLive] %s Warning! connection flag still set after 10 s\n", tag.c_str());
        break;
      }
      m_pClock->SleepMs(1);
    }
  }
  bool closed = false;
  if (r && RTMP_IsConnected(r)) {
    RTMP_Close(r);
    closed = true;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
    uint8_t* data;
    uint32_t size;
    int64_t time;
    if (m_pVideoBuf) {
      if (m_pVideoBuf->PeekFrontFrame(&data, &size, &time)) m_llLastVTime = time;
      m_pVideoBuf->Reset();
    }
    if (m_pAudioBuf) {
      if (m_pAudioBuf->PeekFrontFrame(&data, &size, &time)) m_llLastATime = time;
      m_pAudioBuf->Reset();
    }
  }
  m_bSpeedTest = false;
  m_bVideoHeaderSent = false;
  m_bAudioHeaderSent = false;
  m_bFedIDR = false;
  m_uBigGapCount = 0;
  m_uRollbackCount = 0;
  m_uLastQoSLevel = 0;
  m_llLastIDRTime = 0;
  m_bNeedDropGOP = false;
  m_uLastLackCheck = 0;
  m_uLastAudioFeed = 0;
  m_QoS.Reset();
  m_llExcessiveDropStart = -1;
  m_llLastDroppedVTime = -1;
  dprintf("[CTarnRtmp::StopLive] %s <<\n", tag.c_str());
  dprintf("\n");
  return closed;
}

void CTarnRtmp::ReleaseRtmp() {
  if (!Session()) return;
  StopLive(true);
  RTMP* r = m_pRtmp.exchange(nullptr);
  RTMP_Free(r);
}

double CTarnRtmp::GetStreamingFPS() {
  if (!m_nRunning.load()) return 0;
  if (!m_bSpeedTest.load()) return m_QoS.GetLatestFPS();
  const uint32_t now = NowMs();
  std::lock_guard<std::mutex> lock(m_SpeedLock);
  uint32_t n = 0;
  uint32_t oldest = 0;
  for (uint32_t t : m_uSpeedTimes) {
    if (t == 0 || now - t >= 1001) continue;
    if (n == 0 || now - t > now - oldest) oldest = t;
    ++n;
  }
  if (n < 2 || oldest == now) return 0;
  return (n - 1) * 1000.0 / (now - oldest);
}

float CTarnRtmp::GetStreamingBitrate() {
  if (!m_nRunning.load()) return 0;
  if (m_bSpeedTest.load()) return static_cast<float>(GetStreamingFPS() * 64.296);
  if (NowMs() - m_uOutputKbpsTime.load() <= 10000) return m_fOutputKbps.load();
  return 0;
}

void CTarnRtmp::setConnectionFlag(bool connected) {
  const std::string tag = Tag();
  dprintf("[CTarnRtmp::setConnectionFlag] %s >> (bConnect = %d)\n", tag.c_str(), connected);
  m_bConnection = connected;
  dprintf("[CTarnRtmp::setConnectionFlag] %s << (m_bConnection = %d)\n", tag.c_str(), m_bConnection.load());
}

bool CTarnRtmp::StartSpeedTest(char* url, uint32_t kbps) {
  if (!url) {
    dprintf("[CTarnRtmp] Warning - StartSpeedTest is called with null URL (won't work)\n");
    return false;
  }
  if (m_nRunning.load()) {
    dprintf("[CTarnRtmp] Warning - StartSpeedTest is called while TarnRtmp is already busy\n");
    return false;
  }
  if (kbps == 0) {
    dprintf("[CTarnRtmp] Warning - StartSpeedTest is called with zero speed limit (won't work)\n");
    return false;
  }
  dprintf("[CTarnRtmp] StartSpeedTest pushing to %s in %d kbps\n", MaskRtmpUrl(url).c_str(), kbps);
  m_uSpeedLimit = kbps;
  // Set before the thread starts, so its first pass is already a test pass.
  m_bSpeedTest = true;
  if (StartLive(url)) return true;
  m_bSpeedTest = false;
  return false;
}

uint32_t CTarnRtmp::GetTestSpeed() {
  if (m_nRunning.load() && m_bSpeedTest.load()) return static_cast<uint32_t>(GetStreamingFPS() * 64.296);
  dprintf("[CTarnRtmp] warning - GetTestSpeed in wrong mode %d, %d\n", m_nRunning.load(), m_bSpeedTest.load());
  return 0;
}

void CTarnRtmp::StopSpeedTest() {
  StopLive(false);
  dprintf("[CTarnRtmp] StopSpeedTest done\n");
}

void CTarnRtmp::SetVideoFormat(uint32_t width, uint32_t height, uint32_t fps, uint32_t kbps) {
  dprintf("[CTarnRtmp::SetVideoFormat] (ID:%d) %ux%u, uFPS:%u, uBitrate:%u\n", m_nInstanceId, width, height,
          fps, kbps);
  if (fps == 0) {
    dprintf("[CTarnRtmp::SetVideoFormat] (ID:%d) Error! a frame rate of 0 is refused\n", m_nInstanceId);
    return;
  }
  m_uWidth = width;
  m_uHeight = height;
  m_uFPS = fps;
  m_uVideoKbps = kbps;
  m_llVideoFrameDuration = 10000000 / fps;
  std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
  if (!m_pVideoBuf || !m_pVideoBuf->Init(fps, kbps, 3)) m_pVideoBuf.reset();
}

void CTarnRtmp::SetAudioFormat(uint32_t rate, uint32_t channels, uint32_t sampleSize, uint32_t kbps) {
  dprintf("[CTarnRtmp::SetAudioFormat] (%up) Freq:%u, Ch:%u, uSampleSize:%u, uBitrate:%u\n", m_uHeight.load(),
          rate, channels, sampleSize, kbps);
  m_uSampleRate = rate;
  m_uChannels = channels;
  m_uSampleSize = sampleSize;
  m_uAudioKbps = kbps;
  if (rate != 0) m_llAudioFrameDuration = 10240000000LL / rate;
  std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
  if (!m_pAudioBuf || !m_pAudioBuf->Init(rate / 1024, kbps, 10)) m_pAudioBuf.reset();
}

bool CTarnRtmp::FeedVideo(uint8_t* frame, uint32_t size, int64_t pts) {
  pts += m_llTimeBase;
  const std::string tag = Tag();
  const int64_t last = m_llLastVTime.load();
  if (pts - last > 20000000) {
    dprintf("[CTarnRtmp::FeedVideo] %s Warning! need key frame because pts jump (%.3f -> %.3f)\n", tag.c_str(),
            Sec(last), Sec(pts));
    m_bFedIDR = false;
  }
  bool ok = false;
  if (m_pVideoBuf && SessionUsable()) {
    const bool idr = IsIDR(frame, size);
    bool take = true;
    if (!m_bFedIDR.load()) {
      if (!idr) {
        if (m_uDroppedVideo++ == 0) m_llFirstDroppedVideo = pts;
        take = false;
      } else {
        m_bFedIDR = true;
        const uint32_t queued = m_pVideoBuf->GetFrameCount();
        if (queued && !m_bVideoHeaderSent.load())
          dprintf("[CTarnRtmp::FeedVideo] %s [IDR] Warning! uQueuedFrameCount = %u (Size:%u, PTS:%.3f)\n",
                  tag.c_str(), queued, size, Sec(pts));
      }
    }
    if (take) {
      bool added;
      {
        std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
        added = m_pVideoBuf && m_pVideoBuf->AddFrame(frame, size, pts);
      }
      if (added) {
        if (m_uDroppedVideo) {
          dprintf("[CTarnRtmp::FeedVideo] %s Warning! %d video frames dropped (%.3f ~ %.3f) (Size:%u, PTS:%.3f)\n",
                  tag.c_str(), m_uDroppedVideo, Sec(m_llFirstDroppedVideo), Sec(pts), size, Sec(pts));
          m_uDroppedVideo = 0;
          m_llFirstDroppedVideo = 0;
        }
        AccInputDataSize(size);
        if (idr) {
          m_QoS.ReceivedIDR();
          m_llLastIDRTime = pts;
        }
        ok = true;
      } else {
        m_bFedIDR = false;
        if (m_uDroppedVideo++ == 0) m_llFirstDroppedVideo = pts;
      }
    }
  }
  if (pts < last) {
    CRegulateDbgMsg rollback = {{0}, {10000}, {100}, {0}, true};
    rollback.Print("[CTarnRtmp::FeedVideo] %s warning - PTS rollback, m_llLastVTime:%.3f, llPTS:%.3f, diff:%lld (1)",
                   tag.c_str(), Sec(last), Sec(pts), static_cast<long long>(pts - last));
  }
  m_llLastVTime = pts;
  return ok;
}

bool CTarnRtmp::FeedAudio(uint8_t* frame, uint32_t size, int64_t pts) {
  m_uLastAudioFeed = NowMs();
  pts += m_llTimeBase;
  const int64_t last = m_llLastATime.load();
  if (pts < last) {
    CRegulateDbgMsg rollback = {{0}, {10000}, {100}, {0}, true};
    rollback.Print("[CTarnRtmp::FeedAudio] %s warning - PTS rollback, m_llLastATime:%.3f, llPTS:%.3f, diff:%lld (1)",
                   Tag().c_str(), Sec(last), Sec(pts), static_cast<long long>(pts - last));
    return false;
  }
  bool ok = false;
  if (m_pAudioBuf && SessionUsable()) {
    bool added;
    {
      std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
      added = m_pAudioBuf && m_pAudioBuf->AddFrame(frame, size, pts);
    }
    if (added) {
      if (m_uDroppedAudio) {
        dprintf("[CTarnRtmp::FeedAudio] %s Warning! %d audio frames dropped (%.3f)\n", Tag().c_str(),
                m_uDroppedAudio, Sec(pts));
        m_uDroppedAudio = 0;
      }
      AccInputDataSize(size);
      ok = true;
    } else {
      ++m_uDroppedAudio;
    }
  }
  m_llLastATime = pts;
  return ok;
}

void CTarnRtmp::SetNoAudio() {
  dprintf("[CTarnRtmp::SetNoAudio] (%up) m_bNoAudio = true\n", m_uHeight.load());
  m_bNoAudio = true;
}

void CTarnRtmp::ResyncBaseTime() {
  const std::string tag = Tag();
  const int64_t lastA = m_llLastATime.load();
  const int64_t lastV = m_llLastVTime.load();
  const int64_t d = m_llAudioFrameDuration;
  if (lastA == -1 && lastV == -1) {
    dprintf("[CTarnRtmp::ResyncBaseTime] %s this is first time call, doesn't need to adjust time base\n",
            tag.c_str());
    return;
  }
  if (lastV >= lastA && d != 0) {
    int64_t n = (lastV - lastA) / d;
    if (n < 1) n = 1;
    const uint8_t* silence = m_uSampleRate.load() == 44100 ? g_Silence_AAC_ADTS441 : g_Silence_AAC_ADTS48;
    int64_t t = lastA;
    for (int64_t i = 1; i <= n; ++i) {
      t = lastA + i * d;
      FeedAudio(const_cast<uint8_t*>(silence), kSilenceFrameSize, t - m_llTimeBase);
    }
    m_llLastATime = t;
    m_llTimeBase = t + d;
    dprintf("[CTarnRtmp::ResyncBaseTime] %s m_llTimeBase = %.3f(%lld), m_llLastVTime = %.3f(%lld), "
            "m_llLastATime = %.3f(%lld), m_llAudioFrameDuration = %lld (Silence: %.3f)\n",
            tag.c_str(), Sec(m_llTimeBase), static_cast<long long>(m_llTimeBase), Sec(lastV),
            static_cast<long long>(lastV), Sec(t), static_cast<long long>(t), static_cast<long long>(d),
            Sec(n * d));
    return;
  }
  m_llTimeBase = lastA + d;
  dprintf("[CTarnRtmp::ResyncBaseTime] %s m_llTimeBase = %.3f(%lld), m_llLastVTime = %.3f(%lld), "
          "m_llLastATime = %.3f(%lld), m_llAudioFrameDuration = %lld\n",
          tag.c_str(), Sec(m_llTimeBase), static_cast<long long>(m_llTimeBase), Sec(lastV),
          static_cast<long long>(lastV), Sec(lastA), static_cast<long long>(lastA), static_cast<long long>(d));
}

IQuality* CTarnRtmp::GetQualityInterface() { return this; }

int64_t CTarnRtmp::GetLatestPTS(int kind) {
  const int64_t t = kind == 1 ? m_llLastVTime.load() : m_llLastATime.load();
  return t == -1 ? 0 : t;
}

bool CTarnRtmp::SetProxy(char* host, uint32_t port, char* user, char* password) {
  if (host) {
    m_ProxyHost = host;
    m_uProxyPort = port;
    if (user && password) {
      m_ProxyUser = user;
      m_ProxyPassword = password;
    } else {
      m_ProxyUser.clear();
      m_ProxyPassword.clear();
    }
  } else {
    m_uProxyPort = 0;
    m_ProxyHost.clear();
    m_ProxyUser.clear();
    m_ProxyPassword.clear();
  }
  dprintf("[CTarnRtmp::SetProxy] host:%s, port:%u, user:%s\n", m_ProxyHost.empty() ? "n/a" : m_ProxyHost.c_str(),
          m_uProxyPort, m_ProxyUser.empty() ? "n/a" : m_ProxyUser.c_str());
  return true;
}

}  // namespace zorvik

ZORVIK_EXPORT zorvik::ITarnRtmp* CreateTarnRtmp() {
  const uint32_t started = zorvik::GetTickMs();
  zorvik::dprintf("\n");
  zorvik::dprintf("[CreateTarnRtmp] >>\n");
  zorvik::CTarnRtmp* rtmp = new (std::nothrow) zorvik::CTarnRtmp();
  zorvik::dprintf("[CreateTarnRtmp] << (0x%p, 0x%p) (%u ms)\n", static_cast<void*>(rtmp),
                  static_cast<void*>(rtmp), zorvik::GetTickMs() - started);
  zorvik::dprintf("\n");
  return rtmp;
}
