// The packet socket's reassembly over random bytes cut at random places, with
// the phone-line client's dispatcher behind it: whatever the cuts, the
// payloads delivered are those of the whole stream read at once, a header
// over the limit ends the session once, and every invite answer of 8 bytes
// or more is reported once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dovra/protocols/packet_sock.h"
#include "dovra/protocols/phone_line_handler.h"
#include "testing/dovra/null_link.h"

namespace {

namespace net = dovra::net;

int g_answers = 0;

void CountAnswers(VXQMessages type, void* payload, unsigned long length) {
  if (type == Q_C_InviteAck && payload && length == 4) ++g_answers;
}

// Records every payload and hands it to the phone-line client.
class Tap : public net::ISocketDumpoConnectionCallback {
 public:
  explicit Tap(PhoneLineHandler* phone) : phone_(phone) {}
  void OnServerConnected(bool, void**, net::INetSend*) override {}
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, net::INetSend* link) override {
    payloads.emplace_back(reinterpret_cast<const char*>(data), size);
    phone_->OnNetDataArrive(data, size, tracker, link);
  }
  void OnNetClosed(void*) override { ++closes; }
  std::vector<std::string> payloads;
  int closes = 0;

 private:
  PhoneLineHandler* phone_;
};

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte seeds the cut points; the rest is the stream.
  unsigned seed = data[0];
  const uint8_t* stream = data + 1;
  const size_t total = size - 1;

  // The stream read at once: packets while one is whole behind at least 5
  // bytes, up to a header that announces too much.
  std::vector<std::string> expected;
  int expected_answers = 0;
  bool broken = false;
  for (size_t at = 0; total - at >= 4;) {
    const uint32_t length = LE32(stream + at);
    if (length > kMaxPacketPayload) {
      broken = true;
      break;
    }
    if (total - at < 5 || total - at - 4 < length) break;
    expected.emplace_back(reinterpret_cast<const char*>(stream + at + 4), length);
    const uint8_t* p = stream + at + 4;
    if (length >= 8 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 18) ++expected_answers;
    at += 4 + length;
  }

  PhoneLineHandler phone;
  g_answers = 0;
  phone.SetMessageCallback(&CountAnswers);
  Tap tap(&phone);
  vx_testing::NullLink link;
  net::IBaseNet* owner = CreatePacketSock(&tap);
  {
    CPSSession session(static_cast<CPacketSock*>(owner), &link, nullptr, &tap);
    size_t left = total;
    const uint8_t* next = stream;
    while (left > 0) {
      seed = seed * 1103515245u + 12345u;
      const size_t cut = 1 + (seed >> 16) % left;
      // Each chunk is copied alone, so a read past it is caught.
      const std::vector<unsigned char> chunk(next, next + cut);
      session.AddToInnerBuffer(chunk.data(), static_cast<unsigned>(chunk.size()));
      if (session.buffered() > session.capacity()) abort();
      next += cut;
      left -= cut;
    }
  }
  owner->ReleaseNet();
  if (tap.payloads != expected) abort();
  if (tap.closes != (broken ? 1 : 0) || link.closes() != tap.closes) abort();
  if (g_answers != expected_answers) abort();
  return 0;
}
