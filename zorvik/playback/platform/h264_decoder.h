// The H.264 decoder behind the player: libavcodec's "h264" on one thread
// with low delay, so each access unit's picture leaves its own decode
// call. Opened from an avcC format description and fed AVCC samples;
// pictures come out as I420 (the decoder's own frame, wrapped) or as
// full-range NV12 made by libswscale.
#ifndef ZORVIK_PLAYBACK_PLATFORM_H264_DECODER_H_
#define ZORVIK_PLAYBACK_PLATFORM_H264_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/playback/avc_format.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zorvik {

class H264Decoder {
 public:
  // Status of a decode call.
  static constexpr int kBadData = -12909;
  static constexpr int kDecoderFailed = -12911;

  // Called for every picture with a status, the picture (one reference for
  // the receiver; null on failure) and the time fed with its sample.
  typedef std::function<void(int status, vxrtc::PlatformPixelBuffer* picture, int64_t pts)> Output;

  // outputFormat: vxrtc::kPixelFormatI420 or vxrtc::kPixelFormat420f.
  static std::unique_ptr<H264Decoder> Create(const AvcFormat& format, uint32_t outputFormat);
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Decodes one sample of four-byte-length NAL units; 0 or a status above.
  int Decode(const uint8_t* sample, size_t size, int64_t pts, const Output& output);
  // Hands out every picture the decoder still holds; it takes samples
  // again after, and pictures that refer to earlier ones still decode.
  void Flush(const Output& output);

 // What a scaler was set up for.
  struct ScalerKey {
    int width = 0;
    int height = 0;
    int format = -1;
    int inFull = 0;
    int outFull = 0;
    bool operator==(const ScalerKey& o) const {
      return width == o.width && height == o.height && format == o.format && inFull == o.inFull &&
             outFull == o.outFull;
    }
  };

 private:
  explicit H264Decoder(uint32_t outputFormat) : m_outputFormat(outputFormat) {}
  void Receive(const Output& output);
  void Replay(const Output& output);
  void Keep(const uint8_t* sample, size_t size, int64_t pts);
  vxrtc::PlatformPixelBuffer* Convert(AVFrame* frame);

  // Samples since the last IDR picture. Draining the codec loses its
  // reference pictures; they are decoded again, without output, before a
  // sample that needs them.
  struct Kept {
    std::vector<uint8_t> bytes;
    int64_t pts;
  };
  std::vector<Kept> m_sinceIdr;
  size_t m_keptBytes = 0;
  bool m_keptWhole = true;
  bool m_bReplayDue = false;
  // Times of replayed samples whose pictures were handed out before.
  std::multiset<int64_t> m_replayed;

  uint32_t m_outputFormat;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_scaler = nullptr;
  ScalerKey m_scalerKey;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_PLATFORM_H264_DECODER_H_
