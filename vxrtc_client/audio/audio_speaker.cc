#include "vxrtc_client/audio/audio_speaker.h"

#include <algorithm>
#include <cstring>

#include "vx_utility/Clock.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

constexpr char kConstructor[] =
    "AVFoundationAudioSpeaker::AVFoundationAudioSpeaker(RTCEventSink *, AudioProcessing *, vx_utility::LogSink *)";
constexpr char kDestructor[] = "~AVFoundationAudioSpeaker";
constexpr char kConfigure[] = "virtual bool AVFoundationAudioSpeaker::Configure(const char *, uint32_t)";
constexpr char kOnEncodedData[] = "virtual bool AVFoundationAudioSpeaker::OnEncodedData(vxrtc::EncodedAudioFrame *)";
constexpr char kSetMute[] = "virtual bool AVFoundationAudioSpeaker::SetSpeakerMute(bool)";
constexpr char kIsMute[] = "virtual bool AVFoundationAudioSpeaker::IsSpeakerMute()";
constexpr char kOnRequestData[] = "virtual bool AVFoundationAudioSpeaker::OnRequestData(uint8_t *, size_t &, int32_t &)";

constexpr size_t kPcmBytes = IOpusDecoder::kMaxFrameSamples * 4;

}  // namespace

AVFoundationAudioSpeaker::AVFoundationAudioSpeaker(RTCEventSink* eventSink, AudioProcessing* hub,
                                                   vx_utility::LogSink* logSink)
    : m_eventSink(eventSink), m_hub(hub), m_module(kDestructor) {
  dprintInfo("%s\n", kConstructor);
  if (!m_eventSink) dprintError("%s no event sink\n", kConstructor);
  m_decoder.reset(m_module.CreateDecoder(logSink));
  if (m_decoder && m_decoder->Init(48000, 2) != 0) {
    dprintError("%s, the decoder refused 48000 Hz stereo\n", kConstructor);
    m_decoder.reset();
  }
  if (m_decoder && m_hub) m_hub->AddRequest(this);
}

AVFoundationAudioSpeaker::~AVFoundationAudioSpeaker() {
  dprintInfo("%s\n", "virtual AVFoundationAudioSpeaker::~AVFoundationAudioSpeaker()");
  {
    std::unique_lock<std::mutex> lock(m_producerLock);
    m_closing = true;
    // Wakes a producer waiting for room, then waits until it has left.
    m_space.Set();
    m_producerLeft.wait(lock, [this] { return m_producers == 0; });
  }
  if (m_decoder && m_hub) m_hub->RemoveRequest(this);
  KAutoLock lock(m_csDecoder);
  m_decoder.reset();
}

bool AVFoundationAudioSpeaker::Configure(const char* name, uint32_t streamId) {
  dprintInfo("%s name=%s stream_id=%d\n", kConfigure, name ? name : "", static_cast<int>(streamId));
  m_streamId.store(streamId);
  return true;
}

bool AVFoundationAudioSpeaker::SetSpeakerMute(bool mute) {
  dprintInfo("%s\n", kSetMute);
  m_mute.store(mute);
  return true;
}

bool AVFoundationAudioSpeaker::IsSpeakerMute() {
  dprintInfo("%s\n", kIsMute);
  return m_mute.load();
}

size_t AVFoundationAudioSpeaker::queued_chunks() { return m_queued.load(); }

uint64_t AVFoundationAudioSpeaker::backlog_dropped_chunks() {
  KAutoLock lock(m_csQueue);
  return m_backlog.total_dropped();
}

void AVFoundationAudioSpeaker::DropStandingBacklog() {
  const size_t excess = m_backlog.OnTake(m_queue.size());
  if (excess == 0) return;
  m_queue.Drop(excess);
  m_queued.store(m_queue.size());
  if (m_queue.size() <= kMaxChunks) m_space.Set();
  uint64_t dropped = 0;
  if (m_backlog.ReportDue(&dropped)) {
    dprintWatch("%s stream_id=%d standing backlog: %d ms of audio dropped, %d chunks left\n", kOnRequestData,
                static_cast<int>(m_streamId.load()), static_cast<int>(dropped * 10),
                static_cast<int>(m_queue.size()));
  }
}

bool AVFoundationAudioSpeaker::WaitForSpace() {
  m_space.Reset();
  // A pull or a destruction between the check and the reset has set the
  // event already.
  if (m_queued.load() <= kMaxChunks) return true;
  {
    std::lock_guard<std::mutex> lock(m_producerLock);
    if (m_closing) return false;
  }
  m_waiting.store(true);
  const bool space = m_space.Wait(kSpaceWaitMs);
  m_waiting.store(false);
  return space;
}

bool AVFoundationAudioSpeaker::OnEncodedData(vxrtc::EncodedAudioFrame* frame) {
  if (!frame) return true;
  {
    std::lock_guard<std::mutex> lock(m_producerLock);
    if (m_closing) return true;
    ++m_producers;
  }
  struct Leave {
    AVFoundationAudioSpeaker* self;
    ~Leave() {
      std::lock_guard<std::mutex> lock(self->m_producerLock);
      --self->m_producers;
      self->m_producerLeft.notify_all();
    }
  } leave{this};

  if (!m_decoder) {
    if (!m_droppedLogged.exchange(true)) dprintError("%s, no decoder: received frames are dropped\n", kOnEncodedData);
    return true;
  }
  const vxrtc::AudioCodecType codec = frame->GetCodecType();
  if (codec != vxrtc::kAudioCodecOpus) dprintError("Error %s codec type=%d\n", kOnEncodedData, static_cast<int>(codec));
  std::vector<uint8_t> pcm(kPcmBytes, 0);
  const int64_t timestamp = frame->GetTimestampMs();
  int samples;
  {
    KAutoLock lock(m_csDecoder);
    // Across a frame that never came the decoder conceals it first, so that
    // it moves on to the next smoothly; what it conceals is not played.
    if (m_decodedNextMs >= 0 && timestamp > m_decodedNextMs) {
      std::vector<int16_t> lost(kChunkBytes / 2);
      const int64_t missing = std::min<int64_t>(timestamp - m_decodedNextMs, 2 * kChunkMs) / kChunkMs;
      for (int64_t i = 0; i < missing; ++i) m_decoder->DecodeLost(480, lost.data());
    }
    samples = m_decoder->Decode(frame->GetFrameBuffer(), static_cast<int>(frame->GetFrameSize()),
                                reinterpret_cast<int16_t*>(pcm.data()));
    if (samples > 0) m_decodedNextMs = timestamp + samples / 48;
  }
  if (m_queued.load() > kMaxChunks && !WaitForSpace()) return true;
  {
    std::lock_guard<std::mutex> lock(m_producerLock);
    if (m_closing) return true;
  }
  KAutoLock lock(m_csQueue);
  if (samples != 960 && samples != 480) {
    dprintError("%s unexpected audio sample count =%d\n", kOnEncodedData, samples);
    return true;
  }
  // A frame later than the one after the last (one was lost or thinned out
  // on the way) does not follow it.
  const bool follows = m_nextTimestampMs < 0 || timestamp <= m_nextTimestampMs;
  m_nextTimestampMs = timestamp + samples / 48;
  m_queue.Push(reinterpret_cast<const int16_t*>(pcm.data()), static_cast<size_t>(samples), follows);
  // Frames come in bunches behind the receiver's poll and a busy network:
  // the latest is taken to have come at the stream's own pace, as its
  // quickest of late did.
  m_lastPushUs = m_arrivals.Add(vx_utility::MonotonicTimeInMicroseconds(), timestamp * 1000);
  m_lastPushSamples = samples;
  m_queued.store(m_queue.size());
  return true;
}

bool AVFoundationAudioSpeaker::Deliver(const uint8_t* chunk, uint8_t* dst, size_t& size) {
  if (!dst || size < kChunkBytes) {
    dprintError("%s no enugh buffer size=%d data size=%d\n", kOnRequestData, static_cast<int>(size),
                static_cast<int>(kChunkBytes));
    return false;
  }
  memcpy(dst, chunk, kChunkBytes);
  size = kChunkBytes;
  return true;
}

bool AVFoundationAudioSpeaker::OnRequestData(uint8_t* dst, size_t& size, int32_t& streamId) {
  streamId = static_cast<int32_t>(m_streamId.load());
  KAutoLock lock(m_csQueue);
  if (m_mute.load()) {
    // A muted stream keeps time: its oldest chunk goes unplayed, so nothing
    // piles up to play after unmuting.
    if (m_queue.Take(nullptr) == vx_utility::PcmSpliceQueue::Took::kQueued) {
      m_queued.store(m_queue.size());
      if (m_queue.size() <= kMaxChunks) m_space.Set();
    }
    DropStandingBacklog();
    size = 0;
    return false;
  }
  // For a few chunks after the last frame the sound that played is carried
  // on, or the decoder's concealment stands in where too little has played;
  // what is queued next is joined to it.
  const auto conceal = [this](int16_t* pcm) {
    if (!m_decoder) return false;
    KAutoLock decoder(m_csDecoder);
    std::fill(pcm, pcm + kChunkBytes / 2, 0);
    m_decoder->DecodeLost(480, pcm);
    return true;
  };
  int16_t chunk[kChunkBytes / 2];
  const vx_utility::PcmSpliceQueue::Took took = m_queue.Take(chunk, conceal);
  if (took == vx_utility::PcmSpliceQueue::Took::kQueued) m_queued.store(m_queue.size());
  // A frame's sound arrives all at once: the chunk's first sound came with
  // the latest frame, or as long before it as it stood ahead of that
  // frame's start; and the codec put it that much later than it was sent.
  const int64_t ahead = std::max<int64_t>(
      0, static_cast<int64_t>(m_queue.frames() + kChunkBytes / 4) - m_lastPushSamples);
  m_deliveredArrivalUs.store(took == vx_utility::PcmSpliceQueue::Took::kQueued && m_lastPushUs >= 0
                                 ? m_lastPushUs - ahead * 1000000 / 48000 - kCodecDelayUs
                                 : -1);
  DropStandingBacklog();
  if (took == vx_utility::PcmSpliceQueue::Took::kNothing) {
    size = 0;
    return false;
  }
  if (!Deliver(reinterpret_cast<const uint8_t*>(chunk), dst, size)) return false;
  if (took == vx_utility::PcmSpliceQueue::Took::kQueued && m_queue.size() <= kMaxChunks) m_space.Set();
  return true;
}

}  // namespace vxrtc_client
