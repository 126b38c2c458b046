// Helpers of the screen source's tests: the root colour set with xsetroot,
// the source held for one scope, and hubs that count what the
// source pushes (one keeping pushed pictures a while to see that nobody
// grabs into them, one reporting a software encoder in front of a real hub).
#ifndef ZORVIK_CAPTURE_TESTS_DECA_TEST_SUPPORT_H_
#define ZORVIK_CAPTURE_TESTS_DECA_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/deca.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/capture/tests/x_session.h"
#include "zorvik/foundation/ticket.h"

namespace deca_test {

inline void SetRoot(const char* colour) {
  ASSERT_EQ(zorvik_test::RunProgram({"xsetroot", "-solid", colour}).status, 0) << colour;
}

struct DecaRelease {
  void operator()(IDeca* deca) const {
    if (deca) deca->ReleaseDeca();
  }
};
using DecaPtr = std::unique_ptr<IDeca, DecaRelease>;

inline zorvik::CDeca* Impl(const DecaPtr& deca) { return static_cast<zorvik::CDeca*>(deca.get()); }

// A few pixels spread over the picture, enough to see a new grab in it.
inline uint64_t Fingerprint(vxrtc::PlatformPixelBuffer* buffer) {
  uint64_t sum = 0;
  for (int y = 0; y < buffer->height(); y += buffer->height() / 8 + 1) {
    const uint8_t* row = buffer->PlaneData(0) + static_cast<size_t>(y) * buffer->PlaneStride(0);
    for (int x = 0; x < buffer->width(); x += buffer->width() / 8 + 1) {
      uint32_t pixel;
      std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
      sum = sum * 1000003u + pixel;
    }
  }
  return sum;
}

// Counts pushes and key-frame requests, releasing each pushed reference
// once. With hold > 0 it keeps the last pictures that long and checks, on
// letting each go, that its pixels did not change meanwhile.
class CountingHub : public zorvik_test::PushCountingHub {
 public:
  explicit CountingHub(size_t hold = 0, bool software = false) : m_hold(hold), m_software(software) {}
  ~CountingHub() { Drain(); }

  void PushMFSample(int index, void* pixelBuffer, void* ticket) override {
    auto* buffer = static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer);
    if (!buffer || buffer->RetainCount() < 1) badFrames.fetch_add(1);
    if (ticket) {
      withTicket.fetch_add(1);
      static_cast<zorvik::CTicket*>(ticket)->Free();
    }
    (index == 0 ? main : low).fetch_add(1);
    if (!buffer) return;
    uint32_t centre;
    std::memcpy(&centre,
                buffer->PlaneData(0) + static_cast<size_t>(buffer->height() / 2) * buffer->PlaneStride(0) +
                    static_cast<size_t>(buffer->width() / 2) * 4,
                4);
    lastCentre.store(centre);
    std::lock_guard<std::mutex> lock(m_lock);
    m_held.emplace_back(buffer, Fingerprint(buffer));
    while (m_held.size() > m_hold) LetGo();
  }
  void ForceKeyFrame() override { keyFrames.fetch_add(1); }
  bool IsUsingHWVEnc(bool* hardware) override {
    if (hardware) *hardware = !m_software;
    return true;
  }
  void Drain() {
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_held.empty()) LetGo();
  }

  std::atomic<int> main{0};
  std::atomic<int> low{0};
  std::atomic<int> withTicket{0};
  std::atomic<int> keyFrames{0};
  std::atomic<int> badFrames{0};
  std::atomic<int> changedWhileHeld{0};
  std::atomic<int> released{0};
  // The last main picture's centre pixel, bytes B, G, R, A.
  std::atomic<uint32_t> lastCentre{0};

 private:
  void LetGo() {
    auto held = m_held.front();
    m_held.pop_front();
    if (Fingerprint(held.first) != held.second) changedWhileHeld.fetch_add(1);
    held.first->Release();
    released.fetch_add(1);
  }

  const size_t m_hold;
  const bool m_software;
  std::mutex m_lock;
  std::deque<std::pair<vxrtc::PlatformPixelBuffer*, uint64_t>> m_held;
};

}  // namespace deca_test

#endif  // ZORVIK_CAPTURE_TESTS_DECA_TEST_SUPPORT_H_
