#include "zorvik/capture/avf_encoder.h"

#include <algorithm>
#include <numeric>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

std::atomic<int64_t> CAVFEncoder::m_nInstanceTotal{0};
std::atomic<int64_t> CAVFEncoder::m_nInstanceCount{0};

namespace {

constexpr int64_t kInputTimeStart = 30000;
// How far behind the last picture's time a picture may come and still be
// moved after it, in 100 ns: 10 ms.
constexpr int64_t kClockCatchUp = 100000;
constexpr uint32_t kStatisticsWindowMs = 5000;

}  // namespace

CAVFEncoder::CAVFEncoder(IPacingClock* clock) : m_pClock(clock) {
  m_nId = ++m_nInstanceTotal;
  const int64_t now = ++m_nInstanceCount;
  dprintf("[CAVFEncoder] (CAVFEncoder) (ctor) (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  dprintf("[CAVFEncoder] (CAVFEncoder) (ctor) (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
}

CAVFEncoder::~CAVFEncoder() {
  Close();
  const int64_t now = --m_nInstanceCount;
  dprintf("[CAVFEncoder] (~CAVFEncoder) (dtor) (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  dprintf("[CAVFEncoder] (~CAVFEncoder) (dtor) (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
}

uint32_t CAVFEncoder::NowMs() const { return static_cast<uint32_t>(m_pClock->Now() / 10000); }

void CAVFEncoder::SetSpew(VEncSpew callback, void* context) {
  dprintf("[CAVFEncoder] (SetSpew) >>\n");
  {
    std::lock_guard<std::recursive_mutex> lock(m_spewMutex);
    m_pSpew = callback;
    m_pSpewContext = context;
  }
  dprintf("[CAVFEncoder] (SetSpew) <<\n");
}

bool CAVFEncoder::SetFormat(unsigned width, unsigned height, unsigned kbps, unsigned gop, unsigned fps,
                            unsigned sourceFormat, eEncMode mode) {
  dprintf("[CAVFEncoder] (SetFormat) >> (ID:%d) SetFormat to %ux%u, %ukbps, %uFPS, GOP: %u, EncMode: %u\n",
          static_cast<int>(m_nId), width, height, kbps, fps, gop, static_cast<unsigned>(mode));
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_uWidth = width;
  m_uHeight = height;
  m_uFrameRate = fps ? fps : 30;
  m_uBitrate = kbps;
  m_uGop = gop;
  m_uSourceFormat = sourceFormat;
  m_eMode = mode;
  const bool ok = Init();
  dprintf("[CAVFEncoder] (SetFormat) << (bRet:%d)\n", ok);
  return ok;
}

bool CAVFEncoder::Init() {
  dprintf("[CAVFEncoder] (Init) >>\n");
  m_uKeyFrameRequest = 2;
  const bool ok = m_compressor || InitCompressor();
  dprintf("[CAVFEncoder] (Init) << (bRet:%d)\n", ok);
  return ok;
}

bool CAVFEncoder::InitCompressor() {
  dprintf("[CAVFEncoder] (initVideoToolbox) >>, this=0x%p\n", this);
  // libx264 runs in software whatever is preferred.
  dprintf(m_bPreferHardware ? "CAVFEncoder] (initVideoToolbox) use hw encoding\n"
                            : "[CAVFEncoder] (initVideoToolbox) use sw encoding\n");
  H264CompressorConfig config;
  config.width = static_cast<int>(m_uWidth);
  config.height = static_cast<int>(m_uHeight);
  config.fps = static_cast<int>(m_uFrameRate);
  config.kbps = m_uBitrate;
  config.realtime = m_eMode != kEncModeOffline;
  // The size the compressor codes (EvenCodedSize), kept unsigned for sizes it refuses.
  const unsigned codedWidth = m_uWidth & ~1u;
  const unsigned codedHeight = m_uHeight & ~1u;
  if (codedWidth != m_uWidth || codedHeight != m_uHeight) {
    dprintf("[CAVFEncoder] (initVideoToolbox) odd size %ux%u, encoding %ux%u: the last column/row is cropped\n",
            m_uWidth, m_uHeight, codedWidth, codedHeight);
  }
  if (m_uDispWidth && m_uDispHeight && codedWidth && codedHeight) {
    const uint64_t horizontal = static_cast<uint64_t>(m_uDispWidth) * codedHeight;
    const uint64_t vertical = static_cast<uint64_t>(m_uDispHeight) * codedWidth;
    const uint64_t divisor = std::gcd(horizontal, vertical);
    config.aspectHorizontal = static_cast<int>(horizontal / divisor);
    config.aspectVertical = static_cast<int>(vertical / divisor);
  }
  const bool sizeOk = m_uWidth >= 16 && m_uHeight >= 16 && m_uWidth <= vxrtc::PlatformPixelBuffer::kMaxDimension &&
                      m_uHeight <= vxrtc::PlatformPixelBuffer::kMaxDimension && m_uBitrate > 0;
  m_compressor = sizeOk ? H264CompressorSession::Create(config,
                                                        [this](const uint8_t* data, int size, int64_t time,
                                                               uint32_t submittedMs) {
                                                          OnEncoded(data, size, time, submittedMs);
                                                        })
                         : nullptr;
  if (!m_compressor) {
    dprintf("[CAVFEncoder] (initVideoToolbox) error - to create encode session");
  } else {
    dprintf("[CAVFEncoder] (initVideoToolbox), set PixelAspectRatio as %dx%d, %s (0x%x).\n",
            config.aspectHorizontal, config.aspectVertical, "OK", 0);
  }
  dprintf("[CAVFEncoder] (initVideoToolbox) <<, this=0x%p, ret=%d\n", this, m_compressor != nullptr);
  return m_compressor != nullptr;
}

void CAVFEncoder::SetForceUseInputPTS(bool force) {
  dprintf("[CAVFEncoder] (SetForceUseInputPTS) warning - SetForceUseInputPTS to %d\n", force);
  m_bForceUseInputPTS = force;
}

void CAVFEncoder::SetDispAspectRatio(unsigned width, unsigned height) {
  dprintf("[CAVFEncoder] (SetDispAspectRatio) display aspect ratio is set to %d:%d\n", width, height);
  m_uDispWidth = width;
  m_uDispHeight = height;
}

void CAVFEncoder::SetEnableHMFT(bool enable) {
  dprintf("[CAVFEncoder] (SetEnableHMFT) >> bEnableHMFT:%d\n", enable);
  m_bPreferHardware = enable;
  m_bReportHardware = enable;
  dprintf("[CAVFEncoder] (SetEnableHMFT) << bEnableHMFT:%d\n", enable);
}

void CAVFEncoder::CloseEncoder() { delete this; }

bool CAVFEncoder::EncodeOneFrame(CTicket* /*input*/, CTicket* output, long long /*pts*/) {
  if (output) output->Free();
  return false;
}

int CAVFEncoder::FeedMFSample(void* pixelBuffer, CTicket* ticket) { return FeedLongMFSample(pixelBuffer, ticket, 0); }

int CAVFEncoder::FeedLongMFSample(void* pixelBuffer, CTicket* ticket, long long pts) {
  if (!pixelBuffer) {
    dprintf("[CAVFEncoder] (FeedLongMFSample) error - NULL sample!\n");
    if (ticket) ticket->Free();
    return 0;
  }
  auto* picture = static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer);
  bool ok;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (ticket) ticket->SetDataSize(0);
    if (m_bForceUseInputPTS) m_llInputTimeStamp = pts;
    // The session takes the picture's reference when it takes the picture.
    ok = Submit(picture);
    if (ticket) ticket->Free();
    UpdateStatistics();
  }
  if (!ok) {
    dprintf("[CAVFEncoder] (FeedLongMFSample) error - FeedMFSample is failed\n");
    return -1;
  }
  return 0;
}

bool CAVFEncoder::Submit(vxrtc::PlatformPixelBuffer* picture) {
  if (!m_compressor) return false;
  const uint32_t now = NowMs();
  int64_t time = m_bForceUseInputPTS ? m_llInputTimeStamp : static_cast<int64_t>(now) * 10000;
  if (!m_bForceUseInputPTS) {
    // Pictures fed within one millisecond (a feeder catching up) still get
    // rising times; a clock that went back further starts a new line.
    if (time <= m_llLastClockTime && m_llLastClockTime - time < kClockCatchUp) time = m_llLastClockTime + 10000;
    m_llLastClockTime = time;
  }
  const uint32_t lastIdr = m_uLastIdrTime.load();
  unsigned request = m_uKeyFrameRequest.exchange(0);
  if (m_eMode != kEncModeOffline && lastIdr != 0 && request == 0 && now - lastIdr > m_uIdrInterval) {
    request = 1;
    dprintf("CAVFEncoder] (FeedMFInput) (to add IDR for 2sec time interval) \n");
  }
  const bool keyFrame = request != 0;
  if (keyFrame) {
    m_uLastIdrTime.store(0);
    dprintf("CAVFEncoder] (FeedMFInput) force IDR\n");
  }
  return m_compressor->Submit(picture, keyFrame, time, now);
}

void CAVFEncoder::OnEncoded(const uint8_t* data, int size, int64_t time, uint32_t submittedMs) {
  std::vector<uint8_t> unit;
  if (m_builder.Build(data, static_cast<size_t>(size), &unit)) {
    // Counted from the IDR's submission, so the interval does not depend on
    // how far the coding lags. Never 0, which means no IDR yet.
    m_uLastIdrTime.store(submittedMs ? submittedMs : 1);
  }
  m_uFramesOut.fetch_add(1);
  m_ullBytesOut.fetch_add(unit.size());
  std::lock_guard<std::recursive_mutex> lock(m_spewMutex);
  if (!m_pSpew || unit.empty()) return;
  CTicket* ticket = new CTicket(nullptr, static_cast<unsigned>(unit.size()));
  if (!ticket->GetBuffer()) {
    dprintf("[CAVFEncoder] (processEncodedVideoSample) error -  get raw buffer error\n");
    ticket->Free();
    return;
  }
  std::copy(unit.begin(), unit.end(), ticket->GetBuffer());
  ticket->SetDataSize(static_cast<unsigned>(unit.size()));
  ticket->m_llTimeStamp = time;
  m_pSpew(m_pSpewContext, ticket);
}

void CAVFEncoder::UpdateStatistics() {
  const uint32_t now = NowMs();
  if (!m_bStatsRunning) {
    m_bStatsRunning = true;
    m_uStatsStart = now;
    return;
  }
  const uint32_t window = now - m_uStatsStart;
  if (window < kStatisticsWindowMs) return;
  const double rate = m_uFramesOut.exchange(0) * 1000.0 / window;
  const double kbps = m_ullBytesOut.exchange(0) * 8.0 / window;
  dprintf("[CAVFEncoder] (FeedLongMFSample) Out rate: %3.2fFPS, fresh rate: %3.2fFPS, bitrate:%3.2fkbps (m_uFlushCount:%u)\n",
          rate, rate, kbps, m_uFlushCount);
  m_uStatsStart = now;
}

// Without the feed's lock: the output path asks too, and a feed may be
// holding that lock while it waits for the session to take its picture.
void CAVFEncoder::RefreshVideo(unsigned request) { m_uKeyFrameRequest.store(request); }

void CAVFEncoder::CloseData() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ++m_uFlushCount;
  if (m_compressor && !m_compressor->Flush()) {
    dprintf("[CAVFEncoder] (CloseData) error - the compressor did not restart\n");
    m_compressor.reset();
  }
}

void CAVFEncoder::ResetClock(unsigned startMs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (startMs) dprintf("[CAVFEncoder] (%up) ResetClock called with preferred start time %u\n", m_uHeight, startMs);
  m_uWallClockStart = startMs;
  m_llInputTimeStamp = kInputTimeStart;
  m_llLastClockTime = 0;
}

bool CAVFEncoder::SetBitrate(unsigned kbps) {
  dprintf("[CAVFEncoder] (SetBitrate) >> (uBitrate:%u)\n", kbps);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (kbps != m_uBitrate) {
      m_uBitrate = kbps;
      m_uKeyFrameRequest = 1;
      // The running compressor takes the new average and cap at once.
      if (m_compressor) m_compressor->SetBitrate(kbps);
    }
  }
  dprintf("[CAVFEncoder] (SetBitrate) << (uBitrate:%u)\n", kbps);
  return true;
}

unsigned CAVFEncoder::GetWallTime() {
  if (m_uWallClockStart == 0) return 0;
  return NowMs() - m_uWallClockStart;
}

void CAVFEncoder::Close() {
  dprintf("[CAVFEncoder] (Close) >>\n");
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ReleaseCompressor();
  }
  dprintf("[CAVFEncoder] (Close) <<\n");
}

void CAVFEncoder::ReleaseCompressor() {
  dprintf("[CAVFEncoder] (releaseVideoToolbox) >>\n");
  // The session outputs what it still holds as it goes.
  m_compressor.reset();
  dprintf("[CAVFEncoder] (releaseVideoToolbox) <<\n");
}

IVEnc* CreateVideoEncoderWithClock(IPacingClock* clock) {
  const uint32_t start = GetTickMs();
  dprintf("\n");
  dprintf("[CAVFEncoder] [CreateVideoEncoder] >>\n");
  CAVFEncoder* encoder = new CAVFEncoder(clock);
  dprintf("[CAVFEncoder] [CreateVideoEncoder] << (0x%p, 0x%p) (%u ms)\n", encoder, static_cast<IVEnc*>(encoder),
          GetTickMs() - start);
  dprintf("\n");
  return encoder;
}

IVEnc* CreateVideoEncoder() { return CreateVideoEncoderWithClock(KernelClock()); }

}  // namespace zorvik
