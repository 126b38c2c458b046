// The AAC decoder behind the sound output: FFmpeg's native AAC decoder fed
// raw AAC LC frames (no ADTS header), giving interleaved float samples.
#ifndef ZORVIK_PLAYBACK_PLATFORM_AAC_DECODER_H_
#define ZORVIK_PLAYBACK_PLATFORM_AAC_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zorvik {

class AacDecoder {
 public:
  // Null unless the rate has an AAC sampling index and 1 to 7 channels.
  static std::unique_ptr<AacDecoder> Create(unsigned objectType, unsigned rate, unsigned channels);
  ~AacDecoder();
  AacDecoder(const AacDecoder&) = delete;
  AacDecoder& operator=(const AacDecoder&) = delete;

  // Replaces samples with the frame's samples, interleaved; false when the
  // decoder refuses the frame.
  bool Decode(const uint8_t* frame, size_t size, std::vector<float>* samples);
  unsigned channels() const { return m_uChannels; }

 private:
  explicit AacDecoder(unsigned channels) : m_uChannels(channels) {}

  unsigned m_uChannels;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_PLATFORM_AAC_DECODER_H_
