// Upward callbacks replaced and cleared while eight threads report: every
// message keeps its own values, and nothing arrives after a clear returned.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/rtc_handler.h"

namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 3000;
constexpr int kSwaps = 300;

// True only between the return of a clear and the next swap; a callback that starts in that window
// counts itself in g_late.
std::atomic<bool> g_cleared{false};
std::atomic<int> g_late{0};
std::atomic<int> g_mismatched{0};
std::atomic<int> g_delivered[2];

// Packs thread and call into one number: thread 3, call 42 gives 300042, and dividing by 100000
// gives 3 back. This holds only while call stays below 100000.
int Value(int thread, int call) { return thread * 100000 + call; }

// Each value of Which makes a separate function with its own counter, so Swap can tell which of
// the two callbacks ran.
template <int Which>
void CheckRtcMessage(RTCMessageType type, void* payload, unsigned long length) {
  if (g_cleared) ++g_late;
  ++g_delivered[Which];
  if (type == RTCError) {
    const auto* record = static_cast<RTCErrorRecord*>(payload);
    // The senders use code -t - 1, so thread 3 sends -4, and -(-4) - 1 is 3 again, which must
    // match 300042 / 100000.
    if (length != 1 || *static_cast<int*>(record->data) / 100000 != -record->code - 1) ++g_mismatched;
  } else if (type == RTCMediaAttributeChanged) {
    const auto* attributes = static_cast<RTCMediaAttributes*>(payload);
    // The sender puts one value into both the text and the number, so a mix of two threads'
    // reports shows as a difference.
    if (attributes->stream_text[0] != std::to_string(attributes->microphone.value)) ++g_mismatched;
  } else {
    ++g_mismatched;
  }
}

// Alternates between two callbacks and clears every tenth time, while the
// reporting threads run; each clear is checked by the callbacks themselves.
template <typename SetCallback>
void Swap(SetCallback set, std::atomic<bool>& done) {
  for (int i = 0; i < kSwaps; ++i) {
    // True for i = 9, 19 and so on up to 299, so the last step is a clear and no callback is
    // installed when done is set.
    if (i % 10 == 9) {
      set(-1);
      // Raised only once the clear has returned, and lowered before the next callback is set, or
      // that one's calls would count as late.
      g_cleared = true;
      std::this_thread::yield();
      g_cleared = false;
    } else {
      // Each callback gets calls of its own before the next swap.
      const int before = g_delivered[i % 2];
      set(i % 2);
      while (g_delivered[i % 2] == before) std::this_thread::yield();
    }
  }
  done = true;
}

// The counters are shared by both tests, so this runs before any reporting thread starts.
void Reset() {
  g_cleared = false;
  g_late = 0;
  g_mismatched = 0;
  g_delivered[0] = 0;
  g_delivered[1] = 0;
}

TEST(CallbackSwapStressTest, EngineMessagesKeepTheirValues) {
  Reset();
  CRTCHandler handler("/nonexistent");
  PeerConnectionConductorObserverImp observer(&handler);
  std::atomic<bool> done{false};
  handler.SetRTCOfferCallback(CheckRtcMessage<0>);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Reports go on past kCallsPerThread until done, because Swap waits for a delivery after
      // each new callback and would hang if the threads had stopped.
      for (int i = 0; i < kCallsPerThread || !done; ++i) {
        int value = Value(t, i % 100000);
        observer.OnError(static_cast<vxrtc::PEER_CONNECTION_CONDUCTOR_ERROR_CODE>(-t - 1), &value, nullptr);
        const std::string text = std::to_string(value);
        const vxrtc::DeviceStatus row{1, true, static_cast<uint32_t>(value)};
        observer.OnMediaAttributeChanged(text.c_str(), "", "", &row, 1);
      }
    });
  }
  Swap(
      [&](int which) {
        handler.SetRTCOfferCallback(which < 0 ? nullptr : which == 0 ? CheckRtcMessage<0> : CheckRtcMessage<1>);
      },
      done);
  // The threads hold references to locals of this test, and the counters are final only after the
  // join.
  for (std::thread& thread : threads) thread.join();
  handler.SetRTCOfferCallback(nullptr);
  EXPECT_EQ(0, g_late.load());
  EXPECT_EQ(0, g_mismatched.load());
  EXPECT_GT(g_delivered[0].load(), 0);
  EXPECT_GT(g_delivered[1].load(), 0);
}

// Only the addresses matter, one per callback; the values are never read.
int g_contexts[2];

template <int Which>
void CheckNotification(void* context, Dovra_Msg_ID id, Dovra_Error_Code, unsigned int number1, unsigned int number2,
                       void* payload) {
  if (g_cleared) ++g_late;
  ++g_delivered[Which];
  // The context always travels with its own callback.
  if (context != &g_contexts[Which] || id != Dovra_StatusChange ||
      *static_cast<int*>(payload) != Value(static_cast<int>(number1), static_cast<int>(number2))) {
    ++g_mismatched;
  }
}

TEST(CallbackSwapStressTest, SessionNotificationsKeepTheirValues) {
  Reset();
  DovraNetwork session;
  std::atomic<bool> done{false};
  session.SetDovraNetworkCallback(CheckNotification<0>, &g_contexts[0]);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread || !done; ++i) {
        // The same two parts travel as number1 and number2, from which the callback rebuilds the
        // value and compares it with the payload.
        int value = Value(t, i % 100000);
        session._toCallBack(nullptr, Dovra_StatusChange, Dovra_ErrNone, t, i % 100000, &value);
      }
    });
  }
  Swap(
      [&](int which) {
        if (which < 0) {
          session.SetDovraNetworkCallback(nullptr, nullptr);
        } else {
          // Callback and context change in one call; a callback paired with the other's context
          // counts as a mismatch.
          session.SetDovraNetworkCallback(which == 0 ? CheckNotification<0> : CheckNotification<1>, &g_contexts[which]);
        }
      },
      done);
  for (std::thread& thread : threads) thread.join();
  session.SetDovraNetworkCallback(nullptr, nullptr);
  EXPECT_EQ(0, g_late.load());
  EXPECT_EQ(0, g_mismatched.load());
  EXPECT_GT(g_delivered[0].load(), 0);
  EXPECT_GT(g_delivered[1].load(), 0);
}

}  // namespace
