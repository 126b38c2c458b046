// The gate between Python's calls on a renderer's resources and the
// renderer: shutting it waits for the calls of other threads, never for the
// shutting thread's own, and refuses new calls from then on.
#include "modules/scenegl/call_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(CallGateTest, ShutWaitsForACallOfAnotherThread) {
  auto gate = std::make_shared<CallGate>();
  std::atomic<bool> entered{false};
  std::atomic<bool> shutting{false};
  std::atomic<bool> left{false};
  std::thread caller([&] {
    CallGate::Hold hold = CallGate::Enter(gate);
    ASSERT_TRUE(hold);
    entered = true;
    // Stays inside until the gate is being shut.
    while (!shutting) std::this_thread::yield();
    left = true;
  });
  // Sees the shutting begin: a thread not inside is refused from then on.
  std::thread probe([&] {
    while (CallGate::Enter(gate)) std::this_thread::yield();
    shutting = true;
  });
  while (!entered) std::this_thread::yield();
  gate->Shut();
  EXPECT_TRUE(left);
  caller.join();
  probe.join();
  EXPECT_FALSE(CallGate::Enter(gate));
}

TEST(CallGateTest, ShutFromInsideACallDoesNotWaitForItself) {
  auto gate = std::make_shared<CallGate>();
  {
    CallGate::Hold outer = CallGate::Enter(gate);
    ASSERT_TRUE(outer);
    gate->Shut();
    // The call inside goes on into the renderer; other threads are refused.
    EXPECT_TRUE(CallGate::Enter(gate));
    bool other = true;
    std::thread([&] { other = static_cast<bool>(CallGate::Enter(gate)); }).join();
    EXPECT_FALSE(other);
  }
  EXPECT_FALSE(CallGate::Enter(gate));
}

TEST(CallGateTest, OpenLetsCallsInAgainAndNoGateIsNoWait) {
  auto gate = std::make_shared<CallGate>();
  gate->Shut();
  EXPECT_FALSE(CallGate::Enter(gate));
  gate->Open();
  EXPECT_TRUE(CallGate::Enter(gate));
  EXPECT_TRUE(CallGate::Enter(nullptr));
}

}  // namespace
