// The recorder's audio converter: FFmpeg's native AAC encoder, LC, 48000 Hz
// mono at 96 kbit/s, fed 16-bit stereo PCM (the channels' mean). Input
// short of a whole 1024-sample frame waits inside.
#ifndef VXRTC_CLIENT_PLATFORM_AAC_CONVERTER_H_
#define VXRTC_CLIENT_PLATFORM_AAC_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vxrtc_client {

class AacConverter {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kFrameSamples = 1024;
  static constexpr int kBitRate = 96000;

  // Null when the encoder cannot open.
  static std::unique_ptr<AacConverter> Create();
  ~AacConverter();
  AacConverter(const AacConverter&) = delete;
  AacConverter& operator=(const AacConverter&) = delete;

  // Buffers stereo samples; a whole frame goes to the encoder.
  void Feed(const int16_t* stereo, size_t frames);
  bool HasFrame() const { return m_pending.size() >= kFrameSamples; }
  // Sends one buffered frame (if any) and takes at most one AAC frame
  // out into packet (empty when none came). False on an encoder error.
  bool Convert(std::vector<uint8_t>* packet);
  // Samples the encoder delays its output by.
  int PrimingSamples() const;
  int64_t BitRate() const;

 private:
  AacConverter() = default;
  bool Open();

  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<float> m_pending;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_AAC_CONVERTER_H_
