// Transforms are created, run and released on several threads at once, as
// each audio-processing instance does on its own audio thread.
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aurivox/AudioUtility/platform/transform.h"

namespace aurivox {
namespace {

TEST(TransformConcurrencyTest, ThreadsCreateAndRunTheirOwnTransforms) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &wrong] {
      const unsigned n = i % 2 ? 400 : 1024;
      std::vector<float> x(n);
      for (unsigned k = 0; k < n; ++k) x[k] = static_cast<float>(std::cos(2 * M_PI * 5 * k / n));
      for (int round = 0; round < kRounds; ++round) {
        std::string error;
        std::unique_ptr<Transform> t;
        if (n == 1024)
          t = Fft::Create(n, &error);
        else
          t = Dft::Create(n, &error);
        if (!t || t->Forward(x.data()) != 0) {
          ++wrong;
          continue;
        }
        // A cosine of 5 cycles: n / 2 at bin 5, nothing at bin 4.
        if (std::fabs(t->output()[10] - n / 2.0f) > 1e-2f || std::fabs(t->output()[8]) > 1e-2f)
          ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace aurivox
