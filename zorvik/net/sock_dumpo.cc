#include "zorvik/net/sock_dumpo.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zorvik/net/net_log.h"
#include "zorvik/net/socket_helpers.h"
#include "zorvik/net/tls_session.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

std::mutex g_DefaultCAMutex;
std::string g_DefaultCAFile;

}  // namespace

void SetDefaultTLSCAFile(const char* path) {
  std::lock_guard<std::mutex> lock(g_DefaultCAMutex);
  g_DefaultCAFile = path ? path : "";
}

std::string GetDefaultTLSCAFile() {
  std::lock_guard<std::mutex> lock(g_DefaultCAMutex);
  return g_DefaultCAFile;
}

IBaseNet* CreateSockDumpo(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption) {
  CSockDumpo* net = new CSockDumpo(callback, encryption);
  if (!callback) {
    net->SetBaseOption(BASEOPT_SET_CALLBACK, 0, nullptr, nullptr);
    net->ReleaseNet();
    return nullptr;
  }
  return net;
}

CSockDumpo::CSockDumpo(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption)
    : m_pCallback(callback), m_bTLS(encryption == BASENET_ENC_TLS) {
  m_nSocketMode = callback ? kModeIdle : kModeUnusable;
  std::lock_guard<std::mutex> lock(g_DefaultCAMutex);
  m_CAFile = g_DefaultCAFile;
}

ISocketDumpoConnectionCallback* CSockDumpo::Callback() {
  std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
  return m_pCallback;
}

bool CSockDumpo::AdviseTimer(unsigned period) {
  m_uTimerPeriod = period;
  return true;
}

#ifndef ZORVIK_NET_MEETING
bool CSockDumpo::AdviseTimer(unsigned period, bool fast) {
  m_uTimerPeriod = period;
  m_bFastPolling = fast;
  return true;
}
#endif

bool CSockDumpo::SetBaseOption(BaseOptions id, unsigned value, unsigned char* data, void* ptr) {
  switch (id) {
    case BASEOPT_SET_CALLBACK: {
      std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
      m_pCallback = static_cast<ISocketDumpoConnectionCallback*>(ptr);
      return true;
    }
    case BASEOPT_LONG_COOLING:
      m_bEnableLongCooling = value == 1;
#ifndef ZORVIK_NET_MEETING
      NetLog("[CSockDumpo] (%p) m_bEnableLongCooling = %d\n", static_cast<void*>(this), m_bEnableLongCooling.load());
#endif
      return true;
    case BASEOPT_SET_SOCKET:
      if (m_bTLS) {
        NetLog("[CSockDumpo] (%p) Warning! SetSocket is not supported for TLS connection!\n", static_cast<void*>(this));
        return false;
      }
      return CreateThreadForSocket(static_cast<int>(value), data);
    case BASEOPT_CONNECT_TIMEOUT:
      m_uConnectTimeOut = value < 1000 ? 1000 : value;
#ifndef ZORVIK_NET_MEETING
      NetLog("[CSockDumpo] (%p) m_uConnectTimeOut = %u\n", static_cast<void*>(this), m_uConnectTimeOut);
#endif
      return true;
    case BASEOPT_NO_DELAY:
      m_bEnableNoDelay = value != 0;
#ifndef ZORVIK_NET_MEETING
      NetLog("[CSockDumpo] (%p) m_bEnableNoDelay = %d\n", static_cast<void*>(this), m_bEnableNoDelay.load());
#endif
      return true;
    case BASEOPT_TLS_SERVER_NAME:
      // The server name is always sent: the certificate is checked against it.
      m_bSendServerName = value != 0;
      return true;
    case BASEOPT_UDP_SOURCE_PORT:
      return SetUDPSourcePort(value);
    case BASEOPT_KEEP_SOCKETS:
      m_bKeepSockets = value == 1;
      return true;
    case BASEOPT_HTTP_PROXY:
      SetProxy(reinterpret_cast<const char*>(data), value, static_cast<const char*>(ptr));
      return true;
    case BASEOPT_PROXY_CACHE:
      if (data) {
        SetProxyCache(data);
      } else {
        NetLog("[CSockDumpo] invalid proxy cache set\n");
      }
      return true;
    case BASEOPT_ABORT_CONNECT:
#ifdef ZORVIK_NET_MEETING
      m_bAbort = true;
#endif
      return true;
    case BASEOPT_COLLECT_RTT:
#ifndef ZORVIK_NET_MEETING
      m_bCollectRttInfo = value != 0;
      NetLog("[CSockDumpo] (%p) m_bCollectRttInfo = %d\n", static_cast<void*>(this), m_bCollectRttInfo);
#endif
      return true;
    case BASEOPT_TLS_CA_FILE:
      m_CAFile = data ? reinterpret_cast<const char*>(data) : "";
      return true;
    case BASEOPT_TLS_CERTIFICATE:
      m_CertFile = data ? reinterpret_cast<const char*>(data) : "";
      m_KeyFile = ptr ? static_cast<const char*>(ptr) : "";
      return true;
    case BASEOPT_BIND_ADDRESS:
      m_uBindAddress = value;
      return true;
    case BASEOPT_CLOSE_HELD_LINK: {
      auto* slot = static_cast<std::atomic<INetSend*>*>(ptr);
      if (!slot) return false;
      std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
      INetSend* link = slot->exchange(nullptr);
      if (link && value == 1) link->CloseLink();
      return link != nullptr;
    }
    default:
      return true;
  }
}

bool CSockDumpo::ConnectTo(const char* host, unsigned port, unsigned, unsigned char*) {
  if (!host) {
    NetLog("[CSockDumpo] Warning - ConnectTo with null IP!\n");
    return false;
  }
  if (port == 0) {
    NetLog("[CSockDumpo] Warning - ConnectTo with zero port number!\n");
    return false;
  }
  if (port > kMaxPort) {
    NetLog("[CSockDumpo] Warning - ConnectTo with port %u beyond 16 bits\n", port);
    return false;
  }
  const int mode = m_nSocketMode;
  if (mode == kModeUnusable || mode == kModeServer) {
    NetLog("[CSockDumpo] ConnectTo is called in wrong state (%d)\n", mode);
    return false;
  }
  if (m_nUDPSocket >= 0) {
    NetLog("[CSockDumpo] ConnectTo is called when UDP is used (%d)\n", m_nUDPSocket);
    return false;
  }
  if (strlen(host) >= 199) {
    NetLog("[CSockDumpo] ConnectTo with too long Addr\n");
    return false;
  }
  const bool proxy = m_szProxyAddr[0] != '\0';
#ifdef ZORVIK_NET_MEETING
  if (!proxy) {
    m_szHostAddr[0] = '\0';
    if (!GetIPByHostname(host, m_szHostAddr)) {
      NetLog("[CSockDumpo] Cannot resolve host name >%s<\n", host);
      return false;
    }
  }
#else
  m_szHostAddr[0] = '\0';
  if (!GetIPByHostname(host, m_szHostAddr)) {
    if (!proxy) {
      NetLog("[CSockDumpo] Cannot resolve host name >%s<\n", host);
      return false;
    }
    NetLog("[CSockDumpo] Warning - cannot resolve host name >%s<\n", host);
  }
  m_bQuiet = port == 8092;
#endif
  snprintf(m_szHost, sizeof(m_szHost), "%s", host);
  m_uRemotePort = port;
  m_nSocketMode = kModeClient;
  return StartConnectionThread(std::make_shared<StartBlock>(), false);
}

bool CSockDumpo::StartConnectionThread(const std::shared_ptr<StartBlock>& block, bool waitSettled) {
  {
    std::lock_guard<std::mutex> lock(m_WorkerMutex);
    // Threads that have returned are joined here, not only at release: a
    // transport that reconnects for hours keeps no stacks of old ones.
    for (auto it = m_Threads.begin(); it != m_Threads.end();) {
      if (it->block->finished && it->thread.get_id() != std::this_thread::get_id()) {
        it->thread.join();
        it = m_Threads.erase(it);
      } else {
        ++it;
      }
    }
    block->serial = ++m_uLastSerial;
    try {
      m_Threads.push_back(Worker{std::thread(&CSockDumpo::ServeAConnection, this, block), block});
    } catch (const std::system_error& e) {
      NetLog("[CSockDumpo] cannot create client connection thread (%d)\n", e.code().value());
      return false;
    }
  }
  while (!block->started || (waitSettled && !block->settled)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void CSockDumpo::SetClientSocket(int socket) {
  std::lock_guard<std::mutex> lock(m_ConnectMutex);
  m_nClientSocket = socket;
}

void CSockDumpo::ShutdownClientSocket() {
  std::lock_guard<std::mutex> lock(m_ConnectMutex);
  if (m_nClientSocket >= 0 && !m_bKeepSockets) shutdown(m_nClientSocket, SHUT_RDWR);
}

uint64_t CSockDumpo::LatestConnection() {
  std::lock_guard<std::mutex> lock(m_WorkerMutex);
  return m_uLastSerial;
}

bool CSockDumpo::ConnectionsEndedUpTo(uint64_t serial) {
  std::lock_guard<std::mutex> lock(m_WorkerMutex);
  for (const Worker& worker : m_Threads) {
    if (worker.block->serial <= serial && !worker.block->finished) return false;
  }
  return true;
}

#ifndef ZORVIK_NET_MEETING
void CSockDumpo::DPrintf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int ret = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (ret >= static_cast<int>(sizeof(line))) {
    printf("[CSockDumpo::DPrintf] (%p) ret size is too large %d\n", static_cast<void*>(this), ret);
    printf("buffer: %s\n", line);
    fflush(stdout);
    return;
  }
  if (!m_bQuiet) NetLog("%s", line);
}

void CSockDumpo::CloseSocket(int socket, bool alreadyShut) {
  const bool client = m_nSocketMode == kModeClient;
  if (client) {
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    m_pCallback = nullptr;
  }
  if (!alreadyShut && !m_bKeepSockets && socket >= 0) {
    std::lock_guard<std::mutex> lock(m_ConnectMutex);
    shutdown(socket, SHUT_RDWR);
  }
  if (client) m_nSocketMode = kModeIdle;
}
#endif

bool CSockDumpo::GetLocalInfo(unsigned* addr, unsigned* port) {
  if (m_nSocketMode == kModeServer) {
    if (port) *port = m_uPort;
    return true;
  }
  int socket = m_nUDPSocket;
  if (socket < 0) {
    std::lock_guard<std::mutex> lock(m_ConnectMutex);
    socket = m_nClientSocket;
  }
  if (socket < 0) return false;
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    if (addr) *addr = local.sin_addr.s_addr;
    if (port) *port = ntohs(local.sin_port);
  }
  return true;
}

bool CSockDumpo::EnsureTlsContext(bool server) {
  std::lock_guard<std::mutex> lock(m_TlsContextMutex);
  if (!m_pCtx) m_pCtx = CreateTlsContext(server, m_CAFile, m_CertFile, m_KeyFile);
  return m_pCtx != nullptr;
}

void CSockDumpo::ReleaseNet() { delete this; }

CSockDumpo::~CSockDumpo() {
  m_bReleasing = true;
  m_bAbort = true;
  m_pServerCallback = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    m_pCallback = nullptr;
  }
  if (m_nSocketMode == kModeClient) m_nSocketMode = kModeIdle;
  ShutdownClientSocket();
  if (m_nUDPSocket >= 0) {
    close(m_nUDPSocket);
    m_nUDPSocket = -1;
  }
  m_bListening = false;
  if (m_ListenThread.joinable()) {
    {
      std::unique_lock<std::mutex> lock(m_ThreadMutex);
      if (m_nThreadState == 1) {
        m_nThreadState = 2;
        m_ThreadCond.wait(lock, [this] { return m_nThreadState == 3; });
      }
    }
    m_ListenThread.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_WorkerMutex);
  }
  m_CoolingCond.notify_all();
  // Every connection thread ends within one poll once the abort flag is
  // set; none outlives the object.
  std::vector<Worker> threads;
  {
    std::lock_guard<std::mutex> lock(m_WorkerMutex);
    threads.swap(m_Threads);
  }
  for (Worker& worker : threads) {
    if (worker.thread.get_id() == std::this_thread::get_id()) {
      worker.thread.detach();
    } else {
      worker.thread.join();
    }
  }
  if (m_pCtx) SSL_CTX_free(m_pCtx);
  delete[] m_pRealm;
  delete[] m_pNonce;
}

void CSockDumpo::CoolDown() {
  if (!m_bEnableLongCooling) return;
  std::unique_lock<std::mutex> lock(m_WorkerMutex);
  m_CoolingCond.wait_for(lock, std::chrono::seconds(10), [this] { return m_bReleasing.load(); });
}

}  // namespace ZORVIK_NET_NAMESPACE
