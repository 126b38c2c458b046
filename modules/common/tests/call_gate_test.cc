#include "modules/common/call_gate.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "gtest/gtest.h"

namespace {

bool EntersFromAnotherThread(CallGate& gate) {
  bool entered = false;
  std::thread probe([&] {
    entered = gate.TryEnter();
    if (entered) gate.Leave();
  });
  probe.join();
  return entered;
}

// Spins until another thread finds the gate shut: the closer has started.
void UntilShut(CallGate& gate) {
  while (EntersFromAnotherThread(gate)) std::this_thread::yield();
}

TEST(CallGateTest, ShutReturnsOnlyOnceTheCallsInsideHaveLeft) {
  CallGate gate;
  ASSERT_TRUE(gate.TryEnter());
  std::atomic<bool> left{false};
  bool left_when_shut = false;
  std::thread closer([&] {
    gate.Shut();
    left_when_shut = left;
    gate.Open();
  });
  UntilShut(gate);
  // Inside already: enters again while the gate is shut, or it would wait
  // for itself.
  ASSERT_TRUE(gate.TryEnter());
  gate.Leave();
  left = true;
  gate.Leave();
  closer.join();
  EXPECT_TRUE(left_when_shut);
  EXPECT_TRUE(gate.TryEnter());
  gate.Leave();
}

TEST(CallGateTest, ACallThatComesWhileShutWaitsUntilOpen) {
  CallGate gate;
  gate.Shut();
  std::atomic<bool> opened{false};
  bool opened_when_entered = false;
  std::thread caller([&] {
    gate.EnterWhenOpen();
    opened_when_entered = opened;
    gate.Leave();
  });
  opened = true;
  gate.Open();
  caller.join();
  EXPECT_TRUE(opened_when_entered);
}

TEST(CallGateTest, ASecondCloserInsideACallWaitsWithoutHoldingTheFirstBack) {
  // A teardown called from inside a call while another teardown waits for
  // that call: the first finishes, then the second.
  CallGate gate;
  ASSERT_TRUE(gate.TryEnter());
  std::atomic<int> order{0};
  int first_done = 0;
  std::thread first([&] {
    gate.Shut();
    first_done = ++order;
    gate.Open();
  });
  UntilShut(gate);
  gate.Shut();
  const int second_done = ++order;
  gate.Open();
  gate.Leave();
  first.join();
  EXPECT_EQ(first_done, 1);
  EXPECT_EQ(second_done, 2);
}

TEST(CallGateTest, TheCloserMayShutAgainAndEnter) {
  CallGate gate;
  gate.Shut();
  gate.Shut();
  EXPECT_TRUE(gate.TryEnter());
  gate.Leave();
  gate.Open();
  EXPECT_FALSE(EntersFromAnotherThread(gate));
  gate.Open();
  EXPECT_TRUE(EntersFromAnotherThread(gate));
}

// A latched gate stays shut for every thread until one reopens it, as a
// renderer's resources find it once the renderer is closed.
TEST(CallGateTest, LatchWaitsForACallOfAnotherThread) {
  auto gate = std::make_shared<CallGate>();
  std::atomic<bool> entered{false};
  std::atomic<bool> shutting{false};
  std::atomic<bool> left{false};
  std::thread caller([&] {
    CallGate::Hold hold = CallGate::Enter(gate);
    ASSERT_TRUE(hold);
    entered = true;
    // Stays inside until the gate is being latched.
    while (!shutting) std::this_thread::yield();
    left = true;
  });
  // Sees the latch begin: a thread not inside is refused from then on.
  std::thread probe([&] {
    while (CallGate::Enter(gate)) std::this_thread::yield();
    shutting = true;
  });
  while (!entered) std::this_thread::yield();
  gate->Latch();
  EXPECT_TRUE(left);
  caller.join();
  probe.join();
  EXPECT_FALSE(CallGate::Enter(gate));
}

TEST(CallGateTest, LatchFromInsideACallDoesNotWaitForItself) {
  auto gate = std::make_shared<CallGate>();
  {
    CallGate::Hold outer = CallGate::Enter(gate);
    ASSERT_TRUE(outer);
    gate->Latch();
    // The call inside goes on; other threads, and new calls, are refused.
    EXPECT_TRUE(CallGate::Enter(gate));
    bool other = true;
    std::thread([&] { other = static_cast<bool>(CallGate::Enter(gate)); }).join();
    EXPECT_FALSE(other);
  }
  EXPECT_FALSE(CallGate::Enter(gate));
}

TEST(CallGateTest, ReopenLetsCallsInAgainAndNoGateIsNoWait) {
  auto gate = std::make_shared<CallGate>();
  gate->Latch();
  EXPECT_FALSE(CallGate::Enter(gate));
  gate->Reopen();
  EXPECT_TRUE(CallGate::Enter(gate));
  EXPECT_TRUE(CallGate::Enter(nullptr));
}

// The owner's destructor ends the gate before its parts go: the closer
// finishes and the call inside leaves first, and a thread waiting to enter
// is out of the gate when End returns, so the gate can go at once (the
// sanitizers see a touch after).
TEST(CallGateTest, EndWaitsForTheCloserAndTheCallsAndTurnsTheWaitingAway) {
  auto gate = std::make_unique<CallGate>();
  CallGate* raw = gate.get();
  ASSERT_TRUE(raw->TryEnter());
  std::atomic<bool> opened{false};
  std::thread closer([&] {
    ASSERT_TRUE(raw->Shut());
    // Holds the gate shut while the waiter and the end come.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    opened = true;
    raw->Open();
  });
  UntilShut(*raw);
  std::thread waiter([&] {
    if (raw->EnterWhenOpen()) raw->Leave();
  });
  bool opened_when_ended = false;
  std::thread ender([&] {
    raw->End();
    opened_when_ended = opened;
    // The ending thread still enters and shuts it.
    EXPECT_TRUE(raw->TryEnter());
    raw->Leave();
    EXPECT_TRUE(raw->Shut());
    raw->Open();
    gate.reset();
  });
  // The call inside leaves: the closer's shut returns, then the end.
  raw->Leave();
  closer.join();
  waiter.join();
  ender.join();
  EXPECT_TRUE(opened_when_ended);
}

TEST(CallGateTest, AnEndedGateRefusesEveryOtherThreadForGood) {
  CallGate gate;
  gate.End();
  gate.Reopen();
  gate.Open();
  EXPECT_FALSE(EntersFromAnotherThread(gate));
  bool entered = true;
  bool shut = true;
  std::thread([&] {
    entered = gate.EnterWhenOpen();
    shut = gate.Shut();
  }).join();
  EXPECT_FALSE(entered);
  EXPECT_FALSE(shut);
}

}  // namespace
