// The thread every connection runs on: client connections, accepted server
// connections and adopted sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "zorvik/net/dumpo.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/sock_dumpo.h"
#include "zorvik/net/socket_helpers.h"
#include "zorvik/net/tls_session.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr unsigned kReceiveBufferSize = 32768;

// The hand-over record offered to a sender through TakeSender.
struct HandOver {
  bool serverMode;
  SSL* ssl;
  ISocketDumpoServerCallback* serverCallback;
  ISocketDumpoConnectionCallback* callback;
  uint32_t timerPeriod;
  void* tracker;
  CDumpo* link;
  int socket;
  bool longCooling;
  uint8_t zero;
};

}  // namespace

// The connection's own lines: the kernel build's go through the object's
// DPrintf, which a quiet object keeps to itself.
#ifdef ZORVIK_NET_MEETING
#define CONNECTION_LOG NetLog
#else
#define CONNECTION_LOG DPrintf
#endif

int CSockDumpo::ConnectToServer(uint32_t* peerAddr, uint32_t* peerPort) {
  int socket = -1;
  if (m_szProxyAddr[0]) {
    socket = ConnectToProxy();
    if (socket < 0) NetLog("[CSockDumpo] Warning - proxy failed, trying a direct connection\n");
  }
  if (socket < 0) {
    if (!m_szHostAddr[0]) return -1;
    socket = ConnectAbortable(m_szHostAddr, m_uRemotePort, m_uConnectTimeOut, &m_bAbort);
  }
  if (socket >= 0) {
    *peerAddr = m_szHostAddr[0] ? inet_addr(m_szHostAddr) : 0;
    *peerPort = htons(static_cast<uint16_t>(m_uRemotePort));
  }
  return socket;
}

void CSockDumpo::ServeAConnection(std::shared_ptr<StartBlock> block) {
  {
    std::lock_guard<std::mutex> lock(m_WorkerMutex);
    ++m_nWorkers;
  }
  // The thread's last step, on every way out.
  struct WorkerEnd {
    CSockDumpo* owner;
    StartBlock* block;
    ~WorkerEnd() {
      std::lock_guard<std::mutex> lock(owner->m_WorkerMutex);
      --owner->m_nWorkers;
      block->finished = true;
    }
  } workerEnd{this, block.get()};
  block->started = true;
  const bool client = m_nSocketMode == kModeClient;
  int socket = block->socket;
  uint32_t peerAddr = block->peerAddr;
  uint32_t peerPort = block->peerPort;
  SSL* ssl = nullptr;
  CDumpo* link = nullptr;
  bool established = false;
  bool errorEnd = false;
  bool localEnd = false;

  if (client) {
    if (m_bTLS) EnsureTlsContext(false);
    socket = ConnectToServer(&peerAddr, &peerPort);
    SetClientSocket(socket);
  }
  bool ready = socket >= 0;
  if (ready && m_bTLS) {
    const bool server = !client;
    ready = (server ? EnsureTlsContext(true) : m_pCtx != nullptr);
    if (ready) ssl = CreateTlsSession(m_pCtx, socket, server, client ? m_szHost : nullptr);
    ready = ssl && RunTlsHandshake(ssl, socket, server, &m_bAbort);
    if (!ready) {
      CONNECTION_LOG(server ? "[CSockDumpo] (%p) cannot accept an SSL connection\n"
                    : "[CSockDumpo] (%p) cannot start an SSL connection\n",
             static_cast<void*>(this));
      if (ssl) {
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
          CONNECTION_LOG("[CSockDumpo] (%p) certificate check failed: %s\n", static_cast<void*>(this),
                 X509_verify_cert_error_string(verify));
        }
      }
      PrintTlsErrors();
      SSL_free(ssl);
      ssl = nullptr;
    }
  }
  std::unique_ptr<unsigned char[]> buffer;
  if (ready) {
    buffer.reset(new (std::nothrow) unsigned char[kReceiveBufferSize]);
    if (!buffer) CONNECTION_LOG("[CSockDumpo] (%p) cannot create memory for new client, reject the connection!\n", static_cast<void*>(this));
    ready = buffer != nullptr;
  }
  if (ready) {
    link = new CDumpo(this, socket, ssl, peerAddr, peerPort, m_bCollectRttInfo);
    if (block->out) *block->out = link;
  }
  block->settled = true;

  if (ready) {
    timeval tv{0, 500000};
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
      CONNECTION_LOG("[CSockDumpo] (%p) cannot set SO_RCVTIMEO on %d\n", static_cast<void*>(this), socket);
    }
#ifndef ZORVIK_NET_MEETING
    if (m_bEnableNoDelay) {
      const int on = 1;
      const bool ok = setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0;
      CONNECTION_LOG("[CSockDumpo] (%p) TCP_NODELAY on socket %d: %s\n", static_cast<void*>(this), socket, ok ? "ok" : "failed");
    }
#endif
    established = true;
    ISocketDumpoServerCallback* serverCallback = m_pServerCallback;
    if (block->tracker) {
      link->m_pTracker = block->tracker;
    } else if (!client && serverCallback) {
      serverCallback->OnClientConnected(socket, &link->m_pTracker, link);
    } else {
      std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
      if (m_pCallback && m_nSocketMode == kModeClient) m_pCallback->OnServerConnected(true, &link->m_pTracker, link);
    }

    time_t lastTimer = time(nullptr);
    while (!link->m_bDisconnectFromLocal) {
      if (link->m_pSender) {
        HandOver record{!client, ssl, m_pServerCallback, Callback(), m_uTimerPeriod, link->m_pTracker, link,
                        socket, m_bEnableLongCooling, 0};
        if (link->m_pSender->TakeSender(&record)) {
          CONNECTION_LOG("[CSockDumpo] (%p) Socket listening transfer out (socket: %d) %p\n", static_cast<void*>(this),
                 socket, static_cast<void*>(link));
          return;
        }
        CONNECTION_LOG("[CSockDumpo] (%p) warning! cannot handover socket for listening\n", static_cast<void*>(this));
      }
      int wait = m_bFastPolling ? 50 : 500;
      const uint32_t tick = link->m_uTickInterval;
#ifdef ZORVIK_NET_MEETING
      if (tick) wait = static_cast<int>(tick);
#else
      if (tick && tick < static_cast<uint32_t>(wait)) wait = static_cast<int>(tick);
#endif
      const int readable = link->HasPending() ? 1 : WaitSocket(socket, POLLIN, wait);
      if (readable < 0) {
        CONNECTION_LOG("[CSockDumpo] (%p) select read errno %d (socket: %d)\n", static_cast<void*>(this), errno, socket);
        errorEnd = true;
        break;
      }
      if (link->m_bDisconnectFromLocal) break;
      if (m_bAbort || (m_nSocketMode == kModeIdle)) {
        CONNECTION_LOG("[CSockDumpo] (%p) thread end due to socket mode change\n", static_cast<void*>(this));
        localEnd = true;
        break;
      }
      if (readable > 0) {
        const int n = link->Receive(buffer.get(), kReceiveBufferSize);
        if (n == 0) {
          CONNECTION_LOG("[CSockDumpo] (%p) connection broken from peer! (socket: %d)\n", static_cast<void*>(this), socket);
          errorEnd = true;
          break;
        }
        if (n == -1) {
          CONNECTION_LOG("[CSockDumpo] (%p) socket %d recv errno return %d, last errno: %d\n", static_cast<void*>(this), socket,
                 n, errno);
          errorEnd = true;
          break;
        }
        if (n > 0) {
          ISocketDumpoConnectionCallback* callback = Callback();
          if (callback) callback->OnNetDataArrive(buffer.get(), static_cast<unsigned>(n), link->m_pTracker, link);
        }
      }
      if (tick) {
        ISocketDumpoConnectionCallback* callback = Callback();
        if (callback) callback->OnNetDataArrive(nullptr, 0, link->m_pTracker, link);
      }
      uint32_t period = m_uTimerPeriod;
#ifndef ZORVIK_NET_MEETING
      if (link->m_uTimerPeriod > period) period = link->m_uTimerPeriod;
#endif
      const time_t now = time(nullptr);
      if (period && now - lastTimer >= static_cast<time_t>(period)) {
        ISocketDumpoConnectionCallback* callback = Callback();
        if (callback) callback->OnNetDataArrive(nullptr, 0, link->m_pTracker, link);
        lastTimer = now;
      }
    }
    if (link->m_bDisconnectFromLocal) localEnd = true;
  }

  if (socket >= 0) {
    if (client) SetClientSocket(-1);
    if (link) {
      if (!link->m_bExposed && !m_bKeepSockets) shutdown(socket, SHUT_RDWR);
      link->CloseSocket();
    } else {
      close(socket);
    }
  }
  if (established) {
    if (errorEnd && !localEnd) ReportEnd(true, true, false, link->m_pTracker);
  } else if (client) {
    ReportEnd(false, false, false, nullptr);
  }
  CoolDown();
  if (link) link->WaitForClosers();
  delete link;
  if (ssl) SSL_free(ssl);
}

void CSockDumpo::ReportEnd(bool established, bool errorEnd, bool localClose, void* tracker) {
  if (localClose) return;
  if (established && errorEnd) {
    ISocketDumpoServerCallback* serverCallback = m_pServerCallback;
    if (m_nSocketMode == kModeServer) {
      if (serverCallback) serverCallback->OnClientClosed(tracker);
      return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    if (m_nSocketMode == kModeClient && m_pCallback) m_pCallback->OnNetClosed(tracker);
    return;
  }
  if (!established && m_nSocketMode == kModeClient) {
    std::lock_guard<std::recursive_mutex> lock(m_CallbackLock);
    if (m_pCallback) m_pCallback->OnServerConnected(false, nullptr, nullptr);
  }
}

}  // namespace ZORVIK_NET_NAMESPACE
