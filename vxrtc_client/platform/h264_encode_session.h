// The H.264 compression session behind the encoder: libx264 through
// libavcodec, High profile, no frame reordering, tuned for zero latency,
// SPS and PPS kept apart as the session's format description.
#ifndef VXRTC_CLIENT_PLATFORM_H264_ENCODE_SESSION_H_
#define VXRTC_CLIENT_PLATFORM_H264_ENCODE_SESSION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/platform/picture_converter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vxrtc_client {

struct H264EncodeSettings {
  int width = 0;   // even, at least 16
  int height = 0;  // even, at least 16
  int fps = 0;
  // kbit/s of 1024 bits; no cap for a maximum of 0.
  uint32_t targetKbps = 0;
  uint32_t maxKbps = 0;
};

class H264EncodeSession {
 public:
  // Called with each compressed picture (Annex-B, without parameter sets).
  typedef std::function<void(const uint8_t* data, int size)> Output;

  // Null (with a log line) when libx264 refuses the settings.
  static std::unique_ptr<H264EncodeSession> Create(const H264EncodeSettings& settings);
  ~H264EncodeSession();
  H264EncodeSession(const H264EncodeSession&) = delete;
  H264EncodeSession& operator=(const H264EncodeSession&) = delete;

  // Converts and scales the picture to the session's size and encodes it;
  // an error code of libavcodec, or -1 for an unreadable picture.
  int Encode(const vxrtc::PlatformPixelBuffer& picture, bool keyFrame, const Output& output);
  // New average and cap for the pictures that follow.
  void SetBitrates(uint32_t targetKbps, uint32_t maxKbps);
  // Pictures still inside go out.
  void CompleteFrames(const Output& output);

  int width() const { return m_settings.width; }
  int height() const { return m_settings.height; }
  // Sequence and picture parameter sets; empty when the session gave none.
  const std::vector<uint8_t>& sps() const { return m_sps; }
  const std::vector<uint8_t>& pps() const { return m_pps; }

 private:
  explicit H264EncodeSession(const H264EncodeSettings& settings);
  bool Open();
  int Drain(const Output& output);

  H264EncodeSettings m_settings;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_nextIndex = 0;
  bool m_pending = false;
  std::vector<uint8_t> m_sps;
  std::vector<uint8_t> m_pps;
  zorvik::PictureConverter m_converter;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_H264_ENCODE_SESSION_H_
