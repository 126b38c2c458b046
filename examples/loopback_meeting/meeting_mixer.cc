/*
 * Queues PCM per source, mixes it in blocks of 1024 samples and encodes the blocks to AAC on a
 * timed thread. Add fills the queues and Take drains them under one lock, with a per-source count
 * of late samples that keeps the queues in step with the clock. The recorder's thread calls Take,
 * then Encode, which passes ADTS frames to the sink. Start opens the encoder before it makes the
 * thread and Stop joins the thread before it frees the encoder, so the thread uses the encoder
 * without a lock.
 */
#include "examples/loopback_meeting/meeting_mixer.h"

#include "examples/loopback_meeting/thread_usage.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace loopback_meeting {

namespace {

// The delay a source may build up; older samples are dropped.
constexpr size_t kMaxBuffered = MeetingAudio::kSampleRate / 5;
constexpr size_t kMaxLate = MeetingAudio::kSampleRate / 10;
constexpr int kAacFrameSamples = 1024;
constexpr int kBitRate = 64000;
constexpr int kAdtsHeaderSize = 7;
constexpr int kSampleRateIndex48k = 3;

// Holds a reference to the caller's bytes, not a copy, so the vector must outlive the frame; in
// Encode both last only until OnEncodedData returns.
class AacFrame : public vxrtc::EncodedAudioFrame {
 public:
  AacFrame(const std::vector<uint8_t>& data, int64_t timestamp_ms) : data_(data), timestamp_ms_(timestamp_ms) {}
  uint32_t GetSampleRate() override { return MeetingAudio::kSampleRate; }
  uint32_t GetNumberOfChannels() override { return 1; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(data_.size()); }
  const uint8_t* GetFrameBuffer() override { return data_.data(); }
  uint8_t GetVolume() override { return vxrtc::kAudioLevelUnknown; }
  vxrtc::AudioCodecType GetCodecType() override { return vxrtc::kAudioCodecAAC; }
  int64_t GetTimestampMs() override { return timestamp_ms_; }

 private:
  const std::vector<uint8_t>& data_;
  int64_t timestamp_ms_;
};

// AAC-LC, 48 kHz, one channel, no CRC.
void AppendAdtsHeader(size_t payload_size, std::vector<uint8_t>* out) {
  // The 13-bit length counts the header too. A 200-byte payload gives 207, split into 0 (top two
  // bits), 25 (middle eight) and 7 (low three).
  const size_t length = payload_size + kAdtsHeaderSize;
  out->push_back(0xFF);
  out->push_back(0xF1);
  out->push_back(static_cast<uint8_t>((1 << 6) | (kSampleRateIndex48k << 2)));
  out->push_back(static_cast<uint8_t>((1 << 6) | ((length >> 11) & 0x03)));
  out->push_back(static_cast<uint8_t>((length >> 3) & 0xFF));
  out->push_back(static_cast<uint8_t>(((length & 0x07) << 5) | 0x1F));
  out->push_back(0xFC);
}

}  // namespace

void MeetingAudio::Add(uint32_t source, const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 300 samples owed, an Add of 480 drops the first 300 and queues 180.
  size_t& late = late_[source];
  const size_t dropped = std::min(late, count);
  late -= dropped;
  std::deque<int16_t>& buffer = buffers_[source];
  buffer.insert(buffer.end(), samples + dropped, samples + count);
  if (buffer.size() > kMaxBuffered) buffer.erase(buffer.begin(), buffer.begin() + (buffer.size() - kMaxBuffered));
}

std::vector<int16_t> MeetingAudio::Take(vxrtc::AudioMixerRecorderSource which, size_t count) {
  std::vector<int32_t> sum(count, 0);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : buffers_) {
    const bool microphone = entry.first == kMicrophone;
    const bool wanted = microphone ? (which & vxrtc::kMixerSourceMicrophone) : (which & vxrtc::kMixerSourceRemote);
    std::deque<int16_t>& buffer = entry.second;
    const size_t n = std::min(count, buffer.size());
    if (wanted) {
      for (size_t i = 0; i < n; ++i) sum[i] += buffer[i];
    }
    // Unwanted sources are drained too; otherwise a later change of source would start with old
    // sound.
    buffer.erase(buffer.begin(), buffer.begin() + n);
    size_t& late = late_[entry.first];
    // A source with 600 samples for a block of 1024 owes 424 more. Sources that have had no Add
    // are not in the map and owe nothing.
    late = std::min(late + (count - n), kMaxLate);
  }
  std::vector<int16_t> mixed(count);
  // 30000 + 10000 becomes 32767 instead of wrapping; the 32-bit sum leaves room for this.
  for (size_t i = 0; i < count; ++i) mixed[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
  return mixed;
}

AacMixerRecorder::~AacMixerRecorder() { Stop(); }

bool AacMixerRecorder::Start(vxrtc::AudioCodecType, vxrtc::AudioMixerRecorderSource source,
                             vxrtc::AudioMixerRecorderSink* sink) {
  if (sink == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before the running check, so a second Start replaces both; they are atomic because the
  // thread reads them without mutex_.
  source_ = source;
  sink_ = sink;
  if (running_) return true;
  if (!OpenEncoder()) return false;
  // Must be true before the thread exists, or Loop could see false and end at once.
  running_ = true;
  thread_ = std::thread(&AacMixerRecorder::Loop, this);
  return true;
}

bool AacMixerRecorder::Stop() {
  // The lock is held across the join, which works because Loop and Encode do not take mutex_. The
  // join can wait for the rest of a 21 ms period.
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) {
    running_ = false;
    thread_.join();
  }
  CloseEncoder();
  sink_ = nullptr;
  return true;
}

bool AacMixerRecorder::GetAudioFormat(uint32_t* channel_count, uint32_t* sample_rate, uint32_t* bits_per_sample) {
  if (channel_count == nullptr || sample_rate == nullptr || bits_per_sample == nullptr) return false;
  *channel_count = 1;
  *sample_rate = MeetingAudio::kSampleRate;
  *bits_per_sample = 16;
  return true;
}

bool AacMixerRecorder::OpenEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return false;
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    CloseEncoder();
    return false;
  }
  context_->sample_rate = MeetingAudio::kSampleRate;
  context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context_->bit_rate = kBitRate;
  av_channel_layout_default(&context_->ch_layout, 1);
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    CloseEncoder();
    return false;
  }
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->nb_samples = kAacFrameSamples;
  frame_->sample_rate = MeetingAudio::kSampleRate;
  av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
  if (av_frame_get_buffer(frame_, 0) < 0) {
    CloseEncoder();
    return false;
  }
  return true;
}

void AacMixerRecorder::CloseEncoder() {
  if (context_) avcodec_free_context(&context_);
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
}

void AacMixerRecorder::Loop() {
  NameThisThread(kMeetingAudioThread);
  const auto period = std::chrono::microseconds(1000000LL * kAacFrameSamples / MeetingAudio::kSampleRate);
  auto next = std::chrono::steady_clock::now();
  while (running_) {
    Encode(audio_->Take(source_, kAacFrameSamples));
    // Counted from the last target, not from now, so encoding time does not add up; after a stall,
    // blocks follow without sleeping until the clock is caught up.
    next += period;
    std::this_thread::sleep_until(next);
  }
}

void AacMixerRecorder::Encode(const std::vector<int16_t>& pcm) {
  // The encoder may still hold a reference to the last buffer; this gives the frame one of its own
  // before it is overwritten.
  if (av_frame_make_writable(frame_) < 0) return;
  float* samples = reinterpret_cast<float*>(frame_->data[0]);
  for (int i = 0; i < kAacFrameSamples; ++i) samples[i] = pcm[i] / 32768.0f;
  if (avcodec_send_frame(context_, frame_) < 0) return;
  // One frame in may give no packet or several, so packets are taken until the encoder has none
  // ready.
  while (avcodec_receive_packet(context_, packet_) == 0) {
    std::vector<uint8_t> adts;
    AppendAdtsHeader(static_cast<size_t>(packet_->size), &adts);
    adts.insert(adts.end(), packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
    const int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    AacFrame frame(adts, now_ms);
    if (vxrtc::AudioMixerRecorderSink* sink = sink_) sink->OnEncodedData(&frame);
  }
}

}  // namespace loopback_meeting
