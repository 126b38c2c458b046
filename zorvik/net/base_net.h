// The socket library's interfaces: a transport (IBaseNet) made by a factory,
// a connection (INetSend) handed to the user, and the user's callbacks. The
// slot order is fixed: other libraries call these by slot. The meeting build
// has the shorter forms of IBaseNet and INetSend.
#ifndef ZORVIK_NET_BASE_NET_H_
#define ZORVIK_NET_BASE_NET_H_

#include <cstdint>
#include <string>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

enum EBaseNetEncryption { BASENET_ENC_NONE = 0, BASENET_ENC_TLS = 1 };

enum BaseOptions {
  BASEOPT_SET_CALLBACK = 1,
  BASEOPT_LONG_COOLING = 2,
  BASEOPT_SET_SOCKET = 3,
  BASEOPT_CONNECT_TIMEOUT = 4,
  BASEOPT_NO_DELAY = 5,
  BASEOPT_TLS_SERVER_NAME = 6,
  BASEOPT_UDP_SOURCE_PORT = 7,
  BASEOPT_KEEP_SOCKETS = 8,
  BASEOPT_HTTP_PROXY = 9,
  BASEOPT_PROXY_CACHE = 10,
  BASEOPT_ABORT_CONNECT = 11,
  BASEOPT_COLLECT_RTT = 12,
  // data: path of a PEM file of extra trusted CAs; null keeps only the
  // system store.
  BASEOPT_TLS_CA_FILE = 13,
  // data: PEM certificate chain, ptr: PEM private key; a server needs one,
  // a client sends one only when set.
  BASEOPT_TLS_CERTIFICATE = 14,
  // value: IPv4 address (network order) listeners and UDP receivers bind
  // to; 0 (the default) is any address.
  BASEOPT_BIND_ADDRESS = 15,
  // ptr: a client holder's std::atomic<INetSend*> that its OnNetClosed
  // clears. The link in it is taken and, when value is 1, closed under the
  // callback lock, so the connection's end cannot free it meanwhile.
  // Answers whether a link was taken.
  BASEOPT_CLOSE_HELD_LINK = 16,
};

enum SenderOptions {
  SENDEROPT_SEND_TIME_LIMIT = 1,
  SENDEROPT_SEND_BUFFER = 2,
  SENDEROPT_RECV_BUFFER = 3,
  SENDEROPT_TICK_INTERVAL = 4,
  SENDEROPT_SENT_BYTES = 5,
  SENDEROPT_SET_TRACKER = 6,
  SENDEROPT_GET_PROXY_CACHE = 7,
  SENDEROPT_TIMER_PERIOD = 8,
  SENDEROPT_GET_SEND_BUFFER = 10,
  SENDEROPT_NO_DELAY = 11,
};

enum IBaseNetIoctl { BASENET_IOCTL_NONE = 0 };

class INetSend {
 public:
  virtual bool GetPeerInfo(unsigned* addr, unsigned* port) = 0;
#ifndef ZORVIK_NET_MEETING
  virtual bool GetPeerInfo(unsigned* addr, unsigned* port, bool* logged) = 0;
#endif
  virtual bool GetLocalInfo(unsigned* addr, unsigned* port) = 0;
  virtual int ExposeSocket() = 0;
  virtual int GetSocket() = 0;
  virtual int SendData(unsigned char* data, unsigned size) = 0;
  virtual int GetPendingSize() = 0;
  virtual bool GiveSender(INetSend* sender) = 0;
  virtual bool TakeSender(void* handover) = 0;
  virtual bool SetSenderOption(SenderOptions id, unsigned value, unsigned char* data, void* ptr) = 0;
  virtual void CloseLink() = 0;
  virtual void CloseCtx() = 0;
#ifndef ZORVIK_NET_MEETING
  virtual void CloseSocket() = 0;
  virtual bool IsDisconnectFromLocal() = 0;
  virtual bool ioctl(IBaseNetIoctl request, void* arg) = 0;
  virtual unsigned GetCurRtt() = 0;
  virtual unsigned GetMinRtt() = 0;
  virtual unsigned GetMinRttForSpeedTest(unsigned& value) = 0;
#endif
};

class ISocketDumpoConnectionCallback {
 public:
  virtual void OnServerConnected(bool ok, void** ppTracker, INetSend* link) = 0;
  virtual void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, INetSend* link) = 0;
  virtual void OnNetClosed(void* tracker) = 0;
};

class ISocketDumpoServerCallback {
 public:
  virtual void OnClientConnected(int socket, void** ppTracker, INetSend* link) = 0;
  virtual void OnClientClosed(void* tracker) = 0;
};

class IBaseNet {
 public:
  virtual bool BuildServer(ISocketDumpoServerCallback* callback, unsigned port) = 0;
  virtual bool BuildRemoteServer(ISocketDumpoServerCallback* callback) = 0;
  virtual bool ConnectTo(const char* host, unsigned port, unsigned unused, unsigned char* path) = 0;
  virtual bool AdviseTimer(unsigned period) = 0;
#ifndef ZORVIK_NET_MEETING
  virtual bool AdviseTimer(unsigned period, bool fast) = 0;
#endif
  virtual bool SetBaseOption(BaseOptions id, unsigned value, unsigned char* data, void* ptr) = 0;
  virtual bool ListenToUDP(unsigned port) = 0;
  virtual bool SetUDPDestination(const char* ip, unsigned port) = 0;
  virtual bool SendUDPPacket(unsigned char* data, unsigned size) = 0;
  virtual void ReleaseNet() = 0;
};

// A new TCP or TLS transport in idle mode; null without a callback.
IBaseNet* CreateSockDumpo(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption);

// The CA file every transport made afterwards starts with (null: none).
void SetDefaultTLSCAFile(const char* path);
std::string GetDefaultTLSCAFile();

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_BASE_NET_H_
