// Opus packets made with the system libopus, and the engine's frame record
// around them, for the speaker's tests, fuzzer, benchmark and probe.
#ifndef VXRTC_CLIENT_TESTS_SPEAKER_TEST_SUPPORT_H_
#define VXRTC_CLIENT_TESTS_SPEAKER_TEST_SUPPORT_H_

#include <opus/opus.h>

#include <cstdint>
#include <vector>

#include "reVXRTC/src/vxrtc/api/audio_device.h"
#include "vxrtc_client/tests/opus_test_support.h"

namespace vxrtc_client {
namespace testing {

// A received frame as the engine's remote track hands it over.
class PacketFrame : public vxrtc::EncodedAudioFrame {
 public:
  explicit PacketFrame(std::vector<uint8_t> payload, vxrtc::AudioCodecType codec = vxrtc::kAudioCodecOpus,
                       int64_t timestampMs = 0)
      : m_payload(std::move(payload)), m_codec(codec), m_timestampMs(timestampMs) {}
  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 2; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(m_payload.size()); }
  const uint8_t* GetFrameBuffer() override { return m_payload.data(); }
  uint8_t GetVolume() override { return vxrtc::kAudioLevelUnknown; }
  vxrtc::AudioCodecType GetCodecType() override { return m_codec; }
  int64_t GetTimestampMs() override { return m_timestampMs; }

 private:
  std::vector<uint8_t> m_payload;
  vxrtc::AudioCodecType m_codec;
  int64_t m_timestampMs;
};

// A 48 kHz stereo libopus encoder of a continuous tone.
class TonePackets {
 public:
  explicit TonePackets(double hz, int bitrate = 64000) : m_hz(hz) {
    int error = 0;
    m_encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    if (m_encoder) opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(bitrate));
  }
  ~TonePackets() {
    if (m_encoder) opus_encoder_destroy(m_encoder);
  }
  TonePackets(const TonePackets&) = delete;
  TonePackets& operator=(const TonePackets&) = delete;

  bool ok() const { return m_encoder != nullptr; }

  // The next `samples` per channel (120, 240, 480, 960, ...) as one packet.
  std::vector<uint8_t> Next(int samples) {
    const std::vector<int16_t> pcm = StereoTone(samples, m_hz, 0.25, m_offset);
    m_offset += samples;
    std::vector<uint8_t> packet(1500);
    const int n = m_encoder ? opus_encode(m_encoder, pcm.data(), samples, packet.data(),
                                          static_cast<opus_int32>(packet.size()))
                            : -1;
    packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return packet;
  }

 private:
  OpusEncoder* m_encoder = nullptr;
  double m_hz;
  int m_offset = 0;
};

// libopus's own decoding of packets, one fresh decoder for the sequence.
inline std::vector<int16_t> LibopusDecode(const std::vector<std::vector<uint8_t>>& packets) {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  std::vector<int16_t> out;
  if (!decoder) return out;
  std::vector<int16_t> pcm(5760 * 2);
  for (const std::vector<uint8_t>& packet : packets) {
    const int n = opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(), 5760, 0);
    if (n > 0) out.insert(out.end(), pcm.begin(), pcm.begin() + 2 * n);
  }
  opus_decoder_destroy(decoder);
  return out;
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_SPEAKER_TEST_SUPPORT_H_
