// CPacketSock: a TCP transport whose byte stream carries length-framed
// packets both ways: a 32-bit little-endian payload length, then exactly
// that many payload bytes. Each connection is a CPSSession; its user sends
// and receives whole payloads only.
#ifndef DOVRA_PROTOCOLS_PACKET_SOCK_H_
#define DOVRA_PROTOCOLS_PACKET_SOCK_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "dovra/protocols/proxy_setting.h"
#include "zorvik/net/base_net.h"

class CPacketSock;

// Longest payload a receiver takes; a longer header ends the connection.
constexpr uint32_t kMaxPacketPayload = 0xA00000;

class CPSSession final : public dovra::net::INetSend {
 public:
  CPSSession(CPacketSock* owner, dovra::net::INetSend* link, dovra::net::ISocketDumpoServerCallback* server,
             dovra::net::ISocketDumpoConnectionCallback* connection);
  ~CPSSession();
  CPSSession(const CPSSession&) = delete;
  CPSSession& operator=(const CPSSession&) = delete;

  bool GetPeerInfo(unsigned* addr, unsigned* port) override;
  bool GetLocalInfo(unsigned* addr, unsigned* port) override;
  int ExposeSocket() override;
  int GetSocket() override;
  // The length word and the payload as one packet; the payload bytes the
  // link accepted, 0 when the session is closed or the header did not go.
  int SendData(unsigned char* data, unsigned size) override;
  int GetPendingSize() override { return 0; }
  bool GiveSender(dovra::net::INetSend* sender) override;
  bool TakeSender(void*) override { return false; }
  bool SetSenderOption(dovra::net::SenderOptions id, unsigned value, unsigned char* data, void* ptr) override;
  void CloseLink() override;
  void CloseCtx() override {}

  // Received bytes: every packet they complete goes to the connection
  // callback, the rest waits for the next bytes. Connection thread only.
  void AddToInnerBuffer(const unsigned char* data, unsigned size);

  bool active() const { return m_uActive.load() != 0; }
  void* tracker() const { return m_pTracker; }
  void** tracker_slot() { return &m_pTracker; }
  dovra::net::ISocketDumpoServerCallback* server_callback() const { return m_pServerCallback.load(); }
  dovra::net::ISocketDumpoConnectionCallback* connection_callback() const { return m_pConnCallback.load(); }
  void ClearCallbacks();
  // The connection has ended: the link is about to be freed and nothing
  // more is sent. Only for links of the inner transport (CDumpo).
  void DetachLink();
  uint32_t buffered() const { return m_uBuffered; }
  uint32_t capacity() const { return m_uCapacity; }

 private:
  bool AllocateInnerBuf(uint32_t size);
  // Hands every whole packet of `data` on; keeps the rest. False once the
  // connection was broken off.
  bool Parse(const unsigned char* data, uint32_t size);
  void BreakConnection();

  std::atomic<uint32_t> m_uActive{1};
  std::atomic<dovra::net::ISocketDumpoServerCallback*> m_pServerCallback;
  std::atomic<dovra::net::ISocketDumpoConnectionCallback*> m_pConnCallback;
  void* m_pTracker = nullptr;
  CPacketSock* m_pOwner;
  dovra::net::INetSend* m_pLink;
  // The link as made; read only by DetachLink while it still lives.
  dovra::net::INetSend* const m_pFirstLink;
  // Closes of the link running on other threads.
  std::atomic<int> m_nClosers{0};
  std::recursive_mutex m_Lock;
  std::unique_ptr<unsigned char[]> m_pInnerBuf;
  uint32_t m_uBuffered = 0;
  uint32_t m_uCapacity = 0;
};

class CPacketSock final : public dovra::net::ISocketDumpoServerCallback,
                          public dovra::net::ISocketDumpoConnectionCallback,
                          public dovra::net::IBaseNet {
 public:
  // States.
  static constexpr uint32_t kRefused = 0;
  static constexpr uint32_t kIdle = 1;
  static constexpr uint32_t kServer = 2;
  static constexpr uint32_t kClient = 3;

  explicit CPacketSock(dovra::net::ISocketDumpoConnectionCallback* callback, bool* created = nullptr);

  void OnClientConnected(int socket, void** ppTracker, dovra::net::INetSend* link) override;
  void OnClientClosed(void* tracker) override;

  bool BuildServer(dovra::net::ISocketDumpoServerCallback* callback, unsigned port) override;
  bool BuildRemoteServer(dovra::net::ISocketDumpoServerCallback*) override { return false; }
  bool ConnectTo(const char* host, unsigned port, unsigned unused, unsigned char* path) override;
  bool AdviseTimer(unsigned period) override;
  bool SetBaseOption(dovra::net::BaseOptions id, unsigned value, unsigned char* data, void* ptr) override;
  bool ListenToUDP(unsigned) override { return false; }
  bool SetUDPDestination(const char*, unsigned) override { return false; }
  bool SendUDPPacket(unsigned char*, unsigned) override { return false; }
  void ReleaseNet() override;

  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, dovra::net::INetSend* link) override;
  void OnServerConnected(bool ok, void** ppTracker, dovra::net::INetSend* link) override;
  void OnNetClosed(void* tracker) override;

  // Reports a close to the given user: the server callback in server mode,
  // the connection callback otherwise.
  void NotifyExtNetworkClosed(void* tracker, dovra::net::ISocketDumpoServerCallback* server,
                              dovra::net::ISocketDumpoConnectionCallback* connection);

  uint32_t state() const { return m_uState.load(); }
  // A local close of the client session: a client goes back to idle.
  void SessionClosed();

 private:
  ~CPacketSock();
  CPSSession* NewSession(void** ppTracker, dovra::net::INetSend* link);

  std::atomic<dovra::net::ISocketDumpoConnectionCallback*> m_pConnCallback;
  std::atomic<dovra::net::ISocketDumpoServerCallback*> m_pServerCallback{nullptr};
  dovra::net::IBaseNet* m_pInner = nullptr;
  std::atomic<uint32_t> m_uState{kIdle};
  std::atomic<CPSSession*> m_pClientSession{nullptr};
  char m_szHost[200] = {};
  uint32_t m_uPort = 0;
  uint32_t m_uTimerPeriod = 0;
  // Every session made; they are freed with the packet socket, after its
  // connection threads have ended.
  std::mutex m_SessionsLock;
  std::list<CPSSession*> m_Sessions;
  ProxySetting m_Proxy;
};

// A new packet socket in the idle state with that connection callback.
dovra::net::IBaseNet* CreatePacketSock(dovra::net::ISocketDumpoConnectionCallback* callback);

#endif  // DOVRA_PROTOCOLS_PACKET_SOCK_H_
