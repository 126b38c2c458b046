// CWabSocket: a WebSocket (RFC 6455, version 13) transport over one
// CSockDumpo, with the socket library's interfaces. Each connection is a
// CWBSession, which the user sees as INetSend; SendData on it sends one
// binary message, and the user's callback receives one call per message.
#ifndef ZORVIK_NET_WAB_SOCKET_H_
#define ZORVIK_NET_WAB_SOCKET_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/net_namespace.h"
#include "zorvik/net/ws_frame.h"
#include "zorvik/net/ws_handshake.h"

namespace ZORVIK_NET_NAMESPACE {

class CSockDumpo;
class CWabSocket;

// Transport modes.
constexpr int kWsModeFailed = 0;
constexpr int kWsModeIdle = 1;
constexpr int kWsModeServer = 2;
constexpr int kWsModeClient = 3;

// Session states.
constexpr int kWsStateNew = 0;
constexpr int kWsStateHandshake = 1;
constexpr int kWsStateOpen = 2;
constexpr int kWsStateFailed = -1;

class CWBSession : public INetSend {
 public:
  CWBSession(CWabSocket* owner, INetSend* link, bool server);
  virtual ~CWBSession();

  bool GetPeerInfo(unsigned* addr, unsigned* port) override;
#ifndef ZORVIK_NET_MEETING
  bool GetPeerInfo(unsigned* addr, unsigned* port, bool* logged) override;
#endif
  bool GetLocalInfo(unsigned* addr, unsigned* port) override;
  int ExposeSocket() override;
  int GetSocket() override;
  // One binary message; the payload size, 0 on failure.
  int SendData(unsigned char* data, unsigned size) override;
  int GetPendingSize() override { return 0; }
  bool GiveSender(INetSend* sender) override;
  bool TakeSender(void*) override { return false; }
  bool SetSenderOption(SenderOptions, unsigned, unsigned char*, void*) override { return false; }
  void CloseLink() override;
  void CloseCtx() override {}
#ifndef ZORVIK_NET_MEETING
  void CloseSocket() override;
  bool IsDisconnectFromLocal() override;
  bool ioctl(IBaseNetIoctl request, void* arg) override;
  unsigned GetCurRtt() override;
  unsigned GetMinRtt() override;
  unsigned GetMinRttForSpeedTest(unsigned& value) override;
#endif

  int state() const { return m_nState; }
  void* m_pTracker = nullptr;

 private:
  friend class CWabSocket;

  // Sends bytes as they are on the link; the count the link took.
  int SendRaw(const unsigned char* data, unsigned size);
  // A control frame (masked by a client), under the send lock.
  bool SendControl(unsigned opcode, const unsigned char* payload, unsigned size);
  // Closes the link (without a close frame) and forgets it.
  void CloseInnerLink();
  // Forgets the link: its connection has ended.
  void DetachLink();
  // Upgrade-header bytes; incomplete and oversized headers are logged.
  WsHeaderCollector::Result CollectHeader(const unsigned char* data, unsigned size, unsigned* used);
  // Frames of an open session; false once the session ended.
  bool ReadFrames(unsigned char* data, unsigned size);
  bool OnFrame(const WsFrame& frame);
  // The message assembler: whole messages go to the user.
  bool AddToInnerBuffer(const WsFrame& frame);
  bool FrameLocked(unsigned char first_byte, const unsigned char* payload, unsigned size);

  std::atomic<int> m_nState{kWsStateNew};
  // Set by CloseLink: the end of the connection that follows is silent.
  std::atomic<bool> m_bClosedLocally{false};
  WsHeaderCollector m_Header;
  std::string m_ClientKey;
  unsigned m_uStartTime;
  WsFrameReader m_Reader;
  std::unique_ptr<vx_utility::ByteBufferWriter> m_SendBuffer;
  CWabSocket* m_pOwner;
  bool m_bServer;
  // Guards m_pLink and every frame written on it: a whole message goes out
  // before another begins. Taken after the inner transport's callback lock,
  // never before it.
  std::mutex m_SendMutex;
  INetSend* m_pLink;
  // CloseLink calls on the link running outside m_SendMutex.
  int m_nLinkClosers = 0;
  std::condition_variable m_LinkClosed;
  std::vector<unsigned char> m_Message;
  bool m_bAssembling = false;
};

class CWabSocket final : public ISocketDumpoServerCallback, public ISocketDumpoConnectionCallback, public IBaseNet {
 public:
  CWabSocket(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption);

  bool BuildServer(ISocketDumpoServerCallback* callback, unsigned port) override;
  bool BuildRemoteServer(ISocketDumpoServerCallback*) override { return false; }
  bool ConnectTo(const char* host, unsigned port, unsigned unused, unsigned char* path) override;
  bool AdviseTimer(unsigned period) override;
#ifndef ZORVIK_NET_MEETING
  bool AdviseTimer(unsigned period, bool fast) override;
#endif
  bool SetBaseOption(BaseOptions id, unsigned value, unsigned char* data, void* ptr) override;
  bool ListenToUDP(unsigned) override { return false; }
  bool SetUDPDestination(const char*, unsigned) override { return false; }
  bool SendUDPPacket(unsigned char*, unsigned) override { return false; }
  // Not from a callback of this transport: a release asked for there ends
  // once the connection thread has returned.
  void ReleaseNet() override;

  // From the inner transport.
  void OnServerConnected(bool ok, void** ppTracker, INetSend* link) override;
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, INetSend* link) override;
  void OnNetClosed(void* tracker) override;
  void OnClientConnected(int socket, void** ppTracker, INetSend* link) override;
  void OnClientClosed(void* tracker) override;

  void NotifyExtNetworkClosed(void* tracker);
  int mode() const { return m_nMode; }

 private:
  friend class CWBSession;
  ~CWabSocket();

  void FinishRelease();
  bool SendClientHandshake(CWBSession* session);
  void OnClientHandshakeData(CWBSession* session, unsigned char* data, unsigned size);
  void OnServerHandshakeData(CWBSession* session, unsigned char* data, unsigned size);
  void OnTick(CWBSession* session);
  // A client session that never opened: link closed, the user told, the
  // session deleted.
  void FailClientConnect(CWBSession* session);
  // An open session that must end because of what the peer sent.
  void EndOpenSession(CWBSession* session);
  void ReportClosed(void* tracker);
  void Deliver(CWBSession* session, unsigned char* data, unsigned size);
  void SendHeartbeat(CWBSession* session);
  CWBSession* ClientSession();
  void SetClientSession(CWBSession* session);
  // Under m_SessionMutex.
  void RetireLocked(CWBSession* session);
  void FreeEndedSessions();
  ISocketDumpoConnectionCallback* UserCallback() const { return m_pCallback; }

  CSockDumpo* m_pInner = nullptr;
  std::atomic<ISocketDumpoConnectionCallback*> m_pCallback;
  std::atomic<ISocketDumpoServerCallback*> m_pServerCallback{nullptr};
  std::atomic<int> m_nMode{kWsModeIdle};
  bool m_bTLS;
  std::mutex m_SessionMutex;
  CWBSession* m_pClientSession = nullptr;
  // Sessions the inner transport's connection threads up to `connection`
  // may still name; each is freed once those threads have returned.
  struct RetiredSession {
    CWBSession* session;
    uint64_t connection;
  };
  std::vector<RetiredSession> m_Retired;
  std::vector<CWBSession*> m_ServerSessions;
  char m_szHost[200] = {};
  uint32_t m_uPort = 0;
  std::string m_Path = "/";
  uint32_t m_uKeepAlive = 0;
  std::atomic<uint32_t> m_uTimerPeriod{0};
  bool m_bFast = false;
  int64_t m_nLastTimer = 0;
  std::string m_ProxyHost;
  std::string m_ProxyCredentials;
  bool m_bProxyCredentials = false;
  uint32_t m_uProxyPort = 0;
  // Kept for the server's inner transport, made by BuildServer.
  uint32_t m_uBindAddress = 0;
  std::string m_CertFile;
  std::string m_KeyFile;
};

// A new transport in idle mode, with TLS when encryption is 1.
IBaseNet* CreateWabSocket(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_WAB_SOCKET_H_
