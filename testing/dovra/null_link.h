// A link of the meeting library's sockets that goes nowhere: every send is
// taken whole and counted, closes are counted, and the sends are kept when
// the link is made to keep them.
#ifndef TESTING_DOVRA_NULL_LINK_H_
#define TESTING_DOVRA_NULL_LINK_H_

#include <atomic>
#include <mutex>
#include <vector>

#include "zorvik/net/base_net.h"

namespace vx_testing {

class NullLink : public dovra::net::INetSend {
 public:
  enum class Keep { kNothing, kSends };

  explicit NullLink(Keep keep = Keep::kNothing) : keep_(keep == Keep::kSends) {}

  bool GetPeerInfo(unsigned*, unsigned*) override { return false; }
  bool GetLocalInfo(unsigned*, unsigned*) override { return false; }
  int ExposeSocket() override { return -1; }
  int GetSocket() override { return -1; }
  int SendData(unsigned char* data, unsigned size) override {
    bytes_.fetch_add(size, std::memory_order_relaxed);
    if (keep_) {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.emplace_back(data, data + size);
    }
    return static_cast<int>(size);
  }
  int GetPendingSize() override { return 0; }
  bool GiveSender(dovra::net::INetSend*) override { return false; }
  bool TakeSender(void*) override { return false; }
  bool SetSenderOption(dovra::net::SenderOptions, unsigned, unsigned char*, void*) override { return false; }
  void CloseLink() override { closes_.fetch_add(1, std::memory_order_relaxed); }
  void CloseCtx() override {}

  // The sends kept since the last call, oldest first.
  std::vector<std::vector<unsigned char>> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<unsigned char>> all;
    all.swap(sent_);
    return all;
  }
  unsigned long long bytes() const { return bytes_.load(std::memory_order_relaxed); }
  int closes() const { return closes_.load(std::memory_order_relaxed); }

 private:
  const bool keep_;
  std::atomic<unsigned long long> bytes_{0};
  std::atomic<int> closes_{0};
  std::mutex mutex_;
  std::vector<std::vector<unsigned char>> sent_;
};

}  // namespace vx_testing

#endif  // TESTING_DOVRA_NULL_LINK_H_
