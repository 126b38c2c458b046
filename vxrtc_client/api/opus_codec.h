#ifndef VXRTC_CLIENT_API_OPUS_CODEC_H_
#define VXRTC_CLIENT_API_OPUS_CODEC_H_

#include <cstdint>

namespace vx_utility {
class LogSink;
}

namespace vxrtc_client {

// The codec module VXOpus.so is called by slot; the order of the virtual
// operations is the contract. Neither interface has a destructor slot:
// objects are freed with Release.
class IOpusEncoder {
 public:
  // Slot 0. Returns the samples per channel of one 10 ms frame, or -1 when
  // the rate or channel count is refused. `music` picks the coder's music
  // application over its voice one.
  virtual int Init(int sample_rate, int channels, bool cbr, bool music) = 0;
  // Slots the device layer never calls keep the places of the ones it does.
  virtual int Reserved1() { return -1; }
  // Slot 2.
  virtual void Release() = 0;
  // Slots 3, 4 and 6: 0 on success, -1 when refused. Values given before
  // Init are applied by it.
  virtual int SetDTX(bool enable) = 0;
  virtual int SetVBR(bool enable) = 0;
  virtual int Reserved5() { return -1; }
  virtual int SetBitrate(int32_t bits_per_second) = 0;
  virtual int Reserved7() { return -1; }
  virtual int Reserved8() { return -1; }
  virtual int Reserved9() { return -1; }
  virtual int Reserved10() { return -1; }
  virtual int Reserved11() { return -1; }
  // Slot 12. Encodes one frame of interleaved PCM (Init's frame size) into
  // at most `capacity` bytes of `out`; returns the payload length, or -1.
  // With `level`, stores the frame's audio level there: 0 (loudest) to 127
  // (silence), in -dBov.
  virtual int Encode(const int16_t* pcm, uint8_t* out, int capacity,
                     uint8_t* level) = 0;

 protected:
  ~IOpusEncoder() = default;
};

class IOpusDecoder {
 public:
  // Largest output of one call, in samples per channel.
  static constexpr int kMaxFrameSamples = 960;

  // Slot 0: 0 on success, -1 when the rate or channel count is refused.
  virtual int Init(int sample_rate, int channels) = 0;
  // Slot 1.
  virtual void Release() = 0;
  // Slot 2. Returns the samples per channel written to `pcm`, which holds
  // kMaxFrameSamples per channel; a packet that would decode longer, or is
  // malformed, is refused with -1.
  virtual int Decode(const uint8_t* payload, int size, int16_t* pcm) = 0;
  // Slot 3. One concealment frame of `samples` per channel (at most
  // kMaxFrameSamples); returns the samples written, or -1.
  virtual int DecodeLost(int samples, int16_t* pcm) = 0;

 protected:
  ~IOpusDecoder() = default;
};

}  // namespace vxrtc_client

extern "C" {
// Entries of VXOpus.so, looked up by name.
typedef vxrtc_client::IOpusEncoder* (*CreateOpusEncoderFunc)();
// `sink` is the device library's log sink, possibly null.
typedef vxrtc_client::IOpusDecoder* (*CreateOpusDecoderFunc)(
    vx_utility::LogSink* sink);
}

#endif  // VXRTC_CLIENT_API_OPUS_CODEC_H_
