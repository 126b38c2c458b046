// In-process support for the receive side: a message builder, a fake
// connection that keeps what the client answers, and a report recorder.
#ifndef DOVRA_PROTOCOLS_TESTS_RECEIVE_TEST_SUPPORT_H_
#define DOVRA_PROTOCOLS_TESTS_RECEIVE_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "dovra/protocols/web_socket_handler.h"
#include "testing/dovra/null_link.h"
#include "vx_utility/byte_buffer.h"

namespace receive_test {

// One message in the signalling encoding, built field by field.
class Msg {
 public:
  explicit Msg(int32_t type) { I(type); }
  Msg& I(int32_t v) {
    return Put([v](vx_utility::ByteBufferWriter& w) { w.WriteUInt32(static_cast<uint32_t>(v)); });
  }
  Msg& B(uint8_t v) {
    return Put([v](vx_utility::ByteBufferWriter& w) { w.WriteUInt8(v); });
  }
  Msg& L(uint64_t v) {
    return Put([v](vx_utility::ByteBufferWriter& w) { w.WriteUInt64(v); });
  }
  Msg& T(const std::string& s) { return I(static_cast<int32_t>(s.size())).Raw(s); }
  Msg& Raw(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  template <typename F>
  Msg& Put(F write) {
    vx_utility::ByteBufferWriter w(vx_utility::ByteBuffer::NETWORK_ORDER);
    write(w);
    bytes_.insert(bytes_.end(), w.Data(), w.Data() + w.Length());
    return *this;
  }
  std::vector<unsigned char> bytes_;
};

struct Rec {
  int type;
  std::vector<int> numbers;  // payloads of length 4 read as int32
  bool operator==(const Rec& o) const { return type == o.type && numbers == o.numbers; }
};

inline std::ostream& operator<<(std::ostream& os, const Rec& r) {
  os << "(" << r.type;
  for (int n : r.numbers) os << ", " << n;
  return os << ")";
}

// Records reports; types whose 4-long payloads are not numbers list
// no numbers. `inspect` sees every report while its payloads are valid.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  static void Callback(int type, void* p1, unsigned len1, void* p2, unsigned len2, void* p3, unsigned len3) {
    Recorder& self = Get();
    Rec rec{type, {}};
    const std::pair<void*, unsigned> payloads[] = {{p1, len1}, {p2, len2}, {p3, len3}};
    for (const auto& p : payloads) {
      if (type != 292 && p.first && p.second == 4) {
        int value;
        memcpy(&value, p.first, 4);
        rec.numbers.push_back(value);
      }
    }
    std::function<void(int, void*, unsigned, void*, unsigned, void*, unsigned)> inspect;
    {
      std::lock_guard<std::mutex> lock(self.mutex_);
      self.list_.push_back(rec);
      inspect = self.inspect_;
    }
    if (inspect) inspect(type, p1, len1, p2, len2, p3, len3);
  }
  std::vector<Rec> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Rec> all;
    all.swap(list_);
    return all;
  }
  void Inspect(std::function<void(int, void*, unsigned, void*, unsigned, void*, unsigned)> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    inspect_ = std::move(f);
  }

 private:
  std::mutex mutex_;
  std::vector<Rec> list_;
  std::function<void(int, void*, unsigned, void*, unsigned, void*, unsigned)> inspect_;
};

// A handler connected to a fake link, reporting to the recorder.
struct Client {
  Client() {
    handler.SetWSMessageCallback(&Recorder::Callback);
    handler.OnServerConnected(true, nullptr, &link);
    Recorder::Get().Take();
  }
  // Hands over a copy of exactly the message's size, so a read past its
  // end is seen by the sanitizers.
  void Deliver(const std::vector<unsigned char>& m, size_t size) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    memcpy(copy.get(), m.data(), size);
    handler._ClientMsgDispatch(copy.get(), static_cast<unsigned>(size));
  }
  void Deliver(const Msg& m) { Deliver(m.bytes(), m.bytes().size()); }

  vx_testing::NullLink link{vx_testing::NullLink::Keep::kSends};
  CWebSocketHandler handler{0};
};

}  // namespace receive_test

#endif  // DOVRA_PROTOCOLS_TESTS_RECEIVE_TEST_SUPPORT_H_
