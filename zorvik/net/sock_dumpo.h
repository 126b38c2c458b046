// CSockDumpo: the TCP/TLS/UDP transport. One object serves one client
// connection, one server or one UDP endpoint; every connection runs on a
// thread of its own, and ReleaseNet returns once all of them have ended.
#ifndef ZORVIK_NET_SOCK_DUMPO_H_
#define ZORVIK_NET_SOCK_DUMPO_H_

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/net/base_net.h"
#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

class CDumpo;

// Socket modes.
constexpr int kModeUnusable = 0;
constexpr int kModeIdle = 1;
constexpr int kModeServer = 2;
constexpr int kModeClient = 3;

// Proxy schemes.
constexpr uint8_t kProxyNone = 0;
constexpr uint8_t kProxyBasic = 1;
constexpr uint8_t kProxyDigest = 2;
constexpr unsigned kProxyCacheSize = 92;

class CSockDumpo final : public IBaseNet {
 public:
  CSockDumpo(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption);

  bool BuildServer(ISocketDumpoServerCallback* callback, unsigned port) override;
  bool BuildRemoteServer(ISocketDumpoServerCallback* callback) override;
  bool ConnectTo(const char* host, unsigned port, unsigned unused, unsigned char* path) override;
  bool AdviseTimer(unsigned period) override;
#ifndef ZORVIK_NET_MEETING
  bool AdviseTimer(unsigned period, bool fast) override;
#endif
  bool SetBaseOption(BaseOptions id, unsigned value, unsigned char* data, void* ptr) override;
  bool ListenToUDP(unsigned port) override;
  bool SetUDPDestination(const char* ip, unsigned port) override;
  bool SendUDPPacket(unsigned char* data, unsigned size) override;
  void ReleaseNet() override;

  bool GetLocalInfo(unsigned* addr, unsigned* port);
  void SetProxyCache(const unsigned char* blob);
  void GetProxyCache(unsigned char* blob);
  int ConnectToProxy();
#ifndef ZORVIK_NET_MEETING
  // The object's own diagnostics: silent once it serves or reaches port
  // 8092; a line of 1024 characters or more goes to standard output whole.
  void DPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Ends a client connection's reporting: no callback from here on, and the
  // socket shut down unless `alreadyShut` or sockets are kept.
  void CloseSocket(int socket, bool alreadyShut);
#endif

  // Serial of the newest connection thread, 0 before the first.
  uint64_t LatestConnection();
  // True once every connection thread up to `serial` has returned: nothing
  // it handed a tracker or link to will call back any more.
  bool ConnectionsEndedUpTo(uint64_t serial);

 private:
  friend class CDumpo;
  struct StartBlock {
    int socket = -1;
    uint32_t peerAddr = 0;
    uint32_t peerPort = 0;
    void* tracker = nullptr;
    INetSend** out = nullptr;
    std::atomic<bool> started{false};
    // Set once *out was written or the thread gave up before making a link.
    std::atomic<bool> settled{false};
    uint64_t serial = 0;
    // Set under m_WorkerMutex as the thread's last step.
    bool finished = false;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<StartBlock> block;
  };

  ~CSockDumpo();

  bool StartConnectionThread(const std::shared_ptr<StartBlock>& block, bool waitSettled);
  void ServeAConnection(std::shared_ptr<StartBlock> block);
  int ConnectToServer(uint32_t* peerAddr, uint32_t* peerPort);
  bool EnsureTlsContext(bool server);
  void ReportEnd(bool established, bool errorEnd, bool localClose, void* tracker);
  void CoolDown();
  bool CreateThreadForSocket(int socket, const unsigned char* data);
  bool StartListener(bool udp, ISocketDumpoServerCallback* callback, unsigned port);
  void ServerListenProc();
  void UDPListenProc();
  int BindListener(int type, const char* name);
  void SetThreadState(int state);
  bool SetUDPSourcePort(unsigned port);
  void SetProxy(const char* host, unsigned port, const char* credentials);
  int OpenProxyLine(const char* failure);
  int ProxyExchange(int socket, char* buffer, const char* authorization, const char* sendFailure,
                    const char* noResponse);
  int ConnProxyBasic(char* buffer);
  int ConnProxyDigest(char* buffer, char* realm, char* nonce);
  void ShutdownClientSocket();
  void SetClientSocket(int socket);
  ISocketDumpoConnectionCallback* Callback();

  std::atomic<bool> m_bQuiet{false};
  ISocketDumpoConnectionCallback* m_pCallback;
  std::atomic<ISocketDumpoServerCallback*> m_pServerCallback{nullptr};
  std::atomic<int> m_nSocketMode{kModeIdle};
  std::atomic<bool> m_bListening{false};
  std::atomic<uint32_t> m_uPort{0};
  std::atomic<uint32_t> m_uTimerPeriod{0};
  std::atomic<bool> m_bFastPolling{false};
  std::atomic<bool> m_bEnableLongCooling{false};
  std::atomic<bool> m_bEnableNoDelay{false};
  bool m_bSendServerName = false;
  std::atomic<bool> m_bKeepSockets{false};
  char m_szHost[200] = {};
  char m_szHostAddr[32] = {};
  uint32_t m_uRemotePort = 0;
  int m_nClientSocket = -1;
  uint32_t m_uConnectTimeOut = 5000;
  char m_szProxyAddr[30] = {};
  uint32_t m_uProxyPort = 0;
  char m_szProxyUser[50] = {};
  char m_szProxyPass[30] = {};
  // Proxy authentication state; only the connection thread changes it.
  std::mutex m_ProxyMutex;
  uint8_t m_uProxyScheme = kProxyNone;
  uint32_t m_uNonceCount = 1;
  char* m_pRealm = nullptr;
  char* m_pNonce = nullptr;
  int m_nUDPSocket = -1;
  sockaddr_in m_UDPDest{};
  uint32_t m_uBindAddress = 0;
  int m_nListenSocket = -1;
  bool m_bTLS;
  std::string m_CAFile;
  std::string m_CertFile;
  std::string m_KeyFile;
  std::mutex m_TlsContextMutex;
  SSL_CTX* m_pCtx = nullptr;
  bool m_bCollectRttInfo = false;
  // Ends connects, handshakes, receive loops and long cooling.
  std::atomic<bool> m_bAbort{false};
  std::atomic<bool> m_bReleasing{false};

  std::thread m_ListenThread;
  int m_nThreadState = 0;
  std::mutex m_ThreadMutex;
  std::condition_variable m_ThreadCond;
  std::condition_variable m_CoolingCond;

  std::recursive_mutex m_CallbackLock;
  // Guards the client socket against a shutdown racing its close.
  std::mutex m_ConnectMutex;
  std::mutex m_WorkerMutex;
  int m_nWorkers = 0;
  uint64_t m_uLastSerial = 0;
  std::vector<Worker> m_Threads;
};

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_SOCK_DUMPO_H_
