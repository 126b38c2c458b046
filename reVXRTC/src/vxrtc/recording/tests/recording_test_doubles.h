// Observers and a receiver that remember what the recording code handed
// them, with bounded waits on what they saw.
#ifndef VXRTC_RECORDING_TESTS_RECORDING_TEST_DOUBLES_H_
#define VXRTC_RECORDING_TESTS_RECORDING_TEST_DOUBLES_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "vxrtc/network/engine_services.h"
#include "vxrtc/recording/recording_file_source.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace test {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kWaitBound(30);

// One mutex and condition for everything a test double records.
class Recorded {
 public:
  bool WaitFor(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitBound, condition);
  }
  template <typename F>
  void Update(F f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  template <typename F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class SourceObserver : public RecordingFileSourceObserver {
 public:
  explicit SourceObserver(Recorded* recorded) : recorded_(recorded) {}
  void OnStateChange(RecordingFileSourceState state) override {
    recorded_->Update([&] { calls.push_back(static_cast<int>(state)); });
  }
  void OnEvent(RecordingFileSourcEventId event_id) override {
    recorded_->Update([&] { calls.push_back(100 + static_cast<int>(event_id)); });
  }
  // States as 0..2, events as 100 + id, in order of arrival.
  std::vector<int> calls;

 private:
  Recorded* recorded_;
};

struct Arrival {
  uint16_t sequence_number;
  Clock::time_point when;
};

// Wants RTP packets of one payload type; keeps the sequence numbers.
class FakeRtpReceiver : public RtpRtcpReceiver {
 public:
  FakeRtpReceiver(Recorded* recorded, uint8_t payload_type) : recorded_(recorded), payload_type_(payload_type) {}
  bool WantsPacket(bool, const uint8_t* packet, unsigned int size) override {
    return size >= 12 && (packet[1] & 0x7f) == payload_type_;
  }
  bool OnRtpPacket(const uint8_t* packet, unsigned int, const CustomRtpAttribute&) override {
    const Arrival arrival{static_cast<uint16_t>(packet[2] << 8 | packet[3]), Clock::now()};
    recorded_->Update([&] { arrivals.push_back(arrival); });
    return true;
  }
  bool OnVideoUserMapChanged(const unsigned int*, const StreamMediaType*, unsigned int) override { return true; }
  std::vector<Arrival> arrivals;

 private:
  Recorded* recorded_;
  uint8_t payload_type_;
};

class CountingTransportObserver : public TransportObserver {
 public:
  void OnSendRtpPacket(uint32_t, int32_t) override {}
  void OnRecvRtpPacket(uint32_t, int32_t) override { ++received; }
  void OnLogTcpInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
  void OnUnexpectRtpPacket(uint32_t) override { ++unexpected; }
  void OnSendStunPacket(uint32_t) override {}
  void OnRecvStunPacket(uint32_t) override {}
  void OnSendDtlsPacket(uint32_t, int32_t) override {}
  void OnRecvDtlsPacket(uint32_t, int32_t) override {}
  void OnDisconnect() override {}
  void OnLogWlanInfo(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                     char*) override {}
  std::atomic<int> received{0};
  std::atomic<int> unexpected{0};
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_RECORDING_TEST_DOUBLES_H_
