// I420 frames whose rows carry padding, as the device layer hands them on.
#ifndef TESTING_VXMSHELL_PADDED_FRAME_H_
#define TESTING_VXMSHELL_PADDED_FRAME_H_

#include <atomic>
#include <cstring>
#include <vector>

#include "vxrtc/api/video_frame.h"

namespace vxm_double {

// An I420 picture whose rows are |pad| bytes longer than the picture.
class PaddedBuffer : public vxrtc::VideoFrameBuffer {
 public:
  PaddedBuffer(int width, int height, int pad)
      : m_width(width), m_height(height), m_strideY(width + pad), m_strideC((width + 1) / 2 + pad),
        m_pixels(m_strideY * height + 2 * m_strideC * ((height + 1) / 2), 0xEE) {}
  // Fills the planes from a packed yuv420p picture.
  void Fill(const unsigned char* packed) {
    const int cw = (m_width + 1) / 2, ch = (m_height + 1) / 2;
    for (int row = 0; row < m_height; ++row) memcpy(Y() + row * m_strideY, packed + row * m_width, m_width);
    const unsigned char* u = packed + m_width * m_height;
    const unsigned char* v = u + cw * ch;
    for (int row = 0; row < ch; ++row) {
      memcpy(U() + row * m_strideC, u + row * cw, cw);
      memcpy(V() + row * m_strideC, v + row * cw, cw);
    }
  }
  int AddRef() const override { return ++m_refs; }
  int Release() const override {
    int left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  int width() const override { return m_width; }
  int height() const override { return m_height; }
  const uint8_t* DataY() const override { return m_pixels.data(); }
  const uint8_t* DataU() const override { return DataY() + m_strideY * m_height; }
  const uint8_t* DataV() const override { return DataU() + m_strideC * ((m_height + 1) / 2); }
  int StrideY() const override { return m_strideY; }
  int StrideU() const override { return m_strideC; }
  int StrideV() const override { return m_strideC; }
  vxrtc::PlatformPixelBuffer* native_handle() const override { return nullptr; }
  vxrtc::VideoFrameBuffer* GetBufferFromNative(vxrtc::RawVideoType) const override { return nullptr; }

 private:
  ~PaddedBuffer() override = default;
  unsigned char* Y() { return m_pixels.data(); }
  unsigned char* U() { return Y() + m_strideY * m_height; }
  unsigned char* V() { return U() + m_strideC * ((m_height + 1) / 2); }

  int m_width, m_height, m_strideY, m_strideC;
  std::vector<unsigned char> m_pixels;
  mutable std::atomic<int> m_refs{1};
};

class PaddedFrame : public vxrtc::VideoFrame {
 public:
  PaddedFrame(PaddedBuffer* buffer, int rotation, uint32_t user_id) : m_buffer(buffer), m_rotation(rotation), m_userId(user_id) {}
  ~PaddedFrame() override { m_buffer->Release(); }
  int width() const override { return m_buffer->width(); }
  int height() const override { return m_buffer->height(); }
  int64_t timestamp_us() const override { return 0; }
  uint32_t timestamp() const override { return 0; }
  uint32_t transport_frame_id() const override { return 0; }
  int64_t ntp_time_ms() const override { return 0; }
  vxrtc::VideoRotation rotation() const override { return static_cast<vxrtc::VideoRotation>(m_rotation); }
  int64_t render_time_ms() const override { return 0; }
  const uint8_t* DataY() const override { return m_buffer->DataY(); }
  const uint8_t* DataU() const override { return m_buffer->DataU(); }
  const uint8_t* DataV() const override { return m_buffer->DataV(); }
  int StrideY() const override { return m_buffer->StrideY(); }
  int StrideU() const override { return m_buffer->StrideU(); }
  int StrideV() const override { return m_buffer->StrideV(); }
  vxrtc::PlatformPixelBuffer* native_handle() const override { return nullptr; }
  vxrtc::FrameDeviceType frameDeviceType() const override { return static_cast<vxrtc::FrameDeviceType>(2); }
  uint32_t userId() const override { return m_userId; }
  vxrtc::VideoFrameBuffer* GetVideoFrameBuffer() const override {
    m_buffer->AddRef();
    return m_buffer;
  }

 private:
  PaddedBuffer* m_buffer;
  int m_rotation;
  uint32_t m_userId;
};

}  // namespace vxm_double

#endif  // TESTING_VXMSHELL_PADDED_FRAME_H_
