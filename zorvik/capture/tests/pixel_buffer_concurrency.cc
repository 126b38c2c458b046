#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"

namespace {

void CountRelease(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

// Eight threads share one buffer; the one that drops the last reference
// frees it, exactly once, after every other thread's writes.
TEST(PixelBufferConcurrencyTest, RetainReleaseFromEightThreads) {
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> memory(64 * 8);
    uint8_t* planes[] = {memory.data()};
    int strides[] = {64};
    std::atomic<int> released{0};
    vxrtc::PlatformPixelBuffer* buffer =
        vxrtc::PlatformPixelBuffer::Wrap(vxrtc::kPixelFormatBGRA, 16, 8, planes, strides, CountRelease, &released);
    ASSERT_NE(nullptr, buffer);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) buffer->Retain();
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([buffer, t] {
        for (int i = 0; i < 1000; ++i) {
          buffer->Retain();
          buffer->Release();
        }
        buffer->PlaneData(0)[t * 64] = static_cast<uint8_t>(t);
        buffer->Release();
      });
    }
    buffer->Release();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(1, released.load());
  }
}

}  // namespace
