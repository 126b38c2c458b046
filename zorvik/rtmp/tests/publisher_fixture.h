// A publisher whose session is one end of a socketpair, a clock the test
// drives, and the messages it sent read back through the chunk reader.
#ifndef ZORVIK_RTMP_TESTS_PUBLISHER_FIXTURE_H_
#define ZORVIK_RTMP_TESTS_PUBLISHER_FIXTURE_H_

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/rtmp/tarn_rtmp_impl.h"
#include "zorvik/rtmp/tests/chunk_pair.h"

namespace zorvik_rtmp_test {

class TestClock final : public zorvik::IPublisherClock {
 public:
  int64_t Now() override { return now_; }
  uint32_t NowMs() override { return static_cast<uint32_t>(now_ / 10000); }
  void SleepMs(unsigned ms) override { now_ += int64_t{ms} * 10000; }
  void AdvanceMs(int64_t ms) { now_ += ms * 10000; }

 private:
  int64_t now_ = 1000000000;
};

struct Notice {
  uint32_t id, code, value;
  bool operator==(const Notice& o) const { return id == o.id && code == o.code && value == o.value; }
};

class Notices {
 public:
  static void Callback(void* context, zorvik::ETarnRtmp_Notify_ID id, zorvik::ETarnRtmp_ErrorCode code,
                       unsigned value) {
    auto* self = static_cast<Notices*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->list_.push_back({id, code, value});
  }
  std::vector<Notice> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Notice> out;
    out.swap(list_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Notice> list_;
};

struct Message {
  uint8_t type;
  int channel;
  uint32_t ts;
  std::string body;
};

// Every whole message in `bytes` (a chunk stream at the default chunk size).
inline std::vector<Message> ReadMessages(const std::string& bytes) {
  std::vector<Message> out;
  ChunkPair reader;
  if (!bytes.empty() && write(reader.other, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return out;
  shutdown(reader.other, SHUT_WR);
  RTMPPacket p = {};
  while (RTMP_ReadPacket(reader.session.get(), &p)) {
    if (!p.m_body) continue;
    out.push_back({p.m_packetType, p.m_nChannel, p.m_nTimeStamp, std::string(p.m_body, p.m_nBodySize)});
    RTMPPacket_Free(&p);
  }
  RTMPPacket_Free(&p);
  return out;
}

// A 720p publisher (or another height) on a socketpair session.
class PairedPublisher {
 public:
  explicit PairedPublisher(zorvik::IPublisherClock* clock = nullptr, uint32_t height = 720)
      : publisher_(new zorvik::CTarnRtmp(clock)) {
    publisher_->SetCallbackFunc(&notices_, &Notices::Callback);
    publisher_->SetVideoFormat(height * 16 / 9, height, 24, 1500);
    publisher_->SetAudioFormat(48000, 2, 16, 192);
    publisher_->AttachSessionForTest(pair_.session.get());
  }
  ~PairedPublisher() {
    publisher_->DetachSessionForTest();
    publisher_->ReleaseTarnRtmp();
  }
  PairedPublisher(const PairedPublisher&) = delete;
  PairedPublisher& operator=(const PairedPublisher&) = delete;

  zorvik::CTarnRtmp* operator->() { return publisher_; }
  zorvik::CTarnRtmp* get() { return publisher_; }
  RTMP* session() { return pair_.session.get(); }
  std::vector<Message> Sent() { return ReadMessages(pair_.Drain()); }
  Notices& notices() { return notices_; }

 private:
  Notices notices_;
  ChunkPair pair_;
  zorvik::CTarnRtmp* publisher_;
};

inline std::string Hex(const std::string& bytes, size_t from = 0, size_t count = std::string::npos) {
  std::string out;
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = from; i < bytes.size() && i - from < count; ++i) {
    if (!out.empty()) out += ' ';
    out += digits[static_cast<uint8_t>(bytes[i]) >> 4];
    out += digits[static_cast<uint8_t>(bytes[i]) & 15];
  }
  return out;
}

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_PUBLISHER_FIXTURE_H_
