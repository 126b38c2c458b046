#include "zorvik/capture/aven_hub.h"

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/h264_access_unit.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

constexpr unsigned kVideoWorkerTickets = 30;
constexpr unsigned kVideoWorkerTicketBytes = 1048576;
constexpr unsigned kSlowStepMs = 50;
const char* const kStreamLabel[2] = {"720p", "480p"};

void ReleaseBuffer(void* pixelBuffer) {
  if (pixelBuffer) static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer)->Release();
}

void FreeTicket(void* ticket) {
  if (ticket) static_cast<CTicket*>(ticket)->Free();
}

}  // namespace

std::atomic<int64_t> CAven::m_nInstanceTotal{0};
std::atomic<int64_t> CAven::m_nInstanceCount{0};

CAven::CAven(unsigned width, unsigned height, unsigned kbps)
    : m_nId(static_cast<int>(m_nInstanceTotal.fetch_add(1) + 1)), m_uWidth(width), m_uHeight(height),
      m_uBitrate(kbps) {
  const int64_t now = m_nInstanceCount.fetch_add(1) + 1;
  dprintf("[CAven::CAven] (ID:%d) >> (Total:%d, Now:%d)\n", m_nId, static_cast<int>(m_nInstanceTotal.load()),
          static_cast<int>(now));
  dprintf("[CAven::CAven] (ID:%d) << (Total:%d, Now:%d)\n", m_nId, static_cast<int>(m_nInstanceTotal.load()),
          static_cast<int>(now));
}

void CAven::SetAvenCallback(AvenNotifyCallback notify, void* context) {
  std::unique_lock<std::shared_mutex> lock(m_callbackLock);
  m_callbacks.notify = notify;
  m_callbacks.notifyContext = context;
}

void CAven::SetAudioAvenStreamCallback(AvenStreamCallback stream, void* context) {
  std::unique_lock<std::shared_mutex> lock(m_callbackLock);
  m_callbacks.audio = stream;
  m_callbacks.streamContext = context;
}

void CAven::SetVideoAvenStreamCallback(AvenStreamCallback stream, void* context) {
  std::unique_lock<std::shared_mutex> lock(m_callbackLock);
  m_callbacks.video = stream;
  m_callbacks.streamContext = context;
}

void CAven::SetAvenStreamCallback(AvenStreamCallback stream, void* context) {
  std::unique_lock<std::shared_mutex> lock(m_callbackLock);
  m_callbacks.audio = stream;
  m_callbacks.video = stream;
  m_callbacks.streamContext = context;
}

void CAven::ClearCallbacks() {
  std::unique_lock<std::shared_mutex> lock(m_callbackLock);
  m_callbacks = Callbacks();
}

void CAven::Notify(EAven_Notify_ID id, unsigned arg1) {
  std::shared_lock<std::shared_mutex> lock(m_callbackLock);
  if (m_callbacks.notify) m_callbacks.notify(m_callbacks.notifyContext, id, arg1, 0, nullptr);
}

void CAven::StreamOut(bool audio, ECodecType codec, unsigned char* data, unsigned size, long long pts) {
  std::shared_lock<std::shared_mutex> lock(m_callbackLock);
  AvenStreamCallback callback = audio ? m_callbacks.audio : m_callbacks.video;
  if (callback) callback(m_callbacks.streamContext, codec, data, size, pts);
}

void CAven::SetDualEncodeMode(bool dual, unsigned width, unsigned height, unsigned kbps) {
  if (m_nAvenState.load() == kAvenWorking) {
    dprintf("[CAven] Warning! SetDualEncodeMode is called when Aven is in working state\n");
    if (!dual) m_bDualEncode.store(false);
    return;
  }
  m_uLowWidth.store(width);
  m_uLowHeight.store(height);
  m_uLowBitrate.store(kbps);
  m_bDualEncode.store(dual && width && height && kbps);
  dprintf("[CAven] SetDualEncodeMode set to %d %dx%d, %dkbps\n", m_bDualEncode.load() ? 1 : 0, width, height, kbps);
}

bool CAven::CreateEncoder(int index) {
  const bool low = index == 1;
  const unsigned width = low ? m_uLowWidth.load() : m_uWidth;
  const unsigned height = low ? m_uLowHeight.load() : m_uHeight;
  const unsigned kbps = low ? m_uLowBitrate.load() : m_uBitrate.load();
  const char* prefix = low ? "error - " : "";
  IVEnc* encoder = CreateVideoEncoder();
  if (!encoder) {
    dprintf("[CAven::StartAven] (%up) %sFail to create video encoder\n", height, prefix);
    return false;
  }
  encoder->SetSpew(nullptr, nullptr);
  encoder->SetDispAspectRatio(m_uWidth, m_uHeight);
  if (encoder->SetFormat(width, height, kbps, m_uGop.load(), 24, 1, m_eEncMode.load())) {
    encoder->SetSpew(low ? LowArrive : MainArrive, this);
    if (!low) {
      m_pVideoWorker = new CThreader("VideoEncode", EncodeH264Step, this, false, kVideoWorkerTickets,
                                     kVideoWorkerTicketBytes);
    }
  } else {
    dprintf("[CAven::StartAven] (%up) %sFail to init encoder and set format\n", height, prefix);
  }
  m_pVEnc[index].store(encoder);
  dprintf("[CAven::StartAven] (%up) Video encoder created\n", height);
  return true;
}

bool CAven::StartAven(ECodecType type) {
  const uint64_t started = MonotonicMs();
  dprintf("\n");
  {
    KAutoLock lock(m_set.Lock());
    dprintf("[CAven::StartAven] (ID:%d) >> (type:%d) (state:%d, m_bDualEncode:%s, m_wOutputFilename = \"%ls\")\n",
            m_nId, static_cast<int>(type), m_nAvenState.load(), m_bDualEncode.load() ? "Yes" : "No",
            m_set.Name().c_str());
  }
  if (m_nAvenState.load() == kAvenWorking) {
    dprintf("[CAven::StartAven] (ID:%d) << (return true) (already started)\n", m_nId);
    return true;
  }
  if (!m_pIAudioCapturer.load()) dprintf("[CAven::StartAven] Warning!!!! Aven is started without microphone device\n");

  std::wstring name;
  {
    KAutoLock lock(m_set.Lock());
    name = m_set.Name();
  }
  CreateOutputFile(name.c_str());

  if (!m_pVEnc[0].load() && m_uWidth && m_uHeight) CreateEncoder(0);
  if (type != ECodecType_NoAudio && !m_pVEnc[0].load()) {
    dprintf("[CAven::StartAven] (ID:%d) << (return false) (video %up encoder is not ready!)\n", m_nId, m_uHeight);
    dprintf("\n");
    return false;
  }
  if (m_bDualEncode.load() && !m_pVEnc[1].load()) {
    if (m_uLowWidth.load() && m_uLowHeight.load()) CreateEncoder(1);
    if (!m_pVEnc[1].load()) {
      dprintf("[CAven::StartAven] (ID:%d) << error - (return false) (video %up encoder is not ready!)\n", m_nId,
              m_uLowHeight.load());
      dprintf("\n");
      return false;
    }
  }

  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) {
    if (!m_wSpeakerName.empty()) capturer->SwitchSpk(nullptr, &m_wSpeakerName[0]);
    capturer->EnableYornAudioDevice(true);
    unsigned channels = 2, rate = 48000, bits = 16;
    capturer->GetAudioParam(&channels, &rate, &bits);
    m_uChannels.store(channels);
    m_uSampleRate.store(rate);
    m_uBits.store(bits);
    if (!m_pAEnc.load()) {
      m_eAudioCodec.store(type);
      if (type != ECodecType_NoAudio) {
        IAEnc* encoder = CreateAudioEncoder(bits, rate, channels, 192000);
        if (encoder) {
          encoder->SetCallback(AACArriveThunk, this);
          m_pAEnc.store(encoder);
          m_pEncodeAACWorker.store(new CThreader("EncodeAAC", EncodeAACStep, this, true, 100, 100));
        }
      }
    }
    if (!m_pAEnc.load()) {
      dprintf("[CAven::StartAven] (ID:%d) << (return false) (audio encoder is not ready!)\n", m_nId);
      dprintf("\n");
      return false;
    }
    if (!m_pCaptureWorker.load()) CreateCaptureWorker();
    MuteAudio(static_cast<EAvenAudioSource>(m_nMuteMask.load()));
    capturer->StartAudioCapture(type == ECodecType_NoAudio);
  }
  if (IAEnc* encoder = m_pAEnc.load()) encoder->Flush();
  const unsigned nowMs = static_cast<unsigned>(MonotonicMs());
  for (auto& slot : m_pVEnc) {
    if (IVEnc* encoder = slot.load()) encoder->ResetClock(nowMs);
  }
  m_nAvenState.store(kAvenWorking);
  dprintf("[CAven::StartAven] (ID:%d) << (return true) (state:%d) (%u ms)\n", m_nId, m_nAvenState.load(),
          static_cast<unsigned>(MonotonicMs() - started));
  dprintf("\n");
  return true;
}

bool CAven::StopAven() {
  dprintf("\n");
  dprintf("[CAven::StopAven] (ID:%d) >> (state:%d)\n", m_nId, m_nAvenState.load());
  if (IAudioCapturer* capturer = m_pIAudioCapturer.load()) {
    capturer->EnableYornAudioDevice(false);
    capturer->StopAudioCapture();
  }
  // Frames handed over before the stop may still be in the encoders: drained
  // while the hub still works and its callbacks are still set, they reach the
  // set, the stream callback and the publishers alike.
  if (m_nAvenState.load() == kAvenWorking) {
    for (auto& slot : m_pVEnc) {
      if (IVEnc* encoder = slot.load()) encoder->CloseData();
    }
  }
  ClearCallbacks();
  m_nAvenState.store(kAvenStopped);
  m_bAudioInPreviewMode.store(false);
  CloseOutputFile(true);
  m_bDualEncode.store(false);
  m_frameQueue[0].Reset();
  m_frameQueue[1].Reset();
  dprintf("[CAven::StopAven] (ID:%d) << (state:%d)\n", m_nId, m_nAvenState.load());
  dprintf("\n");
  return true;
}

void CAven::ReleaseAven() { delete this; }

CAven::~CAven() {
  dprintf("\n");
  dprintf("[CAven::~CAven] (ID:%d) >> (Total:%d, Now:%d)\n", m_nId, static_cast<int>(m_nInstanceTotal.load()),
          static_cast<int>(m_nInstanceCount.load()));
  ClearCallbacks();
  // Each clear waits for an output callback in flight on the encoder's
  // thread, so no arrival runs while the hub comes apart.
  if (IAEnc* encoder = m_pAEnc.load()) encoder->SetCallback(nullptr, nullptr);
  for (auto& slot : m_pVEnc) {
    if (IVEnc* encoder = slot.load()) encoder->SetSpew(nullptr, nullptr);
  }
  CThreader* capture = m_pCaptureWorker.exchange(nullptr);
  CThreader* encodeAAC = m_pEncodeAACWorker.exchange(nullptr);
  if (capture) capture->StopThread();
  if (encodeAAC) encodeAAC->StopThread();
  delete capture;
  delete encodeAAC;
  if (m_pVideoWorker) {
    m_pVideoWorker->StopThread();
    delete m_pVideoWorker;
    m_pVideoWorker = nullptr;
  }
  for (auto& slot : m_pVEnc) {
    if (IVEnc* encoder = slot.exchange(nullptr)) encoder->CloseEncoder();
  }
  ReplaceCapturer(nullptr);
  if (IAEnc* encoder = m_pAEnc.exchange(nullptr)) encoder->Close();
  CloseOutputFile(false);
  const int64_t now = m_nInstanceCount.fetch_sub(1) - 1;
  dprintf("[CAven::~CAven] (ID:%d) << (Total:%d, Now:%d)\n", m_nId, static_cast<int>(m_nInstanceTotal.load()),
          static_cast<int>(now));
  dprintf("\n");
}

void CAven::SetD3D11Manager(void* manager) {
  if (manager) m_bUsedByWebinarHost.store(true);
  dprintf("[CAven::SetD3D11Manager] No D3D11 on Mac, m_bUsedByWebinarHost:%d\n", m_bUsedByWebinarHost.load() ? 1 : 0);
}

void CAven::SetD3D9Manager(void*) { dprintf("[CAven::SetD3D9Manager] No D3D9 on Mac\n"); }

bool CAven::PushLongVideo(unsigned char*, int, int, int, ESRCFormat, wchar_t*, long long) {
  dprintf("[CAven::PushLongVideo] not implemented on Mac\n");
  return false;
}

void CAven::PushLongMFSample(int index, void* pixelBuffer, void* ticket, long long pts) {
  if (index < 0 || index > 1 || (index == 1 && !m_bDualEncode.load()) || m_nAvenState.load() != kAvenWorking) {
    FreeTicket(ticket);
    ReleaseBuffer(pixelBuffer);
    return;
  }
  if (index == 0) {
    if (ITivo* tivo = m_pTivo.load()) tivo->PushVideo(4, pixelBuffer, 0, m_uWidth, m_uHeight, m_uWidth);
  }
  m_bNoFramePushed.store(false);
  IVEnc* encoder = m_pVEnc[index].load();
  if (!encoder) {
    FreeTicket(ticket);
    ReleaseBuffer(pixelBuffer);
    return;
  }
  if (encoder->FeedLongMFSample(pixelBuffer, static_cast<CTicket*>(ticket), pts) == -1) ReleaseBuffer(pixelBuffer);
}

void CAven::SetTarnRtmp(void* main, void* low) {
  dprintf("[CAven] SetTarnRtmp to 0x%p, 0x%p\n", main, low);
  std::lock_guard<std::recursive_mutex> video(m_videoFeedLock);
  std::lock_guard<std::recursive_mutex> audio(m_audioFeedLock);
  m_pITarnRtmp[0] = static_cast<ITarnRtmp*>(main);
  m_pITarnRtmp[1] = static_cast<ITarnRtmp*>(low);
  if (!m_pIAudioCapturer.load()) {
    dprintf("[CAven] Warning!!!! Notify CTarnRtmp no audio!\n");
    for (int i = 0; i < 2; ++i) {
      if (m_pITarnRtmp[i]) {
        m_pITarnRtmp[i]->SetNoAudio();
      } else {
        dprintf("Warning! m_pITarnRtmp[%d] is NULL!", i);
      }
    }
  }
}

void CAven::ForceKeyFrame() {
  for (auto& slot : m_pVEnc) {
    if (IVEnc* encoder = slot.load()) encoder->RefreshVideo(1);
  }
}

bool CAven::IsUsingHWVEnc(bool* hardware) {
  IVEnc* encoder = m_pVEnc[0].load();
  if (!encoder) return false;
  if (hardware) *hardware = encoder->UsingHMFT();
  return true;
}

bool CAven::GenerateDummyFrames(long long pts) {
  IVEnc* main = m_pVEnc[0].load();
  if (m_nAvenState.load() != kAvenWorking || !main) return false;
  main->GenerateDummyFrames(pts);
  IVEnc* low = m_pVEnc[1].load();
  if (m_bDualEncode.load() && low) low->GenerateDummyFrames(pts);
  return true;
}

bool CAven::SetBitrate2(unsigned kbps1, unsigned kbps2, unsigned inputFPS) {
  unsigned set1 = kbps1, set2 = kbps2;
  if (inputFPS != 0 && inputFPS != 24) {
    const float scale = 24.0f / static_cast<float>(inputFPS);
    set1 = static_cast<unsigned>(static_cast<float>(kbps1) * scale);
    set2 = static_cast<unsigned>(static_cast<float>(kbps2) * scale);
  }
  bool ok = false;
  if (IVEnc* main = m_pVEnc[0].load()) {
    m_uBitrate.store(set1);
    ok = main->SetBitrate(set1);
    IVEnc* low = m_pVEnc[1].load();
    if (m_bDualEncode.load() && low) {
      m_uLowBitrate.store(set2);
      ok = low->SetBitrate(set2) && ok;
    }
  }
  dprintf("[CAven::SetBitrate2] (%up)bitrate1, input:%u,set:%u ; (%up)bitrate2, input:%u,set:%u; inputFPS:%u, "
          "bRet:%d\n",
          m_uHeight, kbps1, set1, m_uLowHeight.load(), kbps2, set2, inputFPS, ok ? 1 : 0);
  return ok;
}

int CAven::EncodeH264Step(void* context, CTicket*, CTicket* out) {
  auto* self = static_cast<CAven*>(context);
  if (self->m_nAvenState.load() == kAvenWorking && self->m_bNoFramePushed.load()) {
    dprintf("[CAven] EncodeH264 in but no input is given yet\n");
  }
  if (out) out->Free();
  return 30;
}

// Encoded output: recording set, stream callback, publishers.

void CAven::MainArrive(void* context, CTicket* unit) { static_cast<CAven*>(context)->H264Arrive(0, unit); }
void CAven::LowArrive(void* context, CTicket* unit) { static_cast<CAven*>(context)->H264Arrive(1, unit); }

void CAven::H264Arrive(int index, CTicket* unit) {
  const char* label = kStreamLabel[index];
  const unsigned state = m_nAvenState.load();
  if (state != kAvenWorking) {
    dprintf("[CAven::H264Arrive] (%s) Warning! Wrong state(%d), drop frame(%.3f)\n", label, state,
            unit->m_llTimeStamp / 1e7);
    unit->Free();
    return;
  }
  unsigned char* data = unit->GetBuffer();
  const unsigned size = unit->GetDataSize();
  const uint64_t started = MonotonicMs();
  int64_t pts = 0;
  ESetFile failure = kSetNoFailure;
  bool dropped = false;
  {
    KAutoLock lock(m_set.Lock());
    dropped = index == 1 && !LowStreamOnTimeLine(data, size);
    if (!dropped) failure = m_set.StoreVideo(index == 1, label, data, size, unit->m_llTimeStamp, &pts);
  }
  if (dropped) {
    unit->Free();
    return;
  }
  StreamOut(false, index == 1 ? ECodecType_H264Low : ECodecType_H264Main, data, size, pts);
  const uint64_t stored = MonotonicMs();
  if (stored - started > kSlowStepMs) {
    dprintf("[CAven::H264Arrive] (%s) Warning - store video data takes %d ms\n", label,
            static_cast<int>(stored - started));
  }
  if (m_bAudioPTSLead.load()) {
    // Queued frames go once audio has passed them, not merely this frame:
    // releasing everything older than this frame would send video ahead.
    if (!OutputQueuedVideoFrames(m_llAudioFedPts.load(), index)) dprintf("[CAven::H264Arrive] (%s) OutputQueuedVideoFrames failed\n", label);
    if (pts > m_llAudioFedPts.load()) {
      m_frameQueue[index].Push(data, size, pts);
    } else {
      FeedVideoToTarnRtmp(index, data, size, pts);
    }
  } else {
    FeedVideoToTarnRtmp(index, data, size, pts);
  }
  const uint64_t fed = MonotonicMs();
  if (fed - stored > kSlowStepMs) {
    dprintf("[CAven::H264Arrive] (%s) Warning - rtmp video data takes %d ms\n", label, static_cast<int>(fed - stored));
  }
  unit->Free();
  ReportWriteFailure(failure, label, false);
}

// The two encoders code apart, so a low-stream picture can come out before
// the main one of the same moment, stamped a little later. The low stream is
// not in the recording set and does not fix its time line: fixed by it, the
// main stream's first times would fall below their start, even below zero.
bool CAven::LowStreamOnTimeLine(const unsigned char* data, unsigned size) {
  if (!m_set.HasTimeLine()) {
    if (!m_bLowAwaitsKeyFrame) {
      dprintf("[CAven::H264Arrive] (%s) before the time line, dropped until a key frame\n", kStreamLabel[1]);
    }
    m_bLowAwaitsKeyFrame = true;
    if (IVEnc* low = m_pVEnc[1].load()) low->RefreshVideo(1);
    return false;
  }
  if (m_bLowAwaitsKeyFrame) {
    if (!HoldsIdrSlice(data, size)) return false;
    m_bLowAwaitsKeyFrame = false;
  }
  return true;
}

bool CAven::FeedVideoToTarnRtmp(int index, unsigned char* data, unsigned size, long long pts) {
  std::lock_guard<std::recursive_mutex> lock(m_videoFeedLock);
  if (!data) {
    dprintf("[CAven] Error - FeedVideoToTarnRtmp invalid input arg, pBuf:%p\n", static_cast<void*>(data));
    return false;
  }
  ITarnRtmp* publisher = m_pITarnRtmp[index];
  return publisher && publisher->FeedVideo(data, size, pts);
}

bool CAven::OutputQueuedVideoFrames(long long before, int index) {
  if (index < 0 || index > 1) {
    dprintf("[CAven] Error - invalid input arg, nCodec:%d\n", index);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_videoFeedLock);
  bool ok = true;
  while (m_frameQueue[index].MinTimeStamp() < before) {
    unsigned char* data = nullptr;
    unsigned size = 0;
    long long pts = 0;
    m_frameQueue[index].Pop(&data, &size, &pts);
    if (!FeedVideoToTarnRtmp(index, data, size, pts)) {
      dprintf("[CAven] Warning! FeedVideoToTarnRtmp failed, FrameSize: %u, PTS:%lld\n", size, pts);
      ok = false;
    }
  }
  return ok;
}

void CAven::AACArriveThunk(void* context, CTicket* frame) { static_cast<CAven*>(context)->AACArrive(frame); }

void CAven::AACArrive(CTicket* frame) {
  unsigned char* data = frame->GetBuffer();
  const unsigned size = frame->GetDataSize();
  const ECodecType codec = m_eAudioCodec.load();
  const uint64_t started = MonotonicMs();
  int64_t pts = 0;
  ESetFile failure;
  {
    KAutoLock lock(m_set.Lock());
    failure = m_set.StoreAudio(codec == ECodecType_AAC ? kSetAudio : kSetOtherAudio, SilenceRate(), data, size,
                               frame->m_llTimeStamp, &pts);
  }
  StreamOut(true, codec, data, size, pts);
  const uint64_t stored = MonotonicMs();
  if (stored - started > kSlowStepMs) {
    dprintf("[CAven::AACArrive] Warning - store audio data takes %d ms\n", static_cast<int>(stored - started));
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_audioFeedLock);
    if (m_pITarnRtmp[0]) m_pITarnRtmp[0]->FeedAudio(data, size, pts);
    if (m_pITarnRtmp[1] && m_bDualEncode.load()) m_pITarnRtmp[1]->FeedAudio(data, size, pts);
    if (pts > m_llAudioFedPts.load()) m_llAudioFedPts.store(pts);
  }
  if (m_bAudioPTSLead.load()) {
    if (!OutputQueuedVideoFrames(pts, 0)) dprintf("[CAven::AACArrive] Error -  cannot OutputQueuedVideoFrames[0]\n");
    if (!OutputQueuedVideoFrames(pts, 1)) dprintf("[CAven::AACArrive] Error -  cannot OutputQueuedVideoFrames[1]\n");
  }
  const uint64_t fed = MonotonicMs();
  if (fed - stored > kSlowStepMs) {
    dprintf("[CAven::AACArrive] Warning - rtmp audio data takes %d ms\n", static_cast<int>(fed - stored));
  }
  ReportWriteFailure(failure, nullptr, true);
}

void CAven::ReportWriteFailure(ESetFile failure, const char* label, bool audio) {
  if (failure == kSetNoFailure) return;
  if (audio) {
    dprintf(failure == kSetIndex ? "[CAven::AACArrive] Error! Fail to write index file. Disk full?\n"
                                 : "[CAven::AACArrive] Error! Fail to write audio file. Disk full?\n");
  } else if (failure == kSetIndex) {
    dprintf("[CAven::H264Arrive] (%s) Error! Fail to write index file. Disk full?\n", label);
  } else {
    dprintf("[CAven::H264Arrive] (%s) Error! Fail to write video file. Disk full?\n", label);
  }
  Notify(EAven_Notify_FileFailed, static_cast<unsigned>(failure));
}

}  // namespace zorvik

zorvik::IAven* CreateAven(unsigned width, unsigned height, unsigned kbps) {
  const uint64_t started = zorvik::MonotonicMs();
  zorvik::dprintf("\n");
  zorvik::dprintf("[CreateAven] >> (%ux%u, %u kbps)\n", width, height, kbps);
  zorvik::CAven* hub = new (std::nothrow) zorvik::CAven(width, height, kbps);
  zorvik::IAven* result = hub;
  zorvik::dprintf("[CreateAven] << (0x%p, 0x%p) (%u ms)\n", static_cast<void*>(hub), static_cast<void*>(result),
                  static_cast<unsigned>(zorvik::MonotonicMs() - started));
  zorvik::dprintf("\n");
  return result;
}
