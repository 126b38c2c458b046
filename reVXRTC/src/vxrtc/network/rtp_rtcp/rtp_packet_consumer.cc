#include "vxrtc/network/rtp_rtcp/rtp_packet_consumer.h"

#include <cstring>

#include "vx_utility/logging.h"
#include "vxrtc/network/transport_channel.h"

namespace vxrtc {

namespace {

constexpr unsigned int kReceiveBufferSize = 128;
constexpr unsigned int kSendBackoffMs = 10;

void PutWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
uint32_t GetWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

bool RTP_PACKET_QUEUE::push_back(const uint8_t* data, unsigned int size, CustomRtpAttribute attribute) {
  if (data == nullptr && size != 0) return false;
  const size_t needed = static_cast<size_t>(write_length_) + size + kRecordHeaderSize;
  if (buffer_.size() < needed) {
    size_t grown = buffer_.size();
    if (write_length_ == 0) {
      grown += size + kRecordHeaderSize;
    } else {
      grown = grown <= kGrowthStep ? grown * 2 : grown + kGrowthStep;
    }
    if (grown < needed) return false;
    buffer_.resize(grown);
  }
  uint8_t* record = buffer_.data() + write_length_;
  PutWord(record, size);
  PutWord(record + 4, attribute.attribute_bits);
  PutWord(record + 8, attribute.user_id);
  if (size > 0) std::memcpy(record + kRecordHeaderSize, data, size);
  write_length_ += static_cast<int32_t>(kRecordHeaderSize + size);
  ++count_;
  return true;
}

bool RTP_PACKET_QUEUE::pop_front(uint8_t* out, unsigned int capacity, unsigned int& size,
                                 CustomRtpAttribute& attribute) {
  if (count_ == 0) {
    size = 0;
    return false;
  }
  const uint8_t* record = buffer_.data() + read_offset_;
  size = GetWord(record);
  if (capacity < size || (out == nullptr && size != 0)) return false;
  attribute.attribute_bits = GetWord(record + 4);
  attribute.user_id = GetWord(record + 8);
  if (size > 0) std::memcpy(out, record + kRecordHeaderSize, size);
  read_offset_ += static_cast<int32_t>(kRecordHeaderSize + size);
  --count_;
  if (read_offset_ >= write_length_) {
    read_offset_ = write_length_ = 0;
    if (buffer_.size() > kTrimAbove) std::vector<uint8_t>(kGrowthStep).swap(buffer_);
  }
  return true;
}

void RTP_PACKET_QUEUE::clear() {
  read_offset_ = write_length_ = count_ = 0;
}

bool RtpPacketConsumer::Initialize(TransportChannel* channel, int line) {
  thread_.Stop();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.clear();
    pushed_count_ = sent_count_ = 0;
  }
  channel_ = channel;
  line_ = line;
  stop_.store(false);
  {
    std::lock_guard<std::mutex> lock(signal_mutex_);
    signalled_ = false;
  }
  thread_.SetName("RtpPacketConsumer");
  thread_.Start(this);
  {
    std::lock_guard<std::mutex> lock(signal_mutex_);
    inited_.store(true);
  }
  return true;
}

bool RtpPacketConsumer::Finalize() {
  {
    // Under the signal mutex, so the thread never starts waiting after it.
    std::lock_guard<std::mutex> lock(signal_mutex_);
    inited_.store(false);
    signalled_ = true;
  }
  signal_.notify_all();
  thread_.Stop();
  channel_ = nullptr;
  line_ = 0;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.clear();
  pushed_count_ = sent_count_ = 0;
  return true;
}

bool RtpPacketConsumer::PushRtpPacket(const uint8_t* data, unsigned int size, CustomRtpAttribute attribute) {
  if (!inited_.load()) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!queue_.push_back(data, size, attribute)) return false;
    ++pushed_count_;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(signal_mutex_);
    wake = !signalled_;
    signalled_ = true;
  }
  // Outside the lock, so the woken thread does not at once block on it.
  if (wake) signal_.notify_one();
  return true;
}

unsigned int RtpPacketConsumer::QueueSize() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.count();
}

void RtpPacketConsumer::QueueSizeStatistics(unsigned int& size, uint64_t& pushed, uint64_t& sent) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  size = queue_.count();
  pushed = pushed_count_;
  sent = sent_count_;
}

void RtpPacketConsumer::Run(vx_utility::Thread* /*thread*/) {
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  while (!stop_.load()) {
    unsigned int size = 0;
    CustomRtpAttribute attribute;
    bool popped = false;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      popped = queue_.pop_front(buffer.data(), static_cast<unsigned int>(buffer.size()), size, attribute);
      if (!popped && size > buffer.size()) {
        buffer.resize(size);
        popped = queue_.pop_front(buffer.data(), static_cast<unsigned int>(buffer.size()), size, attribute);
      }
    }
    if (popped) {
      SendOne(buffer.data(), size, attribute);
    } else {
      WaitForWork();
    }
  }
}

void RtpPacketConsumer::SendOne(const uint8_t* data, unsigned int size, const CustomRtpAttribute& attribute) {
  bool retry = false;
  bool ok = false;
  do {
    ok = channel_ != nullptr && channel_->SendRTPData(data, size, attribute, line_, kSendBackoffMs, retry);
  } while (ok && retry && !stop_.load());
  if (!ok) VX_LOGF(LS_ERROR, "failed in channel_->SendRTPData for %d port", line_);
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    ++sent_count_;
  }
  // Ordered after the pop above: an owner that asks for the wake before it
  // looks at the queue either sees the room or gets the wake.
  if (sent_event_ != nullptr && (sent_wanted_ == nullptr || sent_wanted_->load() != 0)) sent_event_->Set();
}

void RtpPacketConsumer::WaitForWork() {
  std::unique_lock<std::mutex> lock(signal_mutex_);
  if (!inited_.load()) {
    lock.unlock();
    vx_utility::Thread::Sleep(1);
    return;
  }
  if (!signalled_) signal_.wait(lock);
  signalled_ = false;
}

}  // namespace vxrtc
