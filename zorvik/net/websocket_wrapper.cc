#include "zorvik/net/websocket_wrapper.h"

#include <cstring>
#include <new>
#include <vector>

#include "zorvik/net/http_text.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/wab_socket.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr size_t kMaxScheme = 100;
constexpr size_t kMaxHost = 200;
constexpr size_t kMaxPath = 204;
constexpr unsigned kSendTimeLimitMs = 1000;

void* GenerationToken(uint64_t generation) { return reinterpret_cast<void*>(static_cast<uintptr_t>(generation)); }

}  // namespace

IWebSocketWrapper* NewWebSocketWrapper() { return new (std::nothrow) CWebSocketWrapper(); }

bool CWebSocketWrapper::InOwnNotification() {
  std::lock_guard<std::mutex> gate(m_GateMutex);
  return m_bInCallback && m_NotifyThread == std::this_thread::get_id();
}

bool CWebSocketWrapper::Notify(uint64_t generation, EWebSocketWrapper_NotifyID id, unsigned a, void* p) {
  WebSocketWrapperNotify callback;
  void* context;
  {
    std::unique_lock<std::mutex> gate(m_GateMutex);
    if (generation != m_uGeneration) return false;
    // One at a time: a SendMsg failure on a caller's thread waits for a
    // notification running on the connection thread.
    const bool nested = m_bInCallback && m_NotifyThread == std::this_thread::get_id();
    if (!nested) m_GateIdle.wait(gate, [&] { return !m_bInCallback || generation != m_uGeneration; });
    if (generation != m_uGeneration) return false;
    callback = m_pCallback;
    context = m_pContext;
    if (!callback) return true;
    if (nested) {
      callback(context, id, a, 0, p);
      return true;
    }
    m_bInCallback = true;
    m_NotifyThread = std::this_thread::get_id();
  }
  callback(context, id, a, 0, p);
  {
    // Notified under the lock: the release that waits for this notification
    // may free the wrapper as soon as the lock is free.
    std::lock_guard<std::mutex> gate(m_GateMutex);
    m_bInCallback = false;
    m_NotifyThread = std::thread::id();
    m_GateIdle.notify_all();
  }
  return true;
}

void CWebSocketWrapper::EndGeneration() {
  std::unique_lock<std::mutex> gate(m_GateMutex);
  ++m_uGeneration;
  if (m_bInCallback && m_NotifyThread == std::this_thread::get_id()) return;
  m_GateIdle.wait(gate, [&] { return !m_bInCallback; });
}

IBaseNet* CWebSocketWrapper::DetachTransport() {
  IBaseNet* net = m_pBaseNet;
  if (net) net->SetBaseOption(BASEOPT_SET_CALLBACK, 0, nullptr, nullptr);
  m_pBaseNet = nullptr;
  m_pSession = nullptr;
  return net;
}

void CWebSocketWrapper::ReleaseTransport(IBaseNet* net) {
  if (!net) return;
  {
    std::lock_guard<std::mutex> gate(m_GateMutex);
    ++m_uGeneration;
  }
  // Outside m_Lock: the release waits for the connection thread, which may
  // be waiting for that lock in a callback.
  net->ReleaseNet();
}

int CWebSocketWrapper::SetCallback(WebSocketWrapperNotify callback, void* context) {
  std::lock_guard<std::mutex> gate(m_GateMutex);
  if (m_bInCallback) return kWSWrapperInNotification;
  m_pCallback = callback;
  m_pContext = context;
  return kWSWrapperOk;
}

int CWebSocketWrapper::ConnectTo(char* url) {
  NetLog("[CWebSocketWrapper::ConnectTo] >> %s\n", url ? url : "(null)");
  {
    std::lock_guard<std::mutex> gate(m_GateMutex);
    if (m_bInCallback) return kWSWrapperInNotification;
  }
  if (!url) return kWSWrapperFailed;
  // ExtractURI writes at most the URL's own length into each part.
  const size_t length = strlen(url) + 1;
  std::vector<char> scheme(length), host(length), path(length);
  unsigned port = 0;
  if (!ExtractURI(url, scheme.data(), host.data(), &port, path.data()) || strlen(scheme.data()) >= kMaxScheme ||
      strlen(host.data()) >= kMaxHost || strlen(path.data()) >= kMaxPath) {
    NetLog("[CWebSocketWrapper::ConnectTo] Error - ExtractURI failed\n");
    return kWSWrapperFailed;
  }
  const bool tls = strcmp(scheme.data(), "wss") == 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // A live or pending connection stays as it is: the caller closes it
    // first.
    if (m_pSession || (m_pBaseNet && static_cast<CWabSocket*>(m_pBaseNet)->mode() == kWsModeClient)) {
      NetLog("[CWebSocketWrapper::ConnectTo] Error - already connected or connecting\n");
      return kWSWrapperFailed;
    }
  }
  {
    IBaseNet* old = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if (m_pBaseNet && m_bTLS != tls) old = DetachTransport();
    }
    ReleaseTransport(old);
  }
  IBaseNet* net;
  std::string proxyHost;
  unsigned proxyPort;
  std::string proxyCredentials;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    {
      std::lock_guard<std::mutex> gate(m_GateMutex);
      m_uConnectGeneration = ++m_uGeneration;
    }
    m_pSession = nullptr;
    if (!m_pBaseNet) {
      m_pBaseNet = CreateWabSocket(this, tls ? BASENET_ENC_TLS : BASENET_ENC_NONE);
      m_bTLS = tls;
    }
    net = m_pBaseNet;
    proxyHost = m_ProxyHost;
    proxyPort = m_uProxyPort;
    proxyCredentials = m_ProxyCredentials;
  }
  // Not under m_Lock: the transport takes its connection thread's callback
  // lock here, and that thread takes m_Lock inside its callbacks.
  bool ok = false;
  IBaseNet* refused = nullptr;
  if (net) {
    if (!net->SetBaseOption(BASEOPT_SET_CALLBACK, 0, nullptr, static_cast<ISocketDumpoConnectionCallback*>(this))) {
      NetLog("[CWebSocketWrapper::ConnectTo] Error - SetBaseOption failed\n");
    }
    if (!proxyHost.empty()) {
      net->SetBaseOption(BASEOPT_HTTP_PROXY, proxyPort, reinterpret_cast<unsigned char*>(&proxyHost[0]),
                         proxyCredentials.empty() ? nullptr : &proxyCredentials[0]);
    }
    ok = net->ConnectTo(host.data(), port, 0, reinterpret_cast<unsigned char*>(path.data()));
    if (!ok) {
      NetLog("[CWebSocketWrapper::ConnectTo] Error - ConnectTo failed, ServerIP:%s, Port:%u, ServerPath:%s\n",
             host.data(), port, path.data());
      // A refused transport stays refused: the next ConnectTo starts afresh.
      std::lock_guard<std::recursive_mutex> lock(m_Lock);
      if (m_pBaseNet == net) refused = DetachTransport();
    }
  }
  ReleaseTransport(refused);
  NetLog("[CWebSocketWrapper::ConnectTo] << result: %d\n", ok ? 1 : 0);
  return ok ? kWSWrapperOk : kWSWrapperFailed;
}

int CWebSocketWrapper::CloseConnect() {
  NetLog("[CWebSocketWrapper::CloseConnect] >>\n");
  if (InOwnNotification()) return kWSWrapperInNotification;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pSession) m_pSession->CloseLink();
    m_pSession = nullptr;
  }
  NetLog("[CWebSocketWrapper::CloseConnect] wait a while to ensure no callback will come\n");
  // Nothing of this connection is notified any more, and a notification
  // already running has returned.
  EndGeneration();
  NetLog("[CWebSocketWrapper::CloseConnect] <<\n");
  return kWSWrapperOk;
}

void CWebSocketWrapper::ReleaseWSWrapper() {
  NetLog("[CWebSocketWrapper::ReleaseWSWrapper] >>\n");
  EndGeneration();
  IBaseNet* net;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    net = DetachTransport();
  }
  ReleaseTransport(net);
  {
    std::lock_guard<std::mutex> gate(m_GateMutex);
    m_pCallback = nullptr;
    m_pContext = nullptr;
  }
  delete this;
  NetLog("[CWebSocketWrapper::ReleaseWSWrapper] <<\n");
}

bool CWebSocketWrapper::SendMsg(unsigned char* data, unsigned size) {
  if (!data || size == 0) return false;
  uint64_t generation;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pSession && m_pSession->SendData(data, size) == static_cast<int>(size)) return true;
    if (m_pSession) {
      // The user is told the connection closed: so it is, and a new
      // ConnectTo may follow.
      m_pSession->CloseLink();
      m_pSession = nullptr;
    }
    std::lock_guard<std::mutex> gate(m_GateMutex);
    generation = m_uGeneration;
  }
  Notify(generation, WSW_NOTIFY_CLOSED, 0, nullptr);
  return false;
}

bool CWebSocketWrapper::SetProxy(char* host, unsigned port, char* user, char* password) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_ProxyCredentials.clear();
  if (!host) {
    m_ProxyHost.clear();
    return true;
  }
  m_ProxyHost = host;
  m_uProxyPort = port;
  if (user && password) {
    m_ProxyCredentials.assign(user);
    m_ProxyCredentials.push_back('\0');
    m_ProxyCredentials.append(password);
    m_ProxyCredentials.push_back('\0');
  }
  return true;
}

void CWebSocketWrapper::OnServerConnected(bool ok, void** ppTracker, INetSend* link) {
  NetLog("[CWebSocketWrapper::OnServerConnected] (%d, %p, %p)\n", ok ? 1 : 0, static_cast<void*>(ppTracker),
         static_cast<void*>(link));
  uint64_t generation;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    {
      std::lock_guard<std::mutex> gate(m_GateMutex);
      generation = m_uConnectGeneration;
      if (generation != m_uGeneration) {
        // Closed while connecting: this connection is nobody's.
        if (ok && link) link->CloseLink();
        return;
      }
    }
    m_pSession = ok ? link : nullptr;
    if (m_pSession) m_pSession->SetSenderOption(SENDEROPT_SEND_TIME_LIMIT, kSendTimeLimitMs, nullptr, nullptr);
    if (ppTracker) *ppTracker = GenerationToken(generation);
  }
  Notify(generation, WSW_NOTIFY_CONNECTED, ok ? 1 : 0, nullptr);
}

void CWebSocketWrapper::OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, INetSend*) {
  if (!data || size == 0) return;
  Notify(reinterpret_cast<uintptr_t>(tracker), WSW_NOTIFY_DATA, size, data);
}

void CWebSocketWrapper::OnNetClosed(void* tracker) {
  NetLog("[CWebSocketWrapper::OnNetClosed] (%p)\n", tracker);
  const uint64_t generation = reinterpret_cast<uintptr_t>(tracker);
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    std::lock_guard<std::mutex> gate(m_GateMutex);
    if (generation != m_uGeneration) return;
    m_pSession = nullptr;
  }
  Notify(generation, WSW_NOTIFY_CLOSED, 0, nullptr);
}

}  // namespace ZORVIK_NET_NAMESPACE
