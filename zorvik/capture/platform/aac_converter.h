// The audio converter behind the AAC encoder: FFmpeg's native AAC LC
// encoder fed 16-bit interleaved PCM. Samples short of a whole frame stay
// inside, as does the encoder's own priming delay.
#ifndef ZORVIK_CAPTURE_PLATFORM_AAC_CONVERTER_H_
#define ZORVIK_CAPTURE_PLATFORM_AAC_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zorvik {

class AacConverter {
 public:
  static constexpr int kFrameSamples = 1024;

  // Null unless the input is 16-bit and the encoder opens.
  static std::unique_ptr<AacConverter> Create(unsigned rate, unsigned channels, unsigned bits, unsigned bitrate);
  ~AacConverter();
  AacConverter(const AacConverter&) = delete;
  AacConverter& operator=(const AacConverter&) = delete;

  // Takes the block and gives at most one raw AAC frame into packet (left
  // empty when none came out) and the count of input bytes it had to drop.
  // False on an encoder error.
  bool Convert(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>* packet, size_t* dropped);
  // Input bytes the encoder delays its output by.
  size_t PrimingBytes() const;
  int64_t BitRate() const;

 private:
  AacConverter(unsigned channels);
  bool Open(unsigned rate, unsigned bitrate);

  unsigned m_uChannels;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<uint8_t> m_pending;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_AAC_CONVERTER_H_
