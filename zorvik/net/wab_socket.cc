#include "zorvik/net/wab_socket.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zorvik/net/clocks.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/sock_dumpo.h"
#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr unsigned kInnerTimerSeconds = 5;
constexpr unsigned kKeepAliveTicks = 5;
constexpr unsigned kUpgradeTimeoutMs = 4999;
constexpr int kDumpBytes = 32;

// Set while a connection thread runs inside a callback of this transport.
thread_local const CWabSocket* t_InCallback = nullptr;

class CallbackScope {
 public:
  explicit CallbackScope(const CWabSocket* net) : previous_(t_InCallback) { t_InCallback = net; }
  ~CallbackScope() { t_InCallback = previous_; }

 private:
  const CWabSocket* previous_;
};

std::string HexDump(const unsigned char* data, unsigned size) {
  std::string text;
  char byte[4];
  for (unsigned i = 0; i < size && i < static_cast<unsigned>(kDumpBytes); ++i) {
    snprintf(byte, sizeof(byte), "%02x ", data[i]);
    text += byte;
  }
  return text;
}

}  // namespace

IBaseNet* CreateWabSocket(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption) {
  return new CWabSocket(callback, encryption);
}

CWabSocket::CWabSocket(ISocketDumpoConnectionCallback* callback, EBaseNetEncryption encryption)
    : m_pCallback(callback), m_bTLS(encryption == BASENET_ENC_TLS) {}

CWabSocket::~CWabSocket() {
  for (const RetiredSession& retired : m_Retired) delete retired.session;
  for (CWBSession* session : m_ServerSessions) delete session;
  delete m_pClientSession;
}

CWBSession* CWabSocket::ClientSession() {
  std::lock_guard<std::mutex> lock(m_SessionMutex);
  return m_pClientSession;
}

void CWabSocket::SetClientSession(CWBSession* session) {
  std::lock_guard<std::mutex> lock(m_SessionMutex);
  m_pClientSession = session;
}

void CWabSocket::RetireLocked(CWBSession* session) {
  m_Retired.push_back(RetiredSession{session, m_pInner ? m_pInner->LatestConnection() : 0});
}

void CWabSocket::FreeEndedSessions() {
  std::vector<CWBSession*> ended;
  {
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    if (!m_pInner) return;
    for (auto it = m_Retired.begin(); it != m_Retired.end();) {
      if (m_pInner->ConnectionsEndedUpTo(it->connection)) {
        ended.push_back(it->session);
        it = m_Retired.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (CWBSession* session : ended) delete session;
}

bool CWabSocket::BuildServer(ISocketDumpoServerCallback* callback, unsigned port) {
  if (m_pInner) {
    NetLog("[CWabSocket] warning - BuildServer called with existing SockDumpo\n");
    return false;
  }
  m_pInner = static_cast<CSockDumpo*>(CreateSockDumpo(this, m_bTLS ? BASENET_ENC_TLS : BASENET_ENC_NONE));
  if (!m_pInner) {
    NetLog("[CWabSocket] warning - cannot create CSockDumpo\n");
    return false;
  }
  m_pInner->SetBaseOption(BASEOPT_BIND_ADDRESS, m_uBindAddress, nullptr, nullptr);
  if (!m_CertFile.empty()) {
    m_pInner->SetBaseOption(BASEOPT_TLS_CERTIFICATE, 0, reinterpret_cast<unsigned char*>(&m_CertFile[0]),
                            &m_KeyFile[0]);
  }
  m_nLastTimer = MonotonicMs();
  m_pServerCallback = callback;
  m_nMode = kWsModeServer;
  if (!m_pInner->BuildServer(this, port)) {
    NetLog("[CWabSocket] warning - cannot enter server listening mode\n");
    return false;
  }
  return true;
}

bool CWabSocket::ConnectTo(const char* host, unsigned port, unsigned, unsigned char* path) {
  const int mode = m_nMode;
  if (mode != kWsModeIdle) {
    NetLog("[CWabSocket] warning - ConnectTo called in wrong state (%d)\n", mode);
    return false;
  }
  if (!host || strlen(host) >= sizeof(m_szHost)) {
    NetLog("[CWabSocket] warning - invalid addr length\n");
    return false;
  }
  snprintf(m_szHost, sizeof(m_szHost), "%s", host);
  m_uPort = port;
  m_Path = path ? reinterpret_cast<const char*>(path) : "/";
  {
    // A connection thread of the previous session may still name it.
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    if (m_pClientSession) RetireLocked(m_pClientSession);
    m_pClientSession = nullptr;
  }
  FreeEndedSessions();
  m_nLastTimer = MonotonicMs();
  if (!m_pInner) {
    m_pInner = static_cast<CSockDumpo*>(CreateSockDumpo(this, m_bTLS ? BASENET_ENC_TLS : BASENET_ENC_NONE));
    if (!m_pInner) {
      NetLog("[CWabSocket] warning - cannot create CSockDumpo\n");
      return false;
    }
  }
  m_nMode = kWsModeClient;
  m_pInner->SetBaseOption(BASEOPT_SET_CALLBACK, 0, nullptr, static_cast<ISocketDumpoConnectionCallback*>(this));
  if (!m_ProxyHost.empty()) {
    m_pInner->SetBaseOption(BASEOPT_HTTP_PROXY, m_uProxyPort,
                            reinterpret_cast<unsigned char*>(const_cast<char*>(m_ProxyHost.c_str())),
                            m_bProxyCredentials ? const_cast<char*>(m_ProxyCredentials.data()) : nullptr);
  }
  const bool ok = m_pInner->ConnectTo(host, port, 0, nullptr);
  m_pInner->AdviseTimer(kInnerTimerSeconds);
  if (!ok) {
    m_nMode = kWsModeFailed;
    return false;
  }
  return true;
}

bool CWabSocket::AdviseTimer(unsigned period) {
  m_uTimerPeriod = period;
  return true;
}

#ifndef ZORVIK_NET_MEETING
bool CWabSocket::AdviseTimer(unsigned period, bool fast) {
  m_uTimerPeriod = period;
  m_bFast = fast;
  return true;
}
#endif

bool CWabSocket::SetBaseOption(BaseOptions id, unsigned value, unsigned char* data, void* ptr) {
  switch (id) {
    case BASEOPT_SET_CALLBACK:
      m_pCallback = static_cast<ISocketDumpoConnectionCallback*>(ptr);
      return true;
    case BASEOPT_HTTP_PROXY:
      if (m_pInner) {
        m_pInner->SetBaseOption(id, value, data, ptr);
        return true;
      }
      m_ProxyHost.clear();
      m_ProxyCredentials.clear();
      m_bProxyCredentials = false;
      m_uProxyPort = value;
      if (data) {
        m_ProxyHost = reinterpret_cast<const char*>(data);
        if (ptr) {
          // user NUL password NUL
          const char* user = static_cast<const char*>(ptr);
          const char* password = user + strlen(user) + 1;
          m_ProxyCredentials.assign(user, strlen(user) + 1);
          m_ProxyCredentials.append(password, strlen(password) + 1);
          m_bProxyCredentials = true;
        }
      }
      return true;
    case BASEOPT_BIND_ADDRESS:
      m_uBindAddress = value;
      return true;
    case BASEOPT_TLS_CERTIFICATE:
      m_CertFile = data ? reinterpret_cast<const char*>(data) : "";
      m_KeyFile = ptr ? static_cast<const char*>(ptr) : "";
      return true;
    case BASEOPT_KEEP_SOCKETS:
      if (m_pInner) m_pInner->SetBaseOption(id, value, data, ptr);
      return true;
    default:
      return true;
  }
}

void CWabSocket::ReleaseNet() {
  NetLog("[CWabSocket] ~CWabSocket in with mode %d\n", m_nMode.load());
  m_pCallback = nullptr;
  m_pServerCallback = nullptr;
  if (m_nMode == kWsModeClient) {
    CWBSession* session = ClientSession();
    if (!session) {
#ifdef ZORVIK_NET_MEETING
      if (m_pInner) m_pInner->SetBaseOption(BASEOPT_ABORT_CONNECT, 1, nullptr, nullptr);
#endif
      while (!session && m_nMode == kWsModeClient && t_InCallback != this) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        session = ClientSession();
      }
#ifdef ZORVIK_NET_MEETING
      // The abort ends the connection thread of a session that appears now,
      // and its link with it: nothing may be sent on that link any more.
      session = nullptr;
#endif
    }
    if (session) session->CloseLink();
  }
  if (t_InCallback == this) {
    // The connection thread is in a callback of ours: it ends after that
    // callback, and only another thread may wait for it.
    std::thread([this] { FinishRelease(); }).detach();
    return;
  }
  FinishRelease();
}

void CWabSocket::FinishRelease() {
  if (m_pInner) m_pInner->ReleaseNet();
  m_pInner = nullptr;
  NetLog("[CWabSocket] ~CWabSocket out\n");
  delete this;
}

void CWabSocket::NotifyExtNetworkClosed(void* tracker) { ReportClosed(tracker); }

void CWabSocket::ReportClosed(void* tracker) {
  if (m_nMode == kWsModeServer) {
    if (ISocketDumpoServerCallback* callback = m_pServerCallback) callback->OnClientClosed(tracker);
    return;
  }
  if (ISocketDumpoConnectionCallback* callback = UserCallback()) callback->OnNetClosed(tracker);
}

void CWabSocket::Deliver(CWBSession* session, unsigned char* data, unsigned size) {
  if (ISocketDumpoConnectionCallback* callback = UserCallback()) {
    callback->OnNetDataArrive(data, size, session->m_pTracker, session);
  }
}

void CWabSocket::OnServerConnected(bool ok, void** ppTracker, INetSend* link) {
  CallbackScope scope(this);
  if (!ok || !link) {
    NetLog("[CWabSocket] Warning - OnServerConnected FAILURE 0x%x\n", ok ? 1u : 0u);
    m_nMode = kWsModeIdle;
    if (ISocketDumpoConnectionCallback* callback = UserCallback()) callback->OnServerConnected(false, nullptr, nullptr);
    return;
  }
  // The threads of earlier sessions have usually returned by now.
  FreeEndedSessions();
  CWBSession* session = new CWBSession(this, link, false);
  SetClientSession(session);
  if (ppTracker) *ppTracker = session;
  if (!SendClientHandshake(session)) FailClientConnect(session);
}

bool CWabSocket::SendClientHandshake(CWBSession* session) {
  char key[kWsKeySize];
  char request[kWsHeaderBufferSize];
  if (!MakeWsClientKey(key)) {
    NetLog("[CWabSocket] no mem for ws init req\n");
    session->m_nState = kWsStateFailed;
    return false;
  }
  session->m_ClientKey = key;
  const unsigned length = BuildWsClientRequest(request, sizeof(request), m_Path.c_str(), m_szHost, m_uPort, key);
  if (!length) {
    NetLog("[CWabSocket] no mem for ws init req\n");
    session->m_nState = kWsStateFailed;
    return false;
  }
  const int sent = session->SendRaw(reinterpret_cast<unsigned char*>(request), length);
  if (sent != static_cast<int>(length)) {
    NetLog("[CWabSocket] warning! SendWSClientInitReq couldn't send request (data: %d, sent: %d)\n",
           static_cast<int>(length), sent);
    session->m_nState = kWsStateFailed;
    return false;
  }
  session->m_nState = kWsStateHandshake;
  return true;
}

void CWabSocket::FailClientConnect(CWBSession* session) {
  session->m_nState = kWsStateFailed;
  session->CloseInnerLink();
  {
    // ReleaseNet on another thread may be closing it right now.
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    if (m_pClientSession == session) m_pClientSession = nullptr;
    RetireLocked(session);
  }
  m_nMode = kWsModeIdle;
  if (ISocketDumpoConnectionCallback* callback = UserCallback()) callback->OnServerConnected(false, nullptr, nullptr);
}

void CWabSocket::EndOpenSession(CWBSession* session) {
  session->m_nState = kWsStateFailed;
  session->CloseInnerLink();
  session->m_Reader.Clear();
  if (m_nMode == kWsModeServer) {
    ReportClosed(session->m_pTracker);
    return;
  }
  ISocketDumpoConnectionCallback* callback = m_pCallback.exchange(nullptr);
  int client = kWsModeClient;
  m_nMode.compare_exchange_strong(client, kWsModeIdle);
  if (callback) callback->OnNetClosed(session->m_pTracker);
}

void CWabSocket::OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, INetSend* link) {
  CallbackScope scope(this);
  CWBSession* session = static_cast<CWBSession*>(tracker);
  const int mode = m_nMode;
  if (!session || !link || mode == kWsModeFailed || mode == kWsModeIdle) return;
  if (mode == kWsModeClient) {
    CWBSession* client = ClientSession();
    if (session != client) {
      if (data) {
        NetLog("[CWabSocket] Warning - OnNetDataArrive from unexpected tracker %p vs %p, %p %d\n", tracker,
               static_cast<void*>(client), static_cast<void*>(link), static_cast<int>(size));
      }
      return;
    }
  }
  const int state = session->m_nState;
  if (state == kWsStateFailed) {
    if (data) {
      NetLog("[CWabSocket] wanring! keep getting data in NG state\n");
      session->CloseInnerLink();
    }
    return;
  }
  if (state == kWsStateOpen) {
    if (data) {
      session->ReadFrames(data, size);
    } else {
      OnTick(session);
    }
    return;
  }
  if (mode == kWsModeClient) {
    if (state == kWsStateHandshake) {
      if (data) {
        OnClientHandshakeData(session, data, size);
      } else if (ElapseTime(session->m_uStartTime, GetNonZeroTime()) > kUpgradeTimeoutMs) {
        NetLog("[CWabSocket] Warning! timeout waiting for weboscket upgrade.\n");
        FailClientConnect(session);
      }
      return;
    }
    if (data) {
      NetLog("[CWabSocket] Warning! I(client) get OnNetDataArrive from server before I send out data! (break the "
             "connection) %s\n",
             HexDump(data, size).c_str());
      FailClientConnect(session);
    }
    return;
  }
  if (data) OnServerHandshakeData(session, data, size);
}

void CWabSocket::OnTick(CWBSession* session) {
  if (++m_uKeepAlive > kKeepAliveTicks) {
    SendHeartbeat(session);
    m_uKeepAlive = 0;
  }
  const uint32_t period = m_uTimerPeriod;
  const int64_t now = MonotonicMs();
  if (period && now - m_nLastTimer >= static_cast<int64_t>(period) * 1000) {
    if (ISocketDumpoConnectionCallback* callback = UserCallback()) {
      callback->OnNetDataArrive(nullptr, 0, session->m_pTracker, nullptr);
    }
    m_nLastTimer = now;
  }
}

void CWabSocket::SendHeartbeat(CWBSession* session) { session->SendControl(kWsPong, nullptr, 0); }

void CWabSocket::OnClientHandshakeData(CWBSession* session, unsigned char* data, unsigned size) {
  unsigned used = 0;
  const WsHeaderCollector::Result header = session->CollectHeader(data, size, &used);
  if (header == WsHeaderCollector::kIncomplete) return;
  if (header == WsHeaderCollector::kTooBig) {
    FailClientConnect(session);
    return;
  }
  std::string accept;
  const bool upgraded = ReadWsUpgradeAnswer(session->m_Header.text(), &accept);
  session->m_Header.Reset();
  if (!upgraded) {
    NetLog("[CWebsockPumpo] Warning! cannot upgrade to websocket connection\n");
    FailClientConnect(session);
    return;
  }
  char expected[kWsAcceptSize];
  WsAcceptValue(session->m_ClientKey.c_str(), expected);
  if (accept != expected) {
    NetLog("[CWabSocket] Sec-WebSocket-Accept >%s< differs from >%s<, going on\n", accept.c_str(), expected);
  }
  session->m_nState = kWsStateOpen;
  if (ISocketDumpoConnectionCallback* callback = UserCallback()) {
    callback->OnServerConnected(true, &session->m_pTracker, session);
  }
  if (session->m_nState == kWsStateFailed) {
    FailClientConnect(session);
    return;
  }
  if (used < size && session->m_nState == kWsStateOpen) session->ReadFrames(data + used, size - used);
}

void CWabSocket::OnClientConnected(int socket, void** ppTracker, INetSend* link) {
  CallbackScope scope(this);
  if (!ppTracker) {
    NetLog("[CWabSocket] got a client connected socket: %d but no ppTracker\n", socket);
    return;
  }
  CWBSession* session = new CWBSession(this, link, true);
  {
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    m_ServerSessions.push_back(session);
  }
  *ppTracker = session;
  NetLog("[CWabSocket] got a client connected socket: %d pTracker=%p\n", socket, static_cast<void*>(session));
}

void CWabSocket::OnServerHandshakeData(CWBSession* session, unsigned char* data, unsigned size) {
  unsigned used = 0;
  const WsHeaderCollector::Result header = session->CollectHeader(data, size, &used);
  if (header == WsHeaderCollector::kIncomplete) return;
  if (header == WsHeaderCollector::kTooBig) {
    session->m_nState = kWsStateFailed;
    session->CloseInnerLink();
    return;
  }
  std::string key;
  const WsUpgradeRequest request = ReadWsUpgradeRequest(session->m_Header.text(), &key);
  session->m_Header.Reset();
  if (request != WsUpgradeRequest::kAccepted) {
    NetLog(request == WsUpgradeRequest::kNotWebSocket
               ? "[CWabSocket] this is not a websocket request!\n"
               : "[CWabSocket] got upgrade request, but cannot find Sec-WebSocket-Key key\n");
    session->m_nState = kWsStateFailed;
    session->CloseInnerLink();
    return;
  }
  NetLog("[CWabSocket] got key: >%s<\n", key.c_str());
  session->m_ClientKey = key;
  session->m_nState = kWsStateHandshake;
  char accept[kWsAcceptSize];
  WsAcceptValue(key.c_str(), accept);
  NetLog("[CWebsockPumpo] The encoded return key is >%s<\n", accept);
  char answer[kWsHeaderBufferSize];
  const unsigned length = BuildWsServerAnswer(answer, sizeof(answer), accept);
  session->SendRaw(reinterpret_cast<unsigned char*>(answer), length);
  session->m_nState = kWsStateOpen;
  if (ISocketDumpoServerCallback* callback = m_pServerCallback) {
    callback->OnClientConnected(0, &session->m_pTracker, session);
  }
  if (used < size && session->m_nState == kWsStateOpen) session->ReadFrames(data + used, size - used);
}

void CWabSocket::OnNetClosed(void* tracker) {
  CallbackScope scope(this);
  CWBSession* client = ClientSession();
  if (!client || tracker != client) {
    NetLog("[CWabSocket] Warning - parallel instance, callback thread is used to initiate a new connection?\n");
    return;
  }
  client->DetachLink();
  // The server's answer to a local close: the user was done with it, and
  // may already be connecting again.
  if (client->m_bClosedLocally) return;
  const bool open = client->m_nState == kWsStateOpen;
  m_nMode = kWsModeIdle;
  ISocketDumpoConnectionCallback* callback = UserCallback();
  if (!callback) return;
  if (open) {
    callback->OnNetClosed(client->m_pTracker);
  } else {
    callback->OnServerConnected(false, nullptr, nullptr);
  }
}

void CWabSocket::OnClientClosed(void* tracker) {
  CallbackScope scope(this);
  NetLog("[CWabSocket] OnClientClosed in\n");
  CWBSession* session = static_cast<CWBSession*>(tracker);
  if (!session) return;
  {
    std::lock_guard<std::mutex> lock(m_SessionMutex);
    bool known = false;
    for (auto it = m_ServerSessions.begin(); it != m_ServerSessions.end(); ++it) {
      if (*it == session) {
        m_ServerSessions.erase(it);
        known = true;
        break;
      }
    }
    if (!known) return;
  }
  session->DetachLink();
  if (session->m_nState == kWsStateOpen) ReportClosed(session->m_pTracker);
  delete session;
}

}  // namespace ZORVIK_NET_NAMESPACE
