/*
 * Doubles that stand between the pacer and its tests: a channel that records packets and an
 * observer that tallies reports. A send passes the stall, busy and failure switches first, and
 * lands in the record only if none of them stops it. Tests turn the switches while the pacer runs,
 * then poll snapshots of the record through the bounded wait. Atomics or a mutex guard the state
 * both sides touch.
 */
#ifndef VXRTC_NETWORK_RTP_RTCP_TESTS_PACER_PACER_TEST_DOUBLES_H_
#define VXRTC_NETWORK_RTP_RTCP_TESTS_PACER_PACER_TEST_DOUBLES_H_

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/tests/engine_service_doubles.h"
#include "vxrtc/network/transport_channel.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace test {

// Polls `done` every 2 ms until it holds or the (generous) bound is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    usleep(2000);
  }
  // One last check, so a condition that came true during the final sleep still counts.
  return done();
}

// A transport channel that keeps what it is asked to send, per line.
class RecordingChannel : public StubTransportChannel {
 public:
  struct Sent {
    int line;
    uint32_t ssrc;
    uint16_t sequence_number;
    uint32_t timestamp;
    size_t size;
    CustomRtpAttribute attribute;
    std::vector<uint8_t> bytes;
  };

  bool SendRTPData(const uint8_t* packet, unsigned int size, const CustomRtpAttribute& attribute, int line,
                   unsigned int, bool& timed_out) override {
    timed_out = false;
    // Stalled() takes and releases mutex_ itself, so it must run before the lock below: std::mutex
    // is not recursive. Coming first, a stalled line also uses up none of busy_rounds.
    if (Stalled(line)) {
      timed_out = true;
      return true;
    }
    if (busy_rounds.load() > 0) {
      --busy_rounds;
      timed_out = true;
      return true;
    }
    if (fail.load()) return false;
    RTPPacket parsed;
    // The bytes are copied so the record outlives the caller's buffer. A packet that does not
    // parse is still recorded, with its SSRC, sequence number and timestamp left at 0.
    Sent sent{line, 0, 0, 0, size, attribute, std::vector<uint8_t>(packet, packet + size)};
    if (parsed.Parse(packet, size)) {
      sent.ssrc = parsed.Ssrc();
      sent.sequence_number = parsed.SequenceNumber();
      sent.timestamp = parsed.Timestamp();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(sent);
    return true;
  }
  ChannelState GetState() override {
    // Tests take the growth of this count as a sign that the pacer has made more passes.
    ++state_polls;
    return state.load();
  }
  bool IsViceConnectAvailable(int line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return available_lines_.count(line) != 0;
  }
  void GetSocketSendBufferFullness(int, int& pending) override { pending = 0; }
  void GetSocketUnsentBytes(int line, int& unsent_bytes) override {
    if (line == 0) {
      unsent_bytes = unsent.load();
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = assistant_unsent_.find(line);
    unsent_bytes = it == assistant_unsent_.end() ? 0 : it->second;
  }
  // What an assistant line's socket holds unsent.
  void SetAssistantUnsent(int line, int bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    assistant_unsent_[line] = bytes;
  }

  // A stalled line's sends all wait for room, as behind a lost segment.
  void SetStalledLines(const std::set<int>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole set: passing {} releases every line.
    stalled_lines_ = lines;
  }
  bool Stalled(int line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalled_lines_.count(line) != 0;
  }

  void SetAvailableLines(const std::set<int>& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    available_lines_ = lines;
  }
  std::vector<Sent> sent() {
    // The copy is made under the lock, so callers can walk it while further sends append.
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  size_t CountSsrc(uint32_t ssrc) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Sent& s : sent_) n += s.ssrc == ssrc;
    return n;
  }

  std::atomic<ChannelState> state{ChannelState_Connected};
  std::atomic<uint64_t> state_polls{0};
  std::atomic<int> busy_rounds{0};
  std::atomic<bool> fail{false};
  std::atomic<int> unsent{0};  // line 0's socket

 private:
  std::mutex mutex_;
  // Empty at first, so no line counts as available until SetAvailableLines names it.
  std::set<int> available_lines_;
  std::set<int> stalled_lines_;
  std::map<int, int> assistant_unsent_;
  std::vector<Sent> sent_;
};

// Counts what the pacer reports.
class RecordingOutboundObserver : public OutBoundRtpObserver {
 public:
  void OnSendRtpPacket(uint32_t ssrc, uint32_t, uint32_t, uint32_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++sent_packets[ssrc];
    sent_bytes[ssrc] += size;
  }
  void OnDropDummyAudioPacket(uint32_t ssrc, uint32_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_dummy_sizes[ssrc].push_back(size);
  }
  void OnTraceConsumerQSize(uint32_t line, uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    traced_lines.insert(line);
  }
  // Runs f with mutex_ held, the way to read the public maps while callbacks may write them. The
  // plain auto return hands back a copy, made before the lock is released. f must not call With or
  // a callback of this observer, which would lock mutex_ twice.
  template <typename F>
  auto With(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

  std::map<uint32_t, uint64_t> sent_packets;
  std::map<uint32_t, uint64_t> sent_bytes;
  std::map<uint32_t, std::vector<uint32_t>> dropped_dummy_sizes;
  std::set<uint32_t> traced_lines;

 private:
  std::mutex mutex_;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_TESTS_PACER_PACER_TEST_DOUBLES_H_
