/*
 * Feeds video tests with pictures and records what an encoder makes of them. TestPattern runs
 * ffmpeg as a child process and turns its raw output into pixel buffers, EncodePicture wraps one
 * buffer in a frame and passes it to an encoder, and EncodedCollector, once registered as that
 * encoder's callback, copies each delivered image for later checks. H264Settings gives the
 * matching codec settings. The collector has to be registered before the first picture is encoded,
 * and the ffmpeg program must be installed.
 */
#ifndef VXRTC_CLIENT_TESTS_VIDEO_TEST_SUPPORT_H_
#define VXRTC_CLIENT_TESTS_VIDEO_TEST_SUPPORT_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/video/video_frame.h"

namespace vxrtc_client {
namespace testing {

// Everything a shell command prints on standard output (and standard error
// when the command redirects it).
inline std::string RunCommand(const std::string& command) {
  // Comes back empty both when the pipe cannot be opened and when the command prints nothing; the
  // exit status is not reported.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  size_t n;
  while ((n = ::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

// I420 pictures of ffmpeg's moving test pattern, read one at a time.
class TestPattern {
 public:
  TestPattern(int width, int height, int frames) : m_width(width), m_height(height) {
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                                std::to_string(height) + ":rate=30 -frames:v " + std::to_string(frames) +
                                " -f rawvideo -pix_fmt yuv420p -";
    // popen starts a shell, so a missing ffmpeg still gives a valid pipe; the first read then
    // finds no data and Next returns null.
    m_pipe = ::popen(command.c_str(), "r");
  }
  ~TestPattern() {
    if (m_pipe) ::pclose(m_pipe);
  }
  // A copy would close the same pipe a second time.
  TestPattern(const TestPattern&) = delete;
  TestPattern& operator=(const TestPattern&) = delete;

  // A new picture holding one reference, or null at the end.
  vxrtc::PlatformPixelBuffer* Next() {
    if (!m_pipe) return nullptr;
    vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, m_width, m_height);
    for (int p = 0; p < 3; ++p) {
      // Chroma is halved both ways in I420: at 640x360 the Y plane has 360 rows of 640 bytes, U
      // and V 180 rows of 320 each.
      const int bytes = p == 0 ? m_width : m_width / 2;
      for (int r = 0; r < picture->PlaneRows(p); ++r) {
        // ffmpeg writes rows without padding while the buffer's stride may be wider, so each row
        // is read on its own.
        uint8_t* row = picture->PlaneData(p) + static_cast<ptrdiff_t>(r) * picture->PlaneStride(p);
        // A short read means the stream ended. The partly filled picture is released here, so a
        // null result leaves the caller nothing to free.
        if (::fread(row, 1, static_cast<size_t>(bytes), m_pipe) != static_cast<size_t>(bytes)) {
          picture->Release();
          return nullptr;
        }
      }
    }
    return picture;
  }

 private:
  int m_width;
  int m_height;
  FILE* m_pipe = nullptr;
};

// What the encoder delivered, copied out of the call.
struct EncodedCopy {
  std::vector<uint8_t> bytes;
  vxrtc::FrameType type;
  uint32_t width;
  uint32_t height;
  uint32_t timestamp;
  // Runs parallel to lengths: entry i of both describes one unit inside bytes.
  std::vector<size_t> offsets;
  std::vector<size_t> lengths;
};

class EncodedCollector : public vxrtc::VideoEncoder::EncodedImageCallback {
 public:
  Result OnEncodedImage(const vxrtc::EncodedImage* image, const vxrtc::CodecSpecificInfo* info,
                        const vxrtc::RTPFragmentationHeader* fragmentation) override {
    EncodedCopy copy;
    // The image's memory is only borrowed for the duration of the call, so the bytes are copied.
    copy.bytes.assign(image->_buffer, image->_buffer + image->_length);
    copy.type = image->_frameType;
    copy.width = image->_encodedWidth;
    copy.height = image->_encodedHeight;
    copy.timestamp = image->_timeStamp;
    for (uint16_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
      copy.offsets.push_back(fragmentation->fragmentationOffset[i]);
      copy.lengths.push_back(fragmentation->fragmentationLength[i]);
    }
    // Building a string from a null pointer is undefined, hence the fallback.
    codecName = info->codec_name ? info->codec_name : "";
    images.push_back(std::move(copy));
    return Result();
  }
  void OnDroppedFrame() override {}

  std::vector<EncodedCopy> images;
  std::string codecName;
};

// Bitrates are in kbps: 1000 gives target and maximum 1000 and minimum 250. The rate is stored in
// 8 bits, so fps must not exceed 255.
inline vxrtc::VideoCodec H264Settings(int width, int height, int fps, uint32_t kbps) {
  vxrtc::VideoCodec codec;
  codec.codecType = vxrtc::kVideoCodecH264;
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.maxFramerate = static_cast<uint8_t>(fps);
  codec.targetBitrate = kbps;
  codec.maxBitrate = kbps;
  codec.minBitrate = kbps / 4;
  return codec;
}

// Encodes one picture through the engine's interface; a key frame when asked.
inline int32_t EncodePicture(vxrtc::VideoEncoder* encoder, vxrtc::PlatformPixelBuffer* picture, uint32_t timestamp,
                             bool key = false) {
  AVFoundationVideoFrame frame(picture);
  frame.set_timestamp(timestamp);
  // Timestamps tick at 90 kHz, 90 per millisecond: 3000 becomes 33 ms.
  frame.set_render_time_ms(timestamp / 90);
  // The key request sits in the second entry, so an encoder must look through the whole array to
  // notice it.
  const vxrtc::FrameType types[2] = {vxrtc::kVideoFrameDelta, key ? vxrtc::kVideoFrameKey : vxrtc::kVideoFrameDelta};
  return encoder->Encode(&frame, nullptr, types, 2);
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_VIDEO_TEST_SUPPORT_H_
