#ifndef VXRTC_NETWORK_TESTS_ENGINE_SERVICE_DOUBLES_H_
#define VXRTC_NETWORK_TESTS_ENGINE_SERVICE_DOUBLES_H_

#include <atomic>
#include <cstring>

#include "vx_utility/logging.h"
#include "vxrtc/network/engine_services.h"
#include "vxrtc/network/transport_channel.h"
#include "vxrtc/network/transport_channel_observer.h"

namespace vxrtc {
namespace test {

// The end-to-end hook with protection off: a plain copy into the caller's
// buffer; `fail` makes every call fail as a converter failure would.
class PlainE2EEMessageHandler : public E2EEMessageHandler {
public:
    unsigned int OutboundBufferSize(unsigned int size) override { return size; }
    bool ProcessOutboundMessage(const uint8_t* in, unsigned int size, uint8_t* out, unsigned int* out_size) override {
        return Copy(in, size, out, out_size, "out_msg is too small");
    }
    bool ProcessInboundMessage(const uint8_t* in, unsigned int size, uint8_t* out, unsigned int* out_size) override {
        return Copy(in, size, out, out_size, "input buffer is too small");
    }
    bool fail = false;

private:
    bool Copy(const uint8_t* in, unsigned int size, uint8_t* out, unsigned int* out_size, const char* too_small) {
        if (fail) return false;
        if (*out_size < size) {
            VX_LOG(LS_ERROR) << too_small;
            return false;
        }
        if (size > 0) std::memcpy(out, in, size);
        *out_size = size;
        return true;
    }
};

// Keeps the channel's latest state.
class ChannelStateWatcher : public TransportChannelObserver {
public:
    void OnStateChange(ChannelState state) override { state_.store(state); }
    void OnUploadInfo(double, double, double) override {}
    void OnReceiveSData() override {}
    void OnSendSData() override {}
    ChannelState state() const { return state_.load(); }

private:
    std::atomic<ChannelState> state_{ChannelState_Close};
};

// A transport channel that accepts every call and does nothing; test
// channels override what they watch.
class StubTransportChannel : public TransportChannel {
 public:
  bool Initialize(TransportChannelObserver*, TransportObserver*, RtpRtcpReceiver*, SctpReceiver*,
                  NetworkPacketRecorder*, E2EEMessageHandler*, std::string&, std::string&, std::string&, char*,
                  char*, char*, unsigned int) override {
    return true;
  }
  bool ConnectToPeer(const RelayServerList&, const std::string&, const std::string&) override { return true; }
  bool WaitForPeer(const std::string&, unsigned short, const std::string&, const std::string&) override {
    return true;
  }
  bool Finalize() override { return true; }
  bool SendSCTPData(const uint8_t*, unsigned int, unsigned int, bool&, int) override { return true; }
  bool SendRTPData(const uint8_t*, unsigned int, const CustomRtpAttribute&, int, unsigned int, bool&) override {
    return true;
  }
  ChannelState GetState() override { return ChannelState_Connected; }
  bool SetVideoMode(bool, bool) override { return true; }
  bool SendSctpMsg(const uint8_t*, unsigned int) override { return true; }
  bool SendSctpMsg(const uint8_t*, unsigned int, int) override { return true; }
  bool OnVideoUserMapChanged(const unsigned int*, const StreamMediaType*, unsigned int) override { return true; }
  void ReceiveAssistantLineReconnectAck(int, int) override {}
  bool IsViceConnectAvailable(int) override { return true; }
  void SetMaxAssistantLines(int) override {}
  void GetSocketSendBufferFullness(int, int&) override {}
  void GetSocketUnsentBytes(int, int&) override {}
  void PingPongCheck() override {}
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_TESTS_ENGINE_SERVICE_DOUBLES_H_
