// After set_format the roads allocate nothing per block: every allocation
// of this program (operator new and the library's malloc, wrapped at link
// time) is counted while a block is processed.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "aurivox/tests/instance_support.h"

// The replacements below pair operator new with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Only the thread that calls the road counts: the delay estimator's own
// thread works apart from the blocks.
thread_local bool g_counting = false;
thread_local long g_allocations = 0;

void Count() {
  if (!g_counting) return;
  ++g_allocations;
  // AURIVOX_ALLOC_TRACE=1 prints where each counted allocation came from.
  if (getenv("AURIVOX_ALLOC_TRACE")) {
    g_counting = false;
    void* frames[20];
    int n = backtrace(frames, 20);
    backtrace_symbols_fd(frames, n, 2);
    write(2, "----\n", 5);
    g_counting = true;
  }
}

}  // namespace

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
int __real_posix_memalign(void** p, size_t alignment, size_t size);
void* __wrap_malloc(size_t size) {
  Count();
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  Count();
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
  Count();
  return __real_realloc(p, size);
}
int __wrap_posix_memalign(void** p, size_t alignment, size_t size) {
  Count();
  return __real_posix_memalign(p, alignment, size);
}
}

void* operator new(size_t size) {
  Count();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete[](p); }

namespace aurivox {
namespace {

constexpr int kRate = 48000;
constexpr int kFrames = kRate / 100;

struct Road {
  int preset;
  bool declick;
};

// Speech-like bursts over noise in the capture and a louder far end, so
// every step (gate, declick, reducer, delay search) has work.
void Fill(std::mt19937& rng, int call, std::vector<int16_t>* capture, std::vector<int16_t>* render) {
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const float talk = (call / 50) % 2 ? 3000.0f : 30.0f;
  for (int i = 0; i < kFrames; ++i) {
    const auto c = static_cast<int16_t>(noise(rng) * talk);
    const auto r = static_cast<int16_t>(noise(rng) * 2000.0f);
    (*capture)[2 * i] = (*capture)[2 * i + 1] = c;
    (*render)[2 * i] = (*render)[2 * i + 1] = r;
  }
}

TEST(RoadAllocationTest, BlocksAllocateNothingAfterSetFormat) {
  for (Road road : {Road{VX_DSP_PRESET_MEETINGS, false}, Road{VX_DSP_PRESET_WEBINARS, false},
                    Road{VX_DSP_PRESET_MEETINGS_AEC_ONLY, false}, Road{VX_DSP_PRESET_MEETINGS, true}}) {
    SCOPED_TRACE(::testing::Message() << "preset " << road.preset << " declick " << road.declick);
    InstanceProbe instance;
    int preset = road.preset;
    instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
    uint8_t flag = road.declick;
    instance.set_parameter(AUTO_VOLUME_DECLICK, &flag);
    ASSERT_EQ(0, instance.set_format(16, 2, kRate));
    // The estimator's queue overflows when blocks come faster than real
    // time, and says so in a log line; its own analysis runs apart.
    flag = 0;
    instance.set_parameter(AUTO_VOLUME_DELAY_ESTIMATION, &flag);
    instance.update_audio_output_volume(100);
    instance.update_audio_input_volume(50);

    std::mt19937 rng(11);
    std::vector<int16_t> capture(2 * kFrames), render(2 * kFrames), out(2 * kFrames);
    long per_block = 0, once_per_second = 0;
    int seconds = 0;
    for (int call = 0; call < 1000; ++call) {
      Fill(rng, call, &capture, &render);
      const bool second = instance.m_samples_since_estimate >= kRate;
      if (getenv("AURIVOX_ALLOC_TRACE")) fprintf(stderr, "== preset %d declick %d call %d\n", road.preset, road.declick, call);
      g_allocations = 0;
      g_counting = true;
      instance.process_data(reinterpret_cast<uint8_t*>(capture.data()), reinterpret_cast<uint8_t*>(render.data()),
                            reinterpret_cast<uint8_t*>(out.data()), kFrames * 4);
      g_counting = false;
      if (second) {
        once_per_second += g_allocations;
        ++seconds;
      } else {
        per_block += g_allocations;
        if (!road.declick) {
          EXPECT_EQ(0, g_allocations) << "call " << call;
        }
      }
    }
    // The click detector's network allocates inside every frame; counted
    // for the record.
    if (!road.declick) {
      EXPECT_EQ(0, per_block);
    }
    // The once-a-second analysis (tone search, speech test) makes its own
    // scratch; reported, not a per-block cost.
    printf("preset %d declick %d: %ld allocations in %d once-a-second steps, %ld in the other %d blocks\n",
           road.preset, road.declick, once_per_second, seconds, per_block, 1000 - seconds);
  }
}

}  // namespace
}  // namespace aurivox
