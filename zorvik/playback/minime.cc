/*
 * Runs a live transcoder: H.264 units go into a decoder, its pictures come back through a
 * callback, are scaled into pooled output pictures and fed to an encoder, and the encoded units go
 * to an MP4 generator together with the AAC audio. Three shared time stamps, last fed, last
 * decoded and last encoded, show how far each stage lags, and FeedH264 uses them to flush a stage
 * that falls behind. Pictures are accepted only while m_MinimeState is 2, which the constructor
 * sets as its last step in the live modes. CloseShadowMe shuts the stages down in the order the
 * data flows and then deletes the object, so no call may follow it.
 */
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/avf_player.h"
#include "zorvik/playback/minime_imp.h"

namespace zorvik {

namespace {

// In units of 100 ns, one tick more than a second. With the >= tests in FeedH264, a lag of exactly
// 10000000 is still tolerated and 10000001 causes a flush.
constexpr long long kCatchUpDistance = 10000001;
// About 16.7 ms in units of 100 ns. CorrectDecodedPTS adds it to the last time when a picture does
// not move forward.
constexpr long long kRollbackStep = 166667;
// Compared with >=, so a call or pause of exactly 1000 ms is not reported.
constexpr unsigned kBlockedMs = 1001;
constexpr unsigned kOutputFps = 30;
constexpr unsigned kOutputGop = 48;

// Shared by every transcoder in the process.
std::atomic<uint64_t> g_ullLastLeaveMs{0};
// The flush counters run across all instances and also thin out the log: FeedH264 reports decoder
// flushes at counts 100, 200 and so on, and encoder flushes at 10, 20 and so on.
std::atomic<unsigned> g_uFlushDecoder{0};
std::atomic<unsigned> g_uFlushEncoder{0};

}  // namespace

// The total is not lowered by the destructor, so it can serve as the source of instance IDs. The
// count drops again and gives the number of live objects.
std::atomic<int64_t> CMinime::m_nInstanceTotal{0};
std::atomic<int64_t> CMinime::m_nInstanceCount{0};

// Gives back only the pool's own reference. A picture that the encoder still retains outlives the
// pool.
CMinimePicturePool::~CMinimePicturePool() {
  for (Entry& entry : m_entries) entry.picture->Release();
}

// Finds an output picture that nobody but the pool refers to, or creates one while there are fewer
// than kMaxPictures. The result is not retained here: a caller that keeps the picture must call
// Retain before the next Acquire, or the same entry is handed out again. Null means that the pool
// is exhausted or that creation failed.
CMinimePicturePool::Entry* CMinimePicturePool::Acquire() {
  for (Entry& entry : m_entries) {
    // A count of 1 is the pool's own reference. SubmitPicture adds another for the encoder, which
    // keeps a picture in flight from being overwritten.
    if (entry.picture->RetainCount() == 1) return &entry;
  }
  if (m_entries.size() >= kMaxPictures) return nullptr;
  vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormat420f, m_nWidth, m_nHeight);
  if (!picture) return nullptr;
  // Reserving the full capacity keeps push_back from moving the entries, so Entry pointers
  // returned earlier stay valid.
  m_entries.reserve(kMaxPictures);
  m_entries.push_back({picture, 0});
  return &m_entries.back();
}

// Chooses where the source lands in the output. Angles such as 0 and 180 fill the whole output,
// stretching if the aspects differ; 90 and 270 swap the sides and centre the turned picture with
// its aspect kept. For 1280x720 turned into 1280x720, the width is 720 * 720 / 1280 = 405, left is
// 437 and right is 842.
tagRECT RotatedDestination(int64_t srcWidth, int64_t srcHeight, int64_t outWidth, int64_t outHeight,
                           unsigned angle) {
  tagRECT dst = {0, 0, outWidth, outHeight};
  // The size test also protects the divisions below from a source side of zero.
  if ((angle % 180) != 90 || srcWidth <= 0 || srcHeight <= 0) return dst;
  const int64_t width = srcHeight * outHeight / srcWidth;
  if (width <= outWidth) {
    dst.left = (outWidth - width) / 2;
    dst.right = dst.left + width;
    return dst;
  }
  // Wider than the output: full width, the height that keeps the aspect.
  const int64_t height = outWidth * srcWidth / srcHeight;
  // For 640x480 turned into 400x600, the width at full height would be 450, which is too wide. The
  // height becomes 400 * 640 / 480 = 533, top is 33 and bottom is 566.
  dst.top = (outHeight - height) / 2;
  dst.bottom = dst.top + height;
  return dst;
}

// Builds the stages one after another and leaves the loop at the first failure. No failure is
// thrown: it is reported through result, which may be null, and the object still exists then and
// must be destroyed. The destructor copes with stages that were never created.
CMinime::CMinime(unsigned inWidth, unsigned inHeight, unsigned outWidth, unsigned outHeight, unsigned kbps,
                 void* manager, bool preferHardware, wchar_t* outFilename, EMinimeMode mode, unsigned channels,
                 bool* result)
    : m_uInW(inWidth),
      m_uInH(inHeight),
      m_uSrcW(inWidth),
      m_uSrcH(inHeight),
      m_uOutW(outWidth),
      m_uOutH(outHeight),
      m_uBitrate(kbps),
      m_bPreferHW(preferHardware),
      m_eMode(mode),
      m_uChannels(channels) {
  m_nId = ++m_nInstanceTotal;
  const int64_t now = ++m_nInstanceCount;
  dprintf("[CMinime] (ctor) (ID:%d) >> (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
  dprintf("[CMinime] (ctor) >> uInW:%u, uInH:%u, uOutW:%u, uOutH:%u, uBitrate:%u, pManager:%p, bPreferHW:%d, "
          "pwOutFilename:%p, eMode:%d\n",
          inWidth, inHeight, outWidth, outHeight, kbps, manager, preferHardware, static_cast<void*>(outFilename),
          static_cast<int>(mode));
  bool ok = false;
  m_srcROI = {0, 0, static_cast<int64_t>(inWidth), static_cast<int64_t>(inHeight)};
  m_dstROI = {0, 0, static_cast<int64_t>(outWidth), static_cast<int64_t>(outHeight)};
  // A width that is not a multiple of 64 is only logged, with the next multiple: 854 gives 917 /
  // 64 * 64 = 896. The requested width stays in use.
  if (outWidth % 64 != 0) {
    dprintf("[CMinime] (ctor) output width: %d, 64-bytes aligned output width is %d\n", static_cast<int>(outWidth),
            static_cast<int>((outWidth + 63) / 64 * 64));
  }
  // Both live modes take this path. MINIME_MODE_SHRINK gets no output file and no generator, which
  // is why FeedAAC refuses data in that mode.
  const bool shadowMe = mode != MINIME_MODE_SHRINK;
  do {
    // The generator is created before the encoder, because H264Encoded hands its units straight to
    // it.
    if (shadowMe) {
      if (!SetOutputFilename(outFilename)) {
        dprintf("[CMinime] (ctor) error - SetOutputFilename is failed\n");
        break;
      }
      dprintf(L"[CMinime] (GetM4GenLive) >>, %s\n", m_pOutFilename.c_str());
      m_pM4GenLive = CreateM4GenLive(outWidth, outHeight, kOutputFps, kbps, 48000, channels, 16, 1,
                                     const_cast<wchar_t*>(m_pOutFilename.c_str()));
      if (!m_pM4GenLive) {
        dprintf("[CMinime] (ctor) error - GetM4GenLive failed\n");
        break;
      }
      m_pM4GenLive->SetCallbackFunc(this, &CMinime::GM4GenLiveCallback);
    }
    if (!InitEnv()) break;
    if (!InitVEncoder()) {
      dprintf("[CMinime] (ctor) error - InitVEncoder is failed\n");
      break;
    }
    if (!InitVDecoder()) {
      dprintf("[CMinime] (ctor) error - InitVDecoder is failed\n");
      break;
    }
    dprintf("[CMinime] (ctor) Minime Ready!\n");
    // State 1 means initialised but idle. In the live modes StartShadowMe moves it on to 2, and
    // until then H264Decoded drops whatever arrives.
    m_MinimeState = 1;
    dprintf("[CMinime] (ctor) Prefer HW: %d\n", preferHardware);
    if (shadowMe && !StartShadowMe()) {
      dprintf("[CMinime] (ctor) error - StartShadowMe is failed\n");
      break;
    }
    ok = true;
  } while (false);
  dprintf("[CMinime] (ctor) << bRes:%d\n", ok);
  if (result) *result = ok;
}

CMinime::~CMinime() {
  dprintf("[CMinime] (~CMinime)(dtor) >>\n");
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_fpMinimeCallback = nullptr;
    m_pMinimeContext = nullptr;
  }
  // The decoder is closed before the encoder it supplies, and the encoder before the generator it
  // writes to, so that each stage still finds its successor while closing.
  if (m_pIWishowVideoDecoder) m_pIWishowVideoDecoder->CloseWiShow();
  m_pIWishowVideoDecoder = nullptr;
  if (m_pVEncoder) m_pVEncoder->CloseEncoder();
  m_pVEncoder = nullptr;
  // Generator left only by a constructor that failed half way.
  if (m_pM4GenLive) m_pM4GenLive->ReleaseM4GenLive();
  m_pM4GenLive = nullptr;
  m_pClrCvt.reset();
  m_pOutPictures.reset();
  const int64_t now = --m_nInstanceCount;
  dprintf("[CMinime] (~CMinime)(dtor) <<\n");
  dprintf("[CMinime] (dtor) (ID:%d) << (Total:%d, Now:%d)\n", static_cast<int>(m_nId),
          static_cast<int>(m_nInstanceTotal.load()), static_cast<int>(now));
}

// Takes over the path for the generator. Assigning the string can allocate, and a failed
// allocation is turned into a false return instead of leaving the constructor as an exception.
bool CMinime::SetOutputFilename(const wchar_t* path) {
  if (!path) {
    dprintf("[CMinime] (SetOutputFilename) error - null input name\n");
    return false;
  }
  dprintf(L"[CMinime] (SetOutputFilename) >>, %s\n", path);
  try {
    m_pOutFilename = path;
  } catch (const std::bad_alloc&) {
    dprintf("[CMinime] (SetOutputFilename) error - create m_pOutFilename failed\n");
    return false;
  }
  m_bHasOutFilename = true;
  dprintf(L"[CMinime] (SetOutputFilename) <<, %s\n", path);
  return true;
}

bool CMinime::InitEnv() {
  dprintf("[CMinime] (InitEnv) >> \n");
  m_pOutPictures.reset(new (std::nothrow) CMinimePicturePool(static_cast<int>(m_uOutW), static_cast<int>(m_uOutH)));
  // Creates the first output picture now, so that a lack of memory or an unusable size fails the
  // constructor instead of the first decoded picture. It is not retained, so the next Acquire can
  // reuse it.
  const bool ok = m_pOutPictures && m_pOutPictures->Acquire();
  dprintf("[CMinime] (InitEnv) << \n");
  return ok;
}

bool CMinime::InitVEncoder() {
  dprintf("[CMinime] (InitVEncoder) >>\n");
  m_pVEncoder = CreateVideoEncoder();
  if (!m_pVEncoder) {
    dprintf("[CMinime] (InitVEncoder) error - can't create video encoder\n");
    return false;
  }
  // FeedH264 compares the times of encoded units with those of decoded pictures, so both have to
  // be on the same time line.
  m_pVEncoder->SetForceUseInputPTS(true);
  if (!m_bPreferHW) dprintf("[CMinime] (InitVEncoder) warning! HMFT is disabled!\n");
  m_pVEncoder->SetEnableHMFT(m_bPreferHW);
  m_pVEncoder->SetSpew(nullptr, nullptr);
  m_pVEncoder->SetDispAspectRatio(m_uInW, m_uInH);
  const bool ok =
      m_pVEncoder->SetFormat(m_uOutW, m_uOutH, m_uBitrate, kOutputGop, kOutputFps, kSourceFormat420f, kEncModeOffline);
  // The real callback is installed only after the format has been accepted. If SetFormat fails,
  // the encoder keeps the null callback set above.
  if (ok) m_pVEncoder->SetSpew(&CMinime::GH264Encoded, this);
  dprintf("[CMinime] (InitVEncoder) <<\n");
  return ok;
}

bool CMinime::InitVDecoder() {
  dprintf("[CMinime] (InitVDecoder) >>\n");
  // The object itself is passed as context, and GH264Decoded casts it back. It must therefore
  // outlive the decoder, which the destructor ensures by closing the decoder first.
  AVFPlayer* decoder =
      AVFPlayer::Create(0, kVideoFormatDecoderMode, nullptr, &CMinime::GH264Decoded, this, m_bPreferHW, false);
  if (decoder) {
    decoder->SetWiShowOption(kWiShowOptionEventCallback,
                             reinterpret_cast<void*>(&CMinime::GMinimeH264FormatChange));
  } else {
    dprintf("[CMinime] (InitVDecoder) error - failed\n");
  }
  m_pIWishowVideoDecoder = decoder;
  dprintf("[CMinime] (InitVDecoder) << bRet:%d\n", decoder != nullptr);
  return decoder != nullptr;
}

// Opens the gate for decoded pictures by setting the state to 2. It starts no thread and feeds
// nothing by itself.
bool CMinime::StartShadowMe() {
  dprintf("[CMinime] (StartShadowMe) >>\n");
  if (!m_pIWishowVideoDecoder) {
    dprintf("[CMinime] (StartShadowMe) error  - m_pIWishowVideoDecoder not exists\n");
    return false;
  }
  m_MinimeState = 2;
  dprintf("[CMinime] (StartShadowMe) <<\n");
  return true;
}

void CMinime::SetCallback(MinimeCallback callback, void* context) {
  dprintf("[CMinime] (SetCallback) (fpCallback:%p, pContext:%p)>>\n", reinterpret_cast<void*>(callback), context);
  // Function and context are replaced under one lock, so that they change as a pair.
  std::lock_guard<std::mutex> lock(m_callbackMutex);
  m_fpMinimeCallback = callback;
  m_pMinimeContext = context;
}

bool CMinime::ShrinkVideo(wchar_t* inFiles, wchar_t* outFiles) {
  dprintf("[CMinime] (ShrinkVideo) >> pInFiles:%p, pOutFiles:%p\n", static_cast<void*>(inFiles),
          static_cast<void*>(outFiles));
  return false;
}

// Polls every 10 ms until the state is no longer 2. It does not change the state itself, and it
// has no time limit.
bool CMinime::Halt() {
  dprintf("[CMinime] (Halt) >> m_MinimeState=%d\n", static_cast<int>(m_MinimeState.load()));
  while (m_MinimeState.load() == 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  dprintf("[CMinime] (Halt) << m_MinimeState=%d\n", static_cast<int>(m_MinimeState.load()));
  return true;
}

bool CMinime::IsReady() {
  dprintf("[CMinime] (IsReady) >> m_MinimeState=%d\n", static_cast<int>(m_MinimeState.load()));
  // True only in state 1. A running live instance is in state 2 and therefore reports false.
  return m_MinimeState.load() == 1;
}

unsigned CMinime::GetProgress() {
  dprintf("[CMinime] (GetProgress) >> m_uLastProgressUpdateValue=%u\n", m_uLastProgressUpdateValue);
  return m_uLastProgressUpdateValue;
}

void CMinime::CLoseMinime() {
  dprintf("[CMinime] (CLoseMinime) >> \n");
  // The object must have been allocated with new, and the caller's pointer is dead after this
  // call.
  delete this;
}

void CMinime::SetShadowMeCallback(ShadowMeCallback callback, void* context) {
  dprintf("[CMinime] (SetShadowMeCallback) (fpCallback:%p, pContext:%p)>>\n", reinterpret_cast<void*>(callback),
          context);
  // M4GenLiveCallback copies this pair under the same lock, so it cannot combine a new function
  // with an old context.
  std::lock_guard<std::mutex> lock(m_callbackMutex);
  m_fpShadowMeCallback = callback;
  m_pShadowMeContext = context;
}

// Queues a change instead of applying it, because pictures fed earlier may still be inside the
// decoder. The entry carries the time of the last fed unit, and ApplyVideoProps uses it for the
// first picture with a later time. With 3000000 as the last fed time, the picture at 3000000 keeps
// the old layout and the one at 3333333 gets the new one.
bool CMinime::SetVideoZoomRect(unsigned x, unsigned y, unsigned width, unsigned height, unsigned angle) {
  std::lock_guard<std::mutex> lock(m_propMutex);
  dprintf("[CMinime] (SetVideoZoomRect) >> ( markedVPTS:%lld, VidPropList size: %lu) \n", m_llLastFedPTS.load(),
          static_cast<unsigned long>(VidPropList.size()));
  dprintf("[CMinime] (SetVideoZoomRect)(%u,%u,%u,%u), angle:%u \n", x, y, width, height, angle);
  // Refuses angles such as 45 before anything is queued; 0, 90, 180 and 270 pass.
  if (angle % 90 != 0) {
    dprintf("[CMinime] (SetVideoZoomRect) warning - Set angle failed\n");
    return false;
  }
  VidPropList.push_back({x, y, width, height, angle, m_llLastFedPTS.load()});
  dprintf("[CMinime] (SetVideoZoomRect) << ( markedVPTS:%lld, VidPropList size: %lu) \n", m_llLastFedPTS.load(),
          static_cast<unsigned long>(VidPropList.size()));
  return true;
}

// Feeds one unit to the decoder, then checks how far decoder and encoder lag and flushes the one
// that is more than a second behind. The return value tells only whether the decoder took the
// unit; a flush does not change it.
bool CMinime::FeedH264(unsigned char* data, unsigned size, long long pts) {
  const uint64_t enter = MonotonicMs();
  const uint64_t lastLeave = g_ullLastLeaveMs.load();
  // Zero means that no call has finished yet. The time is shared by all instances, so the pause is
  // measured from the last call that finished on any of them.
  if (lastLeave != 0 && enter - lastLeave >= kBlockedMs) {
    dprintf("[CMinime] (FeedH264) warning - blocked by upstream (%u ms)\n", static_cast<unsigned>(enter - lastLeave));
  }
  if (!data || size == 0) {
    dprintf("[CMinime] (FeedH264) error - invalid input, pBuf:%p, uSize:%u\n", static_cast<void*>(data), size);
    return false;
  }
  const long long last = m_llLastFedPTS.load();
  const long long gap = pts - last;
  // Must be updated before the unit is fed: CorrectDecodedPTS cuts larger steps down to this
  // value, and a genuine longer gap would be shortened if the picture came out first.
  if (gap > m_llMaxFedGap.load()) m_llMaxFedGap = gap;
  // A time that goes backwards is only logged. The unit is still fed, and its time becomes the new
  // last fed time.
  if (gap <= 0) {
    dprintf("[CMinime] (FeedH264) warning - PTS rollback, lastPTS:%llu, thisPTS:%llu, gap:%llu\n",
            static_cast<unsigned long long>(last), static_cast<unsigned long long>(pts),
            static_cast<unsigned long long>(gap));
  }
  m_llLastFedPTS = pts;
  const bool ok = m_pIWishowVideoDecoder && m_pIWishowVideoDecoder->FeedVideoData(data, size, pts);
  const uint64_t fed = MonotonicMs();

  const long long decoded = m_llLastDecVPTS.load();
  // With pts 50000000 and a last decoded time of 39999999 the difference is 10000001, which
  // triggers the flush.
  if (m_pIWishowVideoDecoder && pts - decoded >= kCatchUpDistance) {
    const unsigned count = ++g_uFlushDecoder;
    if (count % 100 == 0) {
      dprintf("[CMinime] (FeedH264) warning -- decoder PTS behind, flush decoder, uFlushDecoder:%u, diff(%u)sec, "
              "(m_llLastFedPTS:%llu, m_llLastDecVPTS:%llu)\n",
              count, static_cast<unsigned>((pts - decoded) / 10000000), static_cast<unsigned long long>(pts),
              static_cast<unsigned long long>(decoded));
    }
    m_pIWishowVideoDecoder->FlushData(0);
  }
  const uint64_t flushedDecoder = MonotonicMs();

  // Read again, because pictures that came out during the feed or the flush have moved the decoded
  // time forward. The earlier value would understate how far the encoder is behind.
  const long long decodedNow = m_llLastDecVPTS.load();
  const long long encoded = m_llLastEncVPTS.load();
  if (m_pVEncoder && decodedNow - encoded >= kCatchUpDistance) {
    const unsigned count = ++g_uFlushEncoder;
    if (count % 10 == 0) {
      dprintf("[CMinime] (FeedH264) warning -- encoder PTS behind, flush encoder, uFlusEncoder:%u, diff(%u)sec\n",
              count, static_cast<unsigned>((decodedNow - encoded) / 10000000));
    }
    // The same call that CloseShadowMe uses to push out pending pictures. Here feeding simply goes
    // on afterwards.
    m_pVEncoder->CloseData();
  }
  const uint64_t leave = MonotonicMs();
  g_ullLastLeaveMs = leave;
  // The three parts add up to the whole: 1200 ms may split into 900 for feeding, 200 for flushing
  // the decoder and 100 for flushing the encoder.
  if (leave - enter >= kBlockedMs) {
    dprintf("[CMinime] (FeedH264) warning - blocked by decoding (%u ms), feed(%u ms), flush dec(%u ms), flush "
            "enc(%u ms)\n",
            static_cast<unsigned>(leave - enter), static_cast<unsigned>(fed - enter),
            static_cast<unsigned>(flushedDecoder - fed), static_cast<unsigned>(leave - flushedDecoder));
  }
  return ok;
}

// Audio bypasses decoder and encoder and goes to the generator with its time unchanged. Without a
// generator, as in MINIME_MODE_SHRINK, the call fails.
bool CMinime::FeedAAC(unsigned char* data, unsigned size, long long pts) {
  if (!data || size == 0) {
    dprintf("[CMinime] (FeedAAC) error - invalid input, pBuf:%p, uSize:%u\n", static_cast<void*>(data), size);
    return false;
  }
  if (!m_pM4GenLive) {
    dprintf("[CMinime] (FeedAAC) << error - no m_pM4GenLive \n");
    return false;
  }
  const bool ok = m_pM4GenLive->FeedAudio(data, size, pts);
  if (!ok) {
    dprintf("[CMinime] (FeedAAC) warning - FeedAudio failed, uSize:%u, PTS:%llu\n", size,
            static_cast<unsigned long long>(pts));
  }
  return ok;
}

// Drains the chain from front to back: stop the decoder so that it adds no more pictures, flush
// the encoder, wait for its units, and only then release the generator. Releasing the generator
// earlier would lose the pictures still being encoded.
void CMinime::CloseShadowMe() {
  dprintf("[CMinime] (CloseShadowMe) >>\n");
  if (m_pIWishowVideoDecoder) m_pIWishowVideoDecoder->StopStreaming();
  if (m_pVEncoder) {
    m_pVEncoder->CloseData();
    // Bounded: an encoder that lost a picture must not hold the file open.
    std::unique_lock<std::mutex> lock(m_encodedMutex);
    // The test is >= and not ==, because H264Encoded also counts calls that bring no unit, so the
    // encoded count can pass the submitted one.
    if (!m_encodedChanged.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                                   [this] { return m_uEncoded >= m_uSubmitted; })) {
      dprintf("[CMinime] (CloseShadowMe) warning - %llu of %llu pictures encoded\n",
              static_cast<unsigned long long>(m_uEncoded), static_cast<unsigned long long>(m_uSubmitted));
    }
  }
  m_MinimeState = 1;
  if (m_pM4GenLive) m_pM4GenLive->ReleaseM4GenLive();
  // Cleared so that the destructor, run by the next statement, does not release the generator a
  // second time.
  m_pM4GenLive = nullptr;
  // Nothing after this line may touch a member. The lock on m_encodedMutex has already ended with
  // its block, so the mutex is not destroyed while held here.
  delete this;
  dprintf("[CMinime] (CloseShadowMe) <<\n");
}

int CMinime::GetDx9CapsType() {
  dprintf("[CMinime] (GetDx9CapsType) >>\n");
  return -1;
}

// The source is the whole input picture; the destination follows from the source size, the output
// size and m_uAngle. Callers must update those members first, and then set m_bROIChange so that
// SWStretch passes the rectangles on.
bool CMinime::CalcSrcToDstRects(tagRECT* src, tagRECT* dst) {
  if (!src || !dst) {
    dprintf("[CMinime::CalcSrctoDstRects] Error - invalid input args\n");
    return false;
  }
  *src = {0, 0, static_cast<int64_t>(m_uInW), static_cast<int64_t>(m_uInH)};
  *dst = RotatedDestination(m_uSrcW, m_uSrcH, m_uOutW, m_uOutH, m_uAngle);
  dprintf("[CMinime::CalcSrctoDstRects] SrcROI(%d,%d,%d,%d), DstROI(%d,%d,%d,%d)\n", static_cast<int>(src->left),
          static_cast<int>(src->top), static_cast<int>(src->right), static_cast<int>(src->bottom),
          static_cast<int>(dst->left), static_cast<int>(dst->top), static_cast<int>(dst->right),
          static_cast<int>(dst->bottom));
  return true;
}

void CMinime::GH264Decoded(void* context, unsigned, void*, unsigned, unsigned char* picture, long long time) {
  // The byte pointer really carries a pixel buffer. A null pointer stays null through the cast and
  // reaches H264Decoded as the end of the stream.
  static_cast<CMinime*>(context)->H264Decoded(reinterpret_cast<vxrtc::PlatformPixelBuffer*>(picture), time);
}

void CMinime::GH264Encoded(void* context, CTicket* unit) { static_cast<CMinime*>(context)->H264Encoded(unit); }

bool CMinime::GM4GenLiveCallback(void* context, EM4GenEvent event, uint32_t value) {
  return static_cast<CMinime*>(context)->M4GenLiveCallback(event, value);
}

// Only logs the event. The size change itself is noticed in H264Decoded, by comparing the picture
// with m_uInW and m_uInH.
void CMinime::GMinimeH264FormatChange(void* context, EvPlayer_Notify_ID id, unsigned arg1, unsigned arg2,
                                      void* arg3) {
  dprintf("[CMinime] [GMinimeH264FormatChange] >> pCallbackContext:%p, uID:%u, uArg1:%u, uArg2:%u, pArg3:%p\n",
          context, static_cast<unsigned>(id), arg1, arg2, arg3);
  dprintf("[CMinime] (H264FormatChange) >> \n");
  dprintf("[CMinime] [GMinimeH264FormatChange] << pCallbackContext:%p, uID:%u, uArg1:%u, uArg2:%u, pArg3:%p\n",
          context, static_cast<unsigned>(id), arg1, arg2, arg3);
}

// Keeps decoded times moving forward by no more than the largest gap seen at the input. The
// corrected time is stored as the new last time, so the next picture is judged against it and not
// against the raw time.
long long CMinime::CorrectDecodedPTS(long long pts) {
  const long long last = m_llLastDecVPTS.load();
  const long long gap = pts - last;
  const long long maxGap = m_llMaxFedGap.load();
  long long corrected = pts;
  if (gap <= 0) {
    // With a last time of 1000000, a picture at 900000 is moved to 1166667.
    corrected = last + kRollbackStep;
    dprintf("[CMinime] (H264Decoded) warning - PTS rollback, this PTS will be modified, LastPTS:%llu, thisPTS:%llu, "
            "gap:%llu, max gap:%llu, NewPTS:%llu\n",
            static_cast<unsigned long long>(last), static_cast<unsigned long long>(pts),
            static_cast<unsigned long long>(gap), static_cast<unsigned long long>(maxGap),
            static_cast<unsigned long long>(corrected));
  } else if (gap > maxGap) {
    // With a last time of 1000000 and a largest gap of 333333, a picture at 5000000 becomes
    // 1333333. If the next one is at 5333333, it becomes 1666666: a jump is walked in small steps
    // instead of being copied.
    corrected = last + maxGap;
    dprintf("[CMinime] (H264Decoded) warning - PTS gap too big, this PTS will be modified, LastPTS:%llu, "
            "thisPTS:%llu, gap:%llu, max gap:%llu, NewPTS:%llu\n",
            static_cast<unsigned long long>(last), static_cast<unsigned long long>(pts),
            static_cast<unsigned long long>(gap), static_cast<unsigned long long>(maxGap),
            static_cast<unsigned long long>(corrected));
  }
  m_llLastDecVPTS = corrected;
  return corrected;
}

// Applies the newest queued change that is due and discards older ones. With marks 100, 200 and
// 500 and a picture at 300, the entry 100 is dropped, 200 is applied and 500 stays queued.
void CMinime::ApplyVideoProps(long long pts) {
  std::lock_guard<std::mutex> lock(m_propMutex);
  bool dropped = false;
  // Strictly less: the picture carrying the marked time itself was fed before the request and
  // keeps the old layout.
  while (!VidPropList.empty() && VidPropList.front().markedPTS < pts) {
    if (dropped) {
      dprintf("[CMinime] (H264Decoded) warning! more than one video prop are applicable, MarkedPTS: %llu, thisPTS: "
              "%llu\n",
              static_cast<unsigned long long>(VidPropList.front().markedPTS), static_cast<unsigned long long>(pts));
    }
    // An entry is skipped when its successor is due as well, since the successor would replace it
    // for this same picture.
    if (VidPropList.size() > 1 && VidPropList[1].markedPTS < pts) {
      VidPropList.pop_front();
      dropped = true;
      continue;
    }
    // Copied, not referenced, because pop_front destroys the entry.
    const VidProp prop = VidPropList.front();
    VidPropList.pop_front();
    dprintf("[CMinime] (H264Decoded) info - (markedPTS: %lld, thisPTS: %lld)\n", prop.markedPTS, pts);
    dprintf("[CMinime] (H264Decoded) info - apply video prop: (%u,%u,%u,%u), angle: %u\n",
            static_cast<unsigned>(prop.x), static_cast<unsigned>(prop.y), static_cast<unsigned>(prop.width),
            static_cast<unsigned>(prop.height), prop.angle);
    // Has to be set before CalcSrcToDstRects, which reads the angle from the member.
    m_uAngle = prop.angle;
    if (CalcSrcToDstRects(&m_srcROI, &m_dstROI)) {
      m_bROIChange = true;
      dprintf("[CMinime] (H264Decoded) warning - m_bROIChange is set to true pts:%llu\n",
              static_cast<unsigned long long>(pts));
    }
  }
}

// Receives each decoded picture and prepares it in a fixed order: note a new size, correct the
// time, apply queued changes, submit. Null marks the end of the stream, and pictures outside state
// 2 are dropped.
void CMinime::H264Decoded(vxrtc::PlatformPixelBuffer* picture, long long pts) {
  if (!picture) {
    dprintf("[CMinime] (H264Decoded) warning - EOS: H264Decoded got EoS signal\n");
    return;
  }
  if (m_MinimeState.load() != 2) {
    dprintf("[CMinime] (H264Decoded) error - got decoded video in non-working mode\n");
    return;
  }
  const unsigned width = static_cast<unsigned>(picture->width());
  const unsigned height = static_cast<unsigned>(picture->height());
  if (width != m_uInW || height != m_uInH) {
    dprintf("[CMinime] (H264Decoded) new format - warning - resolution is changed (%dx%d)->(%dx%d), uInStride:%d, "
            "stride(Y:%d, UV:%d) height(Y:%d, UV:%d) (angle:%u)\n",
            static_cast<int>(m_uInW), static_cast<int>(m_uInH), static_cast<int>(width), static_cast<int>(height),
            m_nInStrideY, picture->PlaneStride(0), picture->PlaneStride(1), picture->PlaneRows(0),
            picture->PlaneRows(1), m_uAngle);
    // The sizes are stored before the rectangles are computed from them. m_bFormatChange then
    // makes SWStretch build a new converter for this picture.
    m_uInW = m_uSrcW = width;
    m_uInH = m_uSrcH = height;
    m_nInStrideY = picture->PlaneStride(0);
    m_nInStrideUV = picture->PlaneStride(1);
    m_bFormatChange = true;
    if (CalcSrcToDstRects(&m_srcROI, &m_dstROI)) {
      m_bROIChange = true;
      dprintf("[CMinime] (H264Decoded) m_bROIChange is changed\n");
    } else {
      dprintf("[CMinime] (H264Decoded) error - CalcSrcToDstRects failed\n");
    }
  }
  if (m_eMode != MINIME_MODE_SHRINK) {
    pts = CorrectDecodedPTS(pts);
    // Uses the corrected time, so that a change takes effect on the same time line the encoder
    // sees. MINIME_MODE_SHRINK skips both steps and keeps the decoder's time.
    ApplyVideoProps(pts);
  }
  SubmitPicture(picture, pts);
}

// Sends a picture down the same path as decoded ones, but without the state check and time
// correction. True means only that a picture was given, not that it was converted or encoded.
bool CMinime::ResizeByOpenGL(vxrtc::PlatformPixelBuffer* picture, long long pts) {
  if (!picture) {
    dprintf("[CMinime] (ResizeByOpenGL) << error - pInCVPixelBuf is NULL\n");
    return false;
  }
  SubmitPicture(picture, pts);
  return true;
}

// Scales the picture into a free output picture and feeds that to the encoder. If no output
// picture is free or the conversion fails, the decoded picture is submitted as it is, so the frame
// is not dropped.
void CMinime::SubmitPicture(vxrtc::PlatformPixelBuffer* decoded, long long pts) {
  CMinimePicturePool::Entry* out = m_pOutPictures ? m_pOutPictures->Acquire() : nullptr;
  if (!out) dprintf("[CMinime] (SubmitPicture) warning - every output picture is still held by the encoder\n");
  const bool converted = out && SWStretch(decoded, out);
  if (!m_pVEncoder) return;
  vxrtc::PlatformPixelBuffer* submitted = converted ? out->picture : decoded;
  // This reference is for the encoder. It stays in place after a successful feed and keeps Acquire
  // from choosing the picture; if the feed returns -1 it is given back below.
  submitted->Retain();
  {
    std::lock_guard<std::mutex> lock(m_encodedMutex);
    // Counted before the feed, because H264Encoded may run before FeedLongMFSample returns. A
    // refused picture is subtracted again, or CloseShadowMe would wait for a unit that never
    // comes.
    ++m_uSubmitted;
  }
  if (m_pVEncoder->FeedLongMFSample(submitted, nullptr, pts) == -1) {
    submitted->Release();
    std::lock_guard<std::mutex> lock(m_encodedMutex);
    --m_uSubmitted;
  }
}

// Converts one two-plane picture into the pooled one, setting up converter, rectangles and black
// margins only when something has changed. Other plane counts are refused before anything is
// locked.
bool CMinime::SWStretch(vxrtc::PlatformPixelBuffer* in, CMinimePicturePool::Entry* entry) {
  vxrtc::PlatformPixelBuffer* out = entry->picture;
  if (in->PlaneCount() != 2 || out->PlaneCount() != 2) return false;
  in->LockBaseAddress(1);
  out->LockBaseAddress(0);
  bool ok = false;
  // The loop runs once and lets a failure break out to the two unlock calls, which repeat the
  // flags used for locking.
  do {
    const int outStride = out->PlaneStride(0);
    if (!m_pClrCvt || m_bFormatChange) {
      dprintf("[CMinime] (SWStretch) create ClrCvt, InSize:(%u,%u), OutSize:(%u,%u), aspect ratio:%f\n", m_uInW,
              m_uInH, m_uOutW, m_uOutH, static_cast<double>(m_uOutW) / m_uOutH);
      bool made = false;
      m_pClrCvt.reset(new (std::nothrow) CColorCvt(static_cast<int>(m_uInW), static_cast<int>(m_uInH),
                                                   in->PlaneStride(0), kClrNV12, static_cast<int>(m_uOutW),
                                                   static_cast<int>(m_uOutH), outStride, kClrNV12, true, &made, -1.0f,
                                                   false, &m_srcROI, &m_dstROI));
      if (!m_pClrCvt) {
        dprintf("[CMinime] (SWStretch]) error - create m_pClrCvt failed\n");
        // m_bFormatChange stays set, so the next picture tries again to create the converter.
        break;
      }
      m_bFormatChange = false;
      m_nInStrideY = in->PlaneStride(0);
      m_nInStrideUV = in->PlaneStride(1);
    }
    // Comes after the converter is created, since the angle reaches it only through SetROIAttr and
    // not through its constructor.
    if (m_eMode != MINIME_MODE_SHRINK && m_bROIChange) {
      dprintf("[CMinime] (SWStretch) set ROI attributes to m_pClrCvt, SrcROI:(%u,%u,%u,%u), DstROI:(%u,%u,%u,%u), "
              "angle: %u\n",
              static_cast<unsigned>(m_srcROI.left), static_cast<unsigned>(m_srcROI.top),
              static_cast<unsigned>(m_srcROI.right), static_cast<unsigned>(m_srcROI.bottom),
              static_cast<unsigned>(m_dstROI.left), static_cast<unsigned>(m_dstROI.top),
              static_cast<unsigned>(m_dstROI.right), static_cast<unsigned>(m_dstROI.bottom), m_uAngle);
      if (!m_pClrCvt->SetROIAttr(&m_srcROI, &m_dstROI, m_uAngle)) {
        dprintf("[CMinime] (SWStretch) error - SetROIAttr() failed\n");
      }
      // A new number makes the margins in all pooled pictures outdated at once, without touching
      // those the encoder still holds.
      ++m_ullLayout;
      m_bROIChange = false;
    }
    // Pooled pictures keep their old pixels, so a smaller rectangle would show remains of the
    // earlier layout around it. Each picture is cleared once per layout: one stamped 3 is
    // blackened when the layout is 4, stamped 4, and then left alone until the next change.
    if (m_eMode != MINIME_MODE_SHRINK && entry->layout != m_ullLayout) {
      dprintf("[CMinime] (SWStretch) fill black m_uOutH:%u, nOutStride:%u, m_uOutW:%u\n", m_uOutH,
              static_cast<unsigned>(outStride), m_uOutW);
      memset(out->PlaneData(0), 0, static_cast<size_t>(outStride) * out->PlaneRows(0));
      // 128 is neutral chroma. Zero here, together with zero luma, would give green instead of
      // black.
      memset(out->PlaneData(1), 128, static_cast<size_t>(out->PlaneStride(1)) * out->PlaneRows(1));
      entry->layout = m_ullLayout;
    }
    ok = m_pClrCvt->Convert(in->PlaneData(0), in->PlaneData(1), out->PlaneData(0), out->PlaneData(1));
  } while (false);
  in->UnlockBaseAddress(1);
  out->UnlockBaseAddress(0);
  return ok;
}

// Writes one encoded unit to the generator and counts it. The count goes up on the failing paths
// too, even without a unit, so that CloseShadowMe does not wait for its full time limit.
void CMinime::H264Encoded(CTicket* unit) {
  if (!unit) {
    dprintf("[CMinime] (H264Encoded) warning - H264Encoded called without ticket!\n");
  } else if (m_eMode == MINIME_MODE_SHRINK) {
    dprintf("[CMinime] (H264Encoded) warning - H264Encoded called but not output file given\n");
  } else if (!m_pM4GenLive) {
    dprintf("[CMinime] (H264Encoded) error - m_pM4GenLive not exists\n");
  } else {
    const long long pts = unit->m_llTimeStamp;
    const long long last = m_llLastEncVPTS.load();
    // A time that does not advance is only logged; the unit is still written.
    if (pts <= last) {
      dprintf("[CMinime] (H264Encoded) error - PTS rollback, lastPTS:%llu, thisPTS:%llu, gap:%llu\n",
              static_cast<unsigned long long>(last), static_cast<unsigned long long>(pts),
              static_cast<unsigned long long>(pts - last));
    }
    if (!m_pM4GenLive->FeedVideo(unit->GetBuffer(), unit->GetDataSize(), pts)) {
      dprintf("[CMinime] (H264Encoded) warning - FeedVideo failed, frame size: %d, pts: %llu\n",
              static_cast<int>(unit->GetDataSize()), static_cast<unsigned long long>(pts));
    }
    // Set even if FeedVideo failed: it measures the progress of the encoder, and FeedH264 would
    // otherwise flush it for a problem in writing the file.
    m_llLastEncVPTS = pts;
  }
  // Only after FeedVideo, which reads the unit's buffer.
  if (unit) unit->Free();
  std::lock_guard<std::mutex> lock(m_encodedMutex);
  ++m_uEncoded;
  // Notified with the mutex held, so that the waiter in CloseShadowMe cannot leave its wait and
  // delete the object before notify_all has returned.
  m_encodedChanged.notify_all();
}

// Translates a generator event for the owner: a full disk gets its own ID, other events share the
// general one, and the value is passed through.
bool CMinime::M4GenLiveCallback(EM4GenEvent event, uint32_t value) {
  dprintf("[CMinime] (M4GenLiveCallback) (eventCode:%x, uArg1:%u)>>\n", static_cast<unsigned>(event), value);
  ShadowMeCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    callback = m_fpShadowMeCallback;
    context = m_pShadowMeContext;
  }
  if (callback) {
    const bool diskFull = event == M4GEN_EVENT_DISK_FULL;
    // Called after the lock has ended, so the callback can itself call SetShadowMeCallback without
    // a deadlock.
    callback(context, diskFull ? SHADOWME_NOTIFY_DISK_FULL : SHADOWME_NOTIFY_GENERATOR_EVENT, value, 0, nullptr);
  }
  dprintf("[CMinime] (M4GenLiveCallback) (eventCode:%x, uArg1:%u)<<\n", static_cast<unsigned>(event), value);
  return true;
}

// Copies between a flat buffer and a picture: direction 0 reads from the picture, 1 writes into
// it. The planes follow each other in the buffer with their row padding included, so its size
// depends on the stride. With a stride of 1344 and 720 plus 360 rows it holds 967680 + 483840 =
// 1451520 bytes, more than the 1382400 of an unpadded 1280x720 picture.
bool CMinime::ConvertNV12AndPixelBuf(unsigned direction, unsigned char* bytes, vxrtc::PlatformPixelBuffer* picture) {
  if (!bytes || !picture) {
    dprintf("[CMinime] (ConvertNV12AndPixelBuf) << error - null pointer (%p, %p)\n", static_cast<void*>(bytes),
            static_cast<void*>(picture));
    return false;
  }
  if (direction > 1) {
    dprintf("[CMinime] (ConvertNV12AndPixelBuf) << error - unknow type:%u\n", direction);
    return false;
  }
  for (int plane = 0; plane < picture->PlaneCount(); ++plane) {
    const size_t length = static_cast<size_t>(picture->PlaneStride(plane)) * picture->PlaneRows(plane);
    if (direction == 0) {
      memcpy(bytes, picture->PlaneData(plane), length);
    } else {
      memcpy(picture->PlaneData(plane), bytes, length);
    }
    bytes += length;
  }
  return true;
}

int CMinime::ShrinkAVideo() {
  dprintf("[CMinime] (ShrinkAVideo) >>\n");
  return 0;
}

int CMinime::ShrinkThreadProc(void*) {
  dprintf("[Cminime] (ShrinkThreadProc) >>\n");
  return -2;
}

}  // namespace zorvik
