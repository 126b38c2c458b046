#ifndef VXRTC_CLIENT_AUDIO_AUDIO_SPEAKER_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_SPEAKER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"
#include "reVXRTC/src/vxrtc/api/audio_device.h"
#include "vx_utility/paced_arrival.h"
#include "vx_utility/pcm_splice_queue.h"
#include "vx_utility/standing_backlog.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/audio/audio_interfaces.h"
#include "vxrtc_client/audio/opus_module.h"

namespace vx_utility {
class LogSink;
}

namespace vxrtc_client {

class AudioProcessing;

// Plays one remote stream: decodes each received Opus frame into 10 ms
// chunks and queues them for the hub's render-mix thread, which pulls one
// chunk per cycle. A producer more than 320 ms ahead waits for room. Chunks
// that stand in the queue over a window of pulls beyond what covered late
// frames are dropped, so a burst after a stall does not stay as delay.
// Where audio is dropped, or ran out, or a frame never came, the two sides
// are joined so that the cut is not heard.
class AVFoundationAudioSpeaker : public vxrtc::AudioSpeaker, public IAudioSpeakerRequest {
 public:
  static constexpr size_t kChunkBytes = 1920;
  static constexpr int64_t kChunkMs = 10;
  // Chunks beyond which the producer waits.
  static constexpr size_t kMaxChunks = 32;
  static constexpr uint32_t kSpaceWaitMs = 1000;
  static constexpr int kConcealmentFrames = 5;
  // Chunks kept beyond the least depth of a window of pulls (the least
  // depth itself covers the window's jitter).
  static constexpr size_t kTargetChunks = 1;
  static constexpr uint32_t kBacklogWindowPulls = 20;
  // Pulls between two lines about dropped chunks: one a second.
  static constexpr uint64_t kBacklogLogPulls = 100;
  // How much later the codec's output is than what was fed to the sender's
  // encoder: its look-ahead, 312 samples at 48 kHz (2.5 ms of its own and
  // 4 ms of delay compensation). A decoded sound arrived that much before
  // where it sits in the chunks, as far as its pictures are concerned.
  static constexpr int64_t kCodecDelayUs = 6500;
  // Frames over which a frame's arrival is paced: three to six seconds (over
  // one the quickest of them still moves by some milliseconds).
  static constexpr size_t kPacedFrames = 300;

  AVFoundationAudioSpeaker(RTCEventSink* eventSink, AudioProcessing* hub, vx_utility::LogSink* logSink);
  ~AVFoundationAudioSpeaker() override;
  AVFoundationAudioSpeaker(const AVFoundationAudioSpeaker&) = delete;
  AVFoundationAudioSpeaker& operator=(const AVFoundationAudioSpeaker&) = delete;

  bool Configure(const char* name, uint32_t streamId) override;
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override;
  bool SetSpeakerMute(bool mute) override;
  bool IsSpeakerMute() override;
  bool OnRequestData(uint8_t* dst, size_t& size, int32_t& streamId) override;
  int64_t DeliveredArrivalUs() override { return m_deliveredArrivalUs.load(); }

  size_t queued_chunks();
  // Chunks dropped as standing backlog so far.
  uint64_t backlog_dropped_chunks();
  // A producer is waiting for room.
  bool producer_waiting() const { return m_waiting.load(); }
  bool has_decoder() const { return m_decoder != nullptr; }

 private:
  bool Deliver(const uint8_t* chunk, uint8_t* dst, size_t& size);
  // Under the queue lock, after each pull's take.
  void DropStandingBacklog();
  bool WaitForSpace();

  RTCEventSink* m_eventSink;
  AudioProcessing* m_hub;
  std::atomic<bool> m_mute{false};
  std::atomic<uint32_t> m_streamId{0xFFFFFFFFu};
  OpusModule m_module;
  OpusDecoderPtr m_decoder;
  vx_utility::PcmSpliceQueue m_queue{kChunkBytes / 4, 2, kConcealmentFrames};
  // Under the queue lock: the timestamp of the frame that follows the last
  // one queued, or -1.
  int64_t m_nextTimestampMs = -1;
  // Under the decoder lock: the same for the last frame decoded.
  int64_t m_decodedNextMs = -1;
  // Under the queue lock: when the latest frame was queued (monotonic µs),
  // at the stream's own pace, and its samples per channel.
  vx_utility::PacedArrival m_arrivals{kPacedFrames};
  int64_t m_lastPushUs = -1;
  int64_t m_lastPushSamples = 0;
  std::atomic<int64_t> m_deliveredArrivalUs{-1};
  std::atomic<size_t> m_queued{0};
  KCritSec m_csQueue;
  KCritSec m_csDecoder;
  KEvent m_space{true};
  // Under the queue lock; the pulls are its clock, 10 ms each.
  vx_utility::StandingBacklog m_backlog{kTargetChunks, kBacklogWindowPulls, kBacklogLogPulls};
  std::atomic<bool> m_droppedLogged{false};
  std::atomic<bool> m_waiting{false};

  // Producers inside OnEncodedData; destruction waits for them to leave.
  std::mutex m_producerLock;
  std::condition_variable m_producerLeft;
  int m_producers = 0;
  bool m_closing = false;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_SPEAKER_H_
