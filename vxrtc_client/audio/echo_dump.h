#ifndef VXRTC_CLIENT_AUDIO_ECHO_DUMP_H_
#define VXRTC_CLIENT_AUDIO_ECHO_DUMP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aurivox/api/IEchoDumpBuffer.h"
#include "vx_utility/byte_buffer.h"
#include "vxrtc_client/audio/opus_module.h"

namespace vxrtc_client {

// The buffers one processing instance copies its echo-dump rings into:
// 48000 Hz stereo 16-bit PCM for the far end, near end and result, and the
// instance's delay bytes.
class EchoDumpBuffer final : public IEchoDumpBuffer {
 public:
  explicit EchoDumpBuffer(int index) : m_index(index) {}

  // Resize their stream to size / 2 values (the delay to size bytes) and
  // return its first value; null for a negative size or when the memory
  // cannot be had.
  void* GetFarEnd(int size) override;
  void* GetNearEnd(int size) override;
  void* GetResult(int size) override;
  void* GetDelay(int size) override;

  int index() const { return m_index; }
  const std::vector<int16_t>& far_end() const { return m_farEnd; }
  const std::vector<int16_t>& near_end() const { return m_nearEnd; }
  const std::vector<int16_t>& result() const { return m_result; }
  const std::vector<uint8_t>& delay() const { return m_delay; }

 private:
  int m_index;
  std::vector<int16_t> m_farEnd;
  std::vector<int16_t> m_nearEnd;
  std::vector<int16_t> m_result;
  std::vector<uint8_t> m_delay;
};

// Owns the dump buffers, one per processing instance, and packs them into
// the voice-dump blob with each PCM stream encoded as 10 ms Opus packets.
//
// Blob (16-bit fields little-endian): the marker 20000 when more than one
// buffer exists; then per buffer the far-end, near-end and result streams,
// each a packet count P and P times (payload length L, L bytes), then the
// delay byte count / 2 and all delay bytes.
//
// Not locked: Get*, EncodeStreams and Reset run on one thread.
class EchoDump {
 public:
  static constexpr uint16_t kTwoInstanceMarker = 20000;
  // Room reserved for one packet: the largest Opus packet.
  static constexpr int kMaxPacketBytes = 1275;

  EchoDump();
  ~EchoDump();

  EchoDump(const EchoDump&) = delete;
  EchoDump& operator=(const EchoDump&) = delete;

  // Replaces all buffers with `count` empty ones, indexes 0 to count - 1.
  void Reset(uint32_t count);

  size_t buffer_count() const { return m_buffers.size(); }
  // Valid until the next Reset.
  EchoDumpBuffer* buffer(size_t i) { return &m_buffers[i]; }

  // Appends one stream of `count` 16-bit values to `out`: its packet count,
  // then one packet per whole packet size of values; values left over are
  // not encoded, and a packet the encoder refuses is left out. Returns the
  // bytes appended (2 for fewer values than one packet).
  int Encode(const int16_t* pcm, size_t count, vx_utility::ByteBufferWriter* out);

  // Blob room needed for the current buffers.
  uint32_t CalcRequiredBufferSize() const;

  // Packs all buffers into the blob and returns it, valid until the next
  // call, with its length in `size`. Null with size 0 without an encoder.
  uint8_t* EncodeStreams(int& size);
  // The two-instance form, with the marker first.
  uint8_t* EncodeStreams2(int& size);

  bool has_encoder() const { return m_encoder != nullptr; }
  int packet_size() const { return m_packetSize; }

 private:
  uint8_t* Pack(bool marker, int& size);
  void PackBuffer(const EchoDumpBuffer& buffer);

  // Declared first so it closes after the encoder is released.
  OpusModule m_opus;
  OpusEncoderPtr m_encoder;
  int16_t m_packetSize;
  std::vector<EchoDumpBuffer> m_buffers;
  vx_utility::ByteBufferWriter m_blob;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_ECHO_DUMP_H_
