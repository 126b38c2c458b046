// The H.264 decompression session behind the decoder: libavcodec's "h264"
// fed 4-byte length-prefixed samples, its parameter sets given once as an
// avcC record. Decoding is synchronous; every picture comes out as a pixel
// buffer, 8-bit 4:2:0 ones without a copy.
#ifndef VXRTC_CLIENT_PLATFORM_H264_DECODE_SESSION_H_
#define VXRTC_CLIENT_PLATFORM_H264_DECODE_SESSION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vxrtc_client {

class H264DecodeSession {
 public:
  enum Status { kOk = 0, kBadData = 1, kInvalidSession = 2 };
  // A decoded picture (the receiver retains it to keep it) and the
  // presentation time it was given in milliseconds.
  typedef std::function<void(vxrtc::PlatformPixelBuffer* picture, int64_t timeMs)> Output;

  // Null (with a log line) when the decoder cannot open.
  static std::unique_ptr<H264DecodeSession> Create(const std::vector<uint8_t>& avcC);
  ~H264DecodeSession();
  H264DecodeSession(const H264DecodeSession&) = delete;
  H264DecodeSession& operator=(const H264DecodeSession&) = delete;

  // status receives libavcodec's code of a failure.
  Status Decode(const std::vector<uint8_t>& sample, int64_t timeMs, const Output& output, int* status);

 private:
  H264DecodeSession() = default;
  bool Open(const std::vector<uint8_t>& avcC);
  vxrtc::PlatformPixelBuffer* ToPixelBuffer(AVFrame* frame);

  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_scaler = nullptr;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_H264_DECODE_SESSION_H_
