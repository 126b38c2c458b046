#include "testing/media_devices/opus_capturer.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>

namespace vx_testing {

namespace {

class OpusFrame : public vxrtc::EncodedAudioFrame {
 public:
  OpusFrame(const uint8_t* data, uint32_t size, uint8_t level) : data_(data), size_(size), level_(level) {}
  uint32_t GetSampleRate() override { return OpusCapturer::kSampleRate; }
  uint32_t GetNumberOfChannels() override { return 1; }
  uint32_t GetFrameSize() override { return size_; }
  const uint8_t* GetFrameBuffer() override { return data_; }
  uint8_t GetVolume() override { return level_; }
  vxrtc::AudioCodecType GetCodecType() override { return vxrtc::kAudioCodecOpus; }
  int64_t GetTimestampMs() override { return 0; }

 private:
  const uint8_t* data_;
  uint32_t size_;
  uint8_t level_;
};

}  // namespace

OpusCapturer::~OpusCapturer() { Stop(); }

uint8_t OpusCapturer::Level(const int16_t* samples, int count) {
  double energy = 0;
  for (int i = 0; i < count; ++i) energy += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(energy / count) / 32768.0;
  if (rms <= 0) return 127;
  const double dbov = -20.0 * std::log10(rms);
  return static_cast<uint8_t>(std::min(127.0, std::max(0.0, std::round(dbov))));
}

bool OpusCapturer::Configure(const char*, vxrtc::AudioCodecType codec, bool dtx, bool cbr) {
  if (codec != vxrtc::kAudioCodecOpus) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  dtx_ = dtx;
  cbr_ = cbr;
  if (encoder_) {
    opus_encoder_ctl(encoder_, OPUS_SET_DTX(dtx_ ? 1 : 0));
    opus_encoder_ctl(encoder_, OPUS_SET_VBR(cbr_ ? 0 : 1));
  }
  return true;
}

bool OpusCapturer::SetSink(vxrtc::AudioCapturerSink* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
  return sink != nullptr;
}

bool OpusCapturer::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (encoder_) return true;
  int error = 0;
  encoder_ = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (error != OPUS_OK || encoder_ == nullptr) {
    encoder_ = nullptr;
    return false;
  }
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(static_cast<opus_int32>(bitrate.load())));
  opus_encoder_ctl(encoder_, OPUS_SET_DTX(dtx_ ? 1 : 0));
  opus_encoder_ctl(encoder_, OPUS_SET_VBR(cbr_ ? 0 : 1));
  return true;
}

bool OpusCapturer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (encoder_) opus_encoder_destroy(encoder_);
  encoder_ = nullptr;
  return true;
}

bool OpusCapturer::SetBitrate(uint32_t bits_per_second) {
  std::lock_guard<std::mutex> lock(mutex_);
  bitrate = bits_per_second;
  return encoder_ == nullptr ||
         opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(static_cast<opus_int32>(bits_per_second))) == OPUS_OK;
}

bool OpusCapturer::EnableDTX(bool enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  dtx_ = enable;
  return encoder_ == nullptr || opus_encoder_ctl(encoder_, OPUS_SET_DTX(enable ? 1 : 0)) == OPUS_OK;
}

bool OpusCapturer::EnableCBR(bool enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  cbr_ = enable;
  return encoder_ == nullptr || opus_encoder_ctl(encoder_, OPUS_SET_VBR(enable ? 0 : 1)) == OPUS_OK;
}

bool OpusCapturer::Pump(const std::vector<int16_t>& pcm) {
  uint8_t packet[1500];
  for (size_t at = 0; at + kFrameSamples <= pcm.size(); at += kFrameSamples) {
    vxrtc::AudioCapturerSink* sink;
    opus_int32 size;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (encoder_ == nullptr) return false;
      sink = sink_;
      size = opus_encode(encoder_, pcm.data() + at, kFrameSamples, packet, sizeof packet);
    }
    if (size < 0) return false;
    OpusFrame frame(packet, static_cast<uint32_t>(size), Level(pcm.data() + at, kFrameSamples));
    if (sink) sink->OnEncodedData(&frame);
  }
  return true;
}

}  // namespace vx_testing
