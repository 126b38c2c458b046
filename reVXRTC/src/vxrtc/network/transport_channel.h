#ifndef VXRTC_NETWORK_TRANSPORT_CHANNEL_H_
#define VXRTC_NETWORK_TRANSPORT_CHANNEL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vxrtc/network/engine_services.h"
#include "vxrtc/network/transport_channel_observer.h"

namespace vxrtc {

class SctpReceiver;
class TransportObserver;
struct CustomRtpAttribute;

using RelayServerList = std::vector<std::pair<std::string, unsigned int>>;

// The engine's connection to the relay server: a main line and assistant
// lines. Slot order is relied on by the engine's callers.
class TransportChannel {
public:
    virtual ~TransportChannel() {}
    virtual bool Initialize(TransportChannelObserver* channel_observer, TransportObserver* transport_observer,
                            RtpRtcpReceiver* rtp_receiver, SctpReceiver* sctp_receiver,
                            NetworkPacketRecorder* recorder, E2EEMessageHandler* e2ee_message_handler,
                            std::string& local_username_out, std::string& local_password_out,
                            std::string& unused_out, char* proxy_host, char* proxy_user, char* proxy_password,
                            unsigned int proxy_port) = 0;
    virtual bool ConnectToPeer(const RelayServerList& relay_servers, const std::string& remote_username,
                               const std::string& remote_password) = 0;
    virtual bool WaitForPeer(const std::string& address, unsigned short port, const std::string& remote_username,
                             const std::string& remote_password) = 0;
    virtual bool Finalize() = 0;
    virtual bool SendSCTPData(const uint8_t* data, unsigned int size, unsigned int timeout_ms, bool& timed_out,
                              int line) = 0;
    virtual bool SendRTPData(const uint8_t* packet, unsigned int size, const CustomRtpAttribute& attribute,
                             int line, unsigned int timeout_ms, bool& timed_out) = 0;
    virtual ChannelState GetState() = 0;
    virtual bool SetVideoMode(bool video, bool desktop) = 0;
    virtual bool SendSctpMsg(const uint8_t* message, unsigned int size) = 0;
    virtual bool SendSctpMsg(const uint8_t* message, unsigned int size, int line) = 0;
    virtual bool OnVideoUserMapChanged(const unsigned int* ssrcs, const StreamMediaType* media_types,
                                       unsigned int count) = 0;
    virtual void ReceiveAssistantLineReconnectAck(int line, int reason) = 0;
    virtual bool IsViceConnectAvailable(int line) = 0;
    virtual void SetMaxAssistantLines(int lines) = 0;
    virtual void GetSocketSendBufferFullness(int line, int& pending) = 0;
    // Bytes written to the line's socket that the kernel has not sent yet.
    virtual void GetSocketUnsentBytes(int line, int& unsent) = 0;
    virtual void PingPongCheck() = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_TRANSPORT_CHANNEL_H_
