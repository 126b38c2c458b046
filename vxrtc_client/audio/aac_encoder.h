#ifndef VXRTC_CLIENT_AUDIO_AAC_ENCODER_H_
#define VXRTC_CLIENT_AUDIO_AAC_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "vxrtc_client/base/serial_queue.h"

namespace vxrtc_client {

class AacConverter;

constexpr int kAdtsHeaderSize = 7;

// Receives each ADTS AAC frame with its timestamp in 100 ns units: where its
// first decoded sample falls in the input, which for the first frame is
// before the input's first sample (the encoder's priming).
class IAudioEncodedData {
 public:
  virtual ~IAudioEncodedData() = default;
  virtual bool OnEncodedData(uint8_t* data, size_t& size, int64_t& timestamp) = 0;
};

// Writes the 7-byte ADTS header of one MPEG-2 AAC LC frame, 48000 Hz mono,
// no CRC, for a payload of payloadLength bytes. Returns the bytes written.
int adtsDataForPacketLength(uint8_t* out, int payloadLength);

// Turns 10 ms blocks of 48000 Hz 16-bit stereo PCM into ADTS-framed AAC LC
// (mono, 96 kbit/s) and delivers each frame on a serial queue of its own,
// so the sink's work never holds up the capture thread.
class AVFoundationAudioEncoder {
 public:
  static constexpr uint32_t kOutputCapacity = 32768;

  AVFoundationAudioEncoder();
  ~AVFoundationAudioEncoder();
  AVFoundationAudioEncoder(const AVFoundationAudioEncoder&) = delete;
  AVFoundationAudioEncoder& operator=(const AVFoundationAudioEncoder&) = delete;

  bool Init();
  bool Finalize();
  // On the capture thread: at most one AAC frame comes out per call.
  void Encode(uint8_t* pcm, uint32_t bytes);
  void AddEncodedSink(IAudioEncodedData* sink);
  void RemoveEncodedSink(IAudioEncodedData* sink);
  // Returns when every frame produced so far has been delivered.
  void Flush();

 private:
  void Deliver(const std::vector<uint8_t>& frame, int64_t timestamp);

  KCritSec m_lock;
  std::unique_ptr<SerialQueue> m_queue;
  std::unique_ptr<AacConverter> m_converter;
  std::deque<std::vector<uint8_t>> m_pcmQueue;
  std::vector<uint8_t> m_output;
  int32_t m_calls = 0;
  // AAC frames produced: the next frame's first decoded sample is this
  // many encoder frames after the encoder's priming began.
  int64_t m_framesOut = 0;
  IAudioEncodedData* m_sink = nullptr;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AAC_ENCODER_H_
