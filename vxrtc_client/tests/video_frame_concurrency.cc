#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vxrtc_client/video/video_frame.h"

namespace vxrtc_client {
namespace {

// Encoder output and decoder callbacks take and drop references on their
// own threads while the producer still holds the frame.
TEST(VideoFrameBufferConcurrency, ReferencesFromEightThreads) {
  vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 64, 32);
  {
    AVFoundationVideoFrame frame(picture);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&frame] {
        for (int i = 0; i < 2000; ++i) {
          vxrtc::VideoFrameBuffer* buffer = frame.GetVideoFrameBuffer();
          vxrtc::VideoFrameBuffer* other = buffer->GetBufferFromNative(vxrtc::kVideoI420);
          buffer->AddRef();
          buffer->Release();
          other->Release();
          buffer->Release();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    vxrtc::VideoFrameBuffer* last = frame.GetVideoFrameBuffer();
    EXPECT_EQ(1, last->Release());
    EXPECT_EQ(2, picture->RetainCount());
  }
  EXPECT_EQ(1, picture->RetainCount());
  picture->Release();
}

}  // namespace
}  // namespace vxrtc_client
