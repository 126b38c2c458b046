#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_PACKET_CONSUMER_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_PACKET_CONSUMER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vx_utility/event.h"
#include "vx_utility/thread.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"

namespace vxrtc {

class TransportChannel;

// Records packed one after another in one growable buffer: length (4 bytes),
// attribute (8 bytes), then the packet, all in host order. The buffer is
// reused from offset 0 whenever it drains. Not locked: the owner locks.
class RTP_PACKET_QUEUE {
 public:
  static constexpr uint32_t kRecordHeaderSize = 12;
  static constexpr uint32_t kInitialCapacity = 512;
  static constexpr uint32_t kGrowthStep = 0x40000;
  static constexpr uint32_t kTrimAbove = 0x100000;

  RTP_PACKET_QUEUE() : buffer_(kInitialCapacity) {}

  // False when the record does not fit after one growth step.
  bool push_back(const uint8_t* data, unsigned int size, CustomRtpAttribute attribute);
  // False when empty (size 0) or when `capacity` is below the record's
  // length, which is then in `size` and the record stays.
  bool pop_front(uint8_t* out, unsigned int capacity, unsigned int& size, CustomRtpAttribute& attribute);
  void clear();

  unsigned int count() const { return static_cast<unsigned int>(count_); }
  size_t capacity() const { return buffer_.size(); }

 private:
  std::vector<uint8_t> buffer_;
  int32_t read_offset_ = 0;
  int32_t write_length_ = 0;
  int32_t count_ = 0;
};

// Sends the packets the pacer hands it on one relay line from a thread of
// its own.
class RtpPacketConsumer : public vx_utility::Runnable {
 public:
  RtpPacketConsumer() = default;
  ~RtpPacketConsumer() override { Finalize(); }

  RtpPacketConsumer(const RtpPacketConsumer&) = delete;
  RtpPacketConsumer& operator=(const RtpPacketConsumer&) = delete;

  // Set after a packet this consumer sent, while *wanted is not 0 (always
  // when wanted is null), so an owner that does not wait for room is not
  // woken by every send; given before Initialize.
  void SetSentEvent(vx_utility::Event* event, const std::atomic<unsigned int>* wanted = nullptr) {
    sent_event_ = event;
    sent_wanted_ = wanted;
  }
  bool Initialize(TransportChannel* channel, int line);
  bool Finalize();
  // True when the record was queued.
  bool PushRtpPacket(const uint8_t* data, unsigned int size, CustomRtpAttribute attribute);
  unsigned int QueueSize();
  void QueueSizeStatistics(unsigned int& size, uint64_t& pushed, uint64_t& sent);

  void Run(vx_utility::Thread* thread) override;
  void Stop() override { stop_.store(true); }

 private:
  void SendOne(const uint8_t* data, unsigned int size, const CustomRtpAttribute& attribute);
  void WaitForWork();

  std::atomic<bool> inited_{false};
  TransportChannel* channel_ = nullptr;
  std::atomic<bool> stop_{false};
  vx_utility::Thread thread_;
  std::mutex queue_mutex_;
  RTP_PACKET_QUEUE queue_;
  bool signalled_ = false;
  std::mutex signal_mutex_;
  std::condition_variable signal_;
  int32_t line_ = 0;
  vx_utility::Event* sent_event_ = nullptr;
  const std::atomic<unsigned int>* sent_wanted_ = nullptr;
  uint64_t pushed_count_ = 0;
  uint64_t sent_count_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_PACKET_CONSUMER_H_
