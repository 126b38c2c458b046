// Ten seconds of a render thread sampling 1000 interpolators at 1 kHz while
// another thread retargets, moves and replaces them. Run under
// ThreadSanitizer; every interpolator made is destroyed by the end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modules/gfxsupport/kevent.h"
#include "vesk/interpolator/anim_values.h"
#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/interpolator_manager.h"
#include "vesk/interpolator/linear_interpolator.h"
#include "vesk/interpolator/quaternion_interpolators.h"
#include "vesk/interpolator/simple_interpolators.h"
#include "vesk/interpolator/target_interpolator.h"

namespace {

std::atomic<long> g_live{0};

class CountedTarget : public TargetInterpolator {
 public:
  CountedTarget(const char* mode, float seconds) : TargetInterpolator(mode, seconds, 0, 1) { ++g_live; }
  ~CountedTarget() override { --g_live; }
};

class CountedLinear : public LinearInterpolator {
 public:
  CountedLinear() : LinearInterpolator(true, 0.5f, false, false) {
    ++g_live;
    AddValues(0, 0);
    AddValues(0.5f, 3);
    AddValues(1, 0);
  }
  ~CountedLinear() override { --g_live; }
};

class CountedNull : public NullInterpolator {
 public:
  CountedNull() { ++g_live; }
  ~CountedNull() override { --g_live; }
};

class CountedRandom : public RandomInterpolator {
 public:
  CountedRandom() { ++g_live; }
  ~CountedRandom() override { --g_live; }
};

class CountedSum : public AddAnimValue {
 public:
  CountedSum(InterpolatorBase* a, InterpolatorBase* b) : AddAnimValue(a, b) { ++g_live; }
  ~CountedSum() override { --g_live; }
};

constexpr int kSlots = 1000;
const char* const kModes[] = {"spring", "linear", "spring2", "decay", "decay2", "parabola"};

IInterpolator* Make(int kind, std::mt19937& rng) {
  switch (kind % 5) {
    case 0:
      return new CountedTarget(kModes[rng() % 6], 0.05f + (rng() % 100) / 200.0f);
    case 1: {
      auto* l = new CountedLinear;
      l->Ready();
      return l;
    }
    case 2:
      return new CountedNull;
    case 3:
      return new CountedRandom;
    default: {
      auto* a = new CountedTarget("linear", 0.2f);
      auto* b = new CountedNull;
      auto* sum = new CountedSum(a, b);
      a->Release();
      b->Release();
      return sum;
    }
  }
}

TEST(InterpolatorStress, RenderThreadSamplesWhileAnotherThreadRetargetsAndReleases) {
  InterpolatorManager drawWait;
  IInterpolatorManager* managers[2] = {GetDefaultInterpolatorManager(), &drawWait};
  KEvent wake(true);
  managers[0]->AddRenderEvent(&wake);

  // The slots hold the renderer's references; changed only under the lock.
  std::vector<IInterpolator*> slots(kSlots);
  std::mt19937 rng(99);
  for (int i = 0; i < kSlots; ++i) slots[i] = Make(i, rng);

  std::atomic<bool> stop{false};
  std::atomic<long> passes{0}, retargets{0}, replaced{0};
  const auto begin = std::chrono::steady_clock::now();
  auto nowMs = [&] {
    return 1000 + static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - begin)
                                                  .count());
  };

  std::thread render([&] {
    auto next = std::chrono::steady_clock::now();
    volatile float sink = 0;  // keeps the reads
    while (!stop) {
      unsigned long t = nowMs() + static_cast<unsigned long>(passes.load());  // strictly increasing
      managers[passes % 2]->Active(t);
      managers[0]->Lock();
      for (IInterpolator* p : slots) {
        p->CalValue(t, true);
        sink += p->GetValue();
        if (!p->IsStable()) sink += 1;
      }
      managers[0]->Unlock();
      wake.Check();
      ++passes;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);  // paces the frames; never waits for the other thread
    }
  });

  std::thread mutator([&] {
    std::mt19937 r(7);
    while (!stop) {
      int i = static_cast<int>(r() % kSlots);
      IInterpolator* p;
      {
        IPAutoLock lock;
        p = slots[i];
        p->AddRef();  // ours while we work on it outside the lock
      }
      switch (r() % 8) {
        case 0:
        case 1:
          if (auto* t = dynamic_cast<TargetInterpolator*>(p)) {
            t->ResetTarget(0.1f + (r() % 50) / 100.0f, static_cast<float>(r() % 100), false, 0);
          } else if (auto* n = dynamic_cast<NullInterpolator*>(p)) {
            NullInterpolator_SetValue(n, static_cast<float>(r() % 10));
          }
          break;
        case 2:
          if (auto* t = dynamic_cast<TargetInterpolator*>(p)) t->ResetTargetNow(0.2f, 5, nowMs() / 1000.0);
          break;
        case 3:
          p->Reset();
          break;
        case 4:
          p->SetManager(managers[r() % 2]);
          break;
        case 5:
          p->Pause();
          p->Start();
          break;
        default: {
          IInterpolator* fresh = Make(static_cast<int>(r()), r);
          IInterpolator* old;
          {
            IPAutoLock lock;
            old = slots[i];
            slots[i] = fresh;
          }
          old->Release();  // the slot's reference
          ++replaced;
          break;
        }
      }
      p->Release();
      ++retargets;
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  render.join();
  mutator.join();

  for (IInterpolator* p : slots) p->SetManager(nullptr);
  for (IInterpolator* p : slots) p->Release();
  // Both managers drop the references of what still waits for activation.
  managers[0]->Active(nowMs() + 1000000);
  managers[1]->Active(nowMs() + 1000000);
  managers[0]->RemoveRenderEvent(&wake);
  std::printf("passes %ld, changes %ld, replaced %ld\n", passes.load(), retargets.load(), replaced.load());
  EXPECT_GT(passes.load(), 100);
  EXPECT_GT(replaced.load(), 100);
  EXPECT_EQ(0, g_live.load());
}

}  // namespace
