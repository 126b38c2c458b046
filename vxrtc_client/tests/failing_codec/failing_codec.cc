// A stand-in for VXOpus.so whose encoder refuses every second packet and
// writes three marked bytes for the others: the voice dump must leave the
// refused packets out and keep its write position. Init answers the frame
// size in VXRTC_CLIENT_FAILING_CODEC_FRAME when set.
#include <cstdlib>
#include <cstring>

#include "vxrtc_client/platform/vxopus/vxopus_entry.h"

namespace {

class FailingEncoder final : public vxrtc_client::IOpusEncoder {
 public:
  int Init(int sample_rate, int, bool, bool) override {
    const char* frame = getenv("VXRTC_CLIENT_FAILING_CODEC_FRAME");
    return frame ? atoi(frame) : sample_rate / 100;
  }
  void Release() override { delete this; }
  int SetDTX(bool) override { return 0; }
  int SetVBR(bool) override { return 0; }
  int SetBitrate(int32_t) override { return 0; }
  int Encode(const int16_t*, uint8_t* out, int capacity, uint8_t*) override {
    const int call = m_calls++;
    if (call % 2 == 1 || capacity < 3) return -1;
    const uint8_t packet[3] = {0xAB, static_cast<uint8_t>(call), 0xCD};
    memcpy(out, packet, sizeof packet);
    return 3;
  }

 private:
  ~FailingEncoder() = default;
  int m_calls = 0;
};

}  // namespace

vxrtc_client::IOpusEncoder* CreateOpusEncoder() { return new FailingEncoder(); }

vxrtc_client::IOpusDecoder* CreateOpusDecoder(vx_utility::LogSink*) { return nullptr; }
