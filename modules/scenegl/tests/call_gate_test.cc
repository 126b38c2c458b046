// The gate between Python's calls on a renderer's resources and the
// renderer: shutting it waits for the calls of other threads, never for the
// shutting thread's own, and refuses calls from then on.
#include "modules/scenegl/call_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(CallGateTest, ShutWaitsForACallOfAnotherThread) {
  auto gate = std::make_shared<CallGate>();
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  std::thread caller([&] {
    CallGate::Hold hold = CallGate::Enter(gate);
    ASSERT_TRUE(hold);
    entered = true;
    // Stays inside until the gate refuses a second call, that is, until it
    // is being shut.
    while (CallGate::Enter(gate)) std::this_thread::yield();
    left = true;
  });
  while (!entered) std::this_thread::yield();
  gate->Shut();
  EXPECT_TRUE(left);
  caller.join();
  EXPECT_FALSE(CallGate::Enter(gate));
}

TEST(CallGateTest, ShutFromInsideACallDoesNotWaitForItself) {
  auto gate = std::make_shared<CallGate>();
  CallGate::Hold outer = CallGate::Enter(gate);
  ASSERT_TRUE(outer);
  gate->Shut();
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
