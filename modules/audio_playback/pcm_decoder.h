// Decodes an audio file's packets into interleaved signed 16-bit samples at
// the file's own rate and channel count.
#ifndef MODULES_AUDIO_PLAYBACK_PCM_DECODER_H_
#define MODULES_AUDIO_PLAYBACK_PCM_DECODER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/audio_playback/stream_format.h"

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace audio_playback {

class PcmDecoder {
 public:
  // |cookie| replaces the parameters' codec configuration when not empty.
  static std::unique_ptr<PcmDecoder> Create(const AVCodecParameters* parameters,
                                            const std::vector<uint8_t>& cookie, std::string* error);
  ~PcmDecoder();
  PcmDecoder(const PcmDecoder&) = delete;
  PcmDecoder& operator=(const PcmDecoder&) = delete;

  int channels() const { return channels_; }
  int sample_rate() const { return sample_rate_; }
  int bytes_per_frame() const { return channels_ * 2; }

  // Appends the samples of one packet to |pcm|; a packet the codec refuses
  // is dropped with a log line (false).
  bool Decode(const uint8_t* data, size_t size, std::vector<uint8_t>* pcm);
  // Decodes the described packets of |data| (|size| bytes); descriptions
  // that point outside it are skipped. Linear PCM packets that follow each
  // other go to the codec together: one frame per call would cost a packet
  // and a conversion per sample.
  void DecodePackets(const uint8_t* data, size_t size, const PacketDescription* packets,
                     uint32_t count, std::vector<uint8_t>* pcm);

 private:
  PcmDecoder() = default;
  bool Drain(std::vector<uint8_t>* pcm);

  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int channels_ = 0;
  int sample_rate_ = 0;
  int input_format_ = -1;
  bool joins_packets_ = false;
};

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_PCM_DECODER_H_
