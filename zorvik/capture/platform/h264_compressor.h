// The compressor behind the H.264 encoder: libx264 through libavcodec,
// fed I420 pictures, giving Annex-B pictures in input order.
#ifndef ZORVIK_CAPTURE_PLATFORM_H264_COMPRESSOR_H_
#define ZORVIK_CAPTURE_PLATFORM_H264_COMPRESSOR_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "zorvik/capture/platform/picture_converter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zorvik {

// 4:2:0 pictures are coded in whole chroma samples, and H.264 crops only in
// steps of two: an odd size is coded one smaller, without its last column
// or row.
inline int EvenCodedSize(int size) { return size & ~1; }

struct H264CompressorConfig {
  // The pictures' size; the coded size is EvenCodedSize of it.
  int width = 0;
  int height = 0;
  int fps = 30;
  unsigned kbps = 0;
  // Real time: zero latency, a rate cap of kbps x 160 bytes in any second.
  bool realtime = true;
  int aspectHorizontal = 1;
  int aspectVertical = 1;
};

class H264Compressor {
 public:
  // Called with each picture, its Annex-B bytes and the time given with it.
  typedef std::function<void(const uint8_t* data, int size, int64_t time)> Output;

  static std::unique_ptr<H264Compressor> Create(const H264CompressorConfig& config);
  ~H264Compressor();
  H264Compressor(const H264Compressor&) = delete;
  H264Compressor& operator=(const H264Compressor&) = delete;

  // False when the picture's format cannot be read or libx264 refuses it.
  bool Encode(const vxrtc::PlatformPixelBuffer& picture, bool keyFrame, int64_t time, const Output& output);
  // Outputs every pending picture; the compressor takes frames again after.
  bool Flush(const Output& output);
  // Outputs every pending picture before the compressor goes.
  void Finish(const Output& output);
  // Average and cap of the running compressor.
  void SetBitrate(unsigned kbps);

 private:
  explicit H264Compressor(const H264CompressorConfig& config);
  bool Open();
  void Free();
  bool Drain(const Output& output);

  H264CompressorConfig m_config;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_nextIndex = 0;
  std::deque<int64_t> m_times;
  PictureConverter m_converter;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_H264_COMPRESSOR_H_
