#include "dovra/protocols/packet_sock.h"

#include <cstring>
#include <new>
#include <thread>

#include "dovra/session/log_output.h"
#include "zorvik/net/dumpo.h"

namespace net = dovra::net;

namespace {

constexpr uint32_t kSendTimeLimitMs = 15000;

uint32_t LoadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void StoreLE32(uint32_t value, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

CPSSession::CPSSession(CPacketSock* owner, net::INetSend* link, net::ISocketDumpoServerCallback* server,
                       net::ISocketDumpoConnectionCallback* connection)
    : m_pServerCallback(server), m_pConnCallback(connection), m_pOwner(owner), m_pLink(link), m_pFirstLink(link) {}

CPSSession::~CPSSession() = default;

bool CPSSession::GetPeerInfo(unsigned* addr, unsigned* port) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pLink ? m_pLink->GetPeerInfo(addr, port) : false;
}

bool CPSSession::GetLocalInfo(unsigned* addr, unsigned* port) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pLink ? m_pLink->GetLocalInfo(addr, port) : false;
}

int CPSSession::ExposeSocket() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pLink ? m_pLink->ExposeSocket() : -1;
}

int CPSSession::GetSocket() {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pLink ? m_pLink->GetSocket() : -1;
}

bool CPSSession::GiveSender(net::INetSend* sender) {
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pLink ? m_pLink->GiveSender(sender) : false;
}

bool CPSSession::SetSenderOption(net::SenderOptions id, unsigned, unsigned char*, void* ptr) {
  if (id != net::SENDEROPT_SET_TRACKER) return false;
  m_pTracker = ptr;
  return true;
}

int CPSSession::SendData(unsigned char* data, unsigned size) {
  if (!active()) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_pLink || !active()) return 0;
  unsigned char header[4];
  StoreLE32(size, header);
  if (m_pLink->SendData(header, sizeof(header)) != static_cast<int>(sizeof(header))) return 0;
  return m_pLink->SendData(data, size);
}

void CPSSession::ClearCallbacks() {
  m_pServerCallback = nullptr;
  m_pConnCallback = nullptr;
}

void CPSSession::CloseLink() {
  m_uActive = 0;
  ClearCallbacks();
  if (m_pOwner) m_pOwner->SessionClosed();
  net::INetSend* link;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    link = m_pLink;
    m_pLink = nullptr;
    if (!link) return;
    ++m_nClosers;
  }
  // Outside the lock: the link's close takes the transport's callback lock,
  // which its connection thread holds while it reports a close here.
  link->CloseLink();
  --m_nClosers;
}

void CPSSession::DetachLink() {
  bool taken;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    taken = m_pLink == nullptr;
    m_pLink = nullptr;
    m_uActive = 0;
  }
  // The connection thread frees the link after this returns, once the
  // link's own closers are done; a close that took the link above must be
  // counted there first. The link marks itself before it takes any lock.
  if (!taken || !m_pFirstLink) return;
  auto* dumpo = static_cast<net::CDumpo*>(m_pFirstLink);
  while (m_nClosers.load() != 0 && !dumpo->IsDisconnectFromLocal()) std::this_thread::yield();
}

bool CPSSession::AllocateInnerBuf(uint32_t size) {
  const uint32_t wanted = size + 10;
  if (!m_pInnerBuf) {
    m_uCapacity = wanted;
    m_pInnerBuf.reset(new (std::nothrow) unsigned char[wanted]);
    m_uBuffered = 0;
    if (!m_pInnerBuf) {
      printlogger("[CPSSession] AllocateInnerBuf out of mem\n");
      m_uCapacity = 0;
      return false;
    }
    return true;
  }
  if (m_uCapacity > size) return true;
  std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[wanted]);
  if (!bigger) {
    printlogger("[CPSSession] AllocateInnerBuf out of mem (2)\n");
    m_pInnerBuf.reset();
    m_uBuffered = 0;
    m_uCapacity = 0;
    return false;
  }
  std::memcpy(bigger.get(), m_pInnerBuf.get(), m_uBuffered);
  m_pInnerBuf = std::move(bigger);
  m_uCapacity = wanted;
  return true;
}

void CPSSession::BreakConnection() {
  m_uBuffered = 0;
  if (m_pOwner) m_pOwner->NotifyExtNetworkClosed(m_pTracker, server_callback(), connection_callback());
  CloseLink();
}

bool CPSSession::Parse(const unsigned char* data, uint32_t size) {
  uint32_t at = 0;
  while (size - at >= 4 && active()) {
    const uint32_t length = LoadLE32(data + at);
    const uint32_t left = size - at;
    if (length > kMaxPacketPayload) {
      printlogger("[CPSSession] Error! packet too large, break connection (%u bytes)\n", length);
      BreakConnection();
      return false;
    }
    if (left < 5 || left - 4 < length) break;
    if (net::ISocketDumpoConnectionCallback* callback = connection_callback()) {
      callback->OnNetDataArrive(const_cast<unsigned char*>(data + at + 4), length, m_pTracker, this);
    }
    at += 4 + length;
  }
  if (at == size || !active()) {
    m_uBuffered = 0;
    return true;
  }
  // An incomplete packet: keep it at the start of the buffer, in room for
  // all of it.
  const uint32_t left = size - at;
  const uint32_t needed = left < 4 ? left + 4 : 4 + LoadLE32(data + at);
  const bool in_buffer = m_pInnerBuf && data == m_pInnerBuf.get();
  if (in_buffer) {
    std::memmove(m_pInnerBuf.get(), data + at, left);
    m_uBuffered = left;
    if (AllocateInnerBuf(needed)) return true;
  } else if (AllocateInnerBuf(needed)) {
    std::memcpy(m_pInnerBuf.get(), data + at, left);
    m_uBuffered = left;
    return true;
  }
  printlogger("[CPSSession] Error! cannot allocate mem, break connection (%d bytes)\n", static_cast<int>(needed));
  BreakConnection();
  return false;
}

void CPSSession::AddToInnerBuffer(const unsigned char* data, unsigned size) {
  if (size == 0 || !data || !active()) return;
  if (m_uBuffered > 0) {
    if (!AllocateInnerBuf(m_uBuffered + size)) {
      m_uBuffered = 0;
      return;
    }
    std::memcpy(m_pInnerBuf.get() + m_uBuffered, data, size);
    Parse(m_pInnerBuf.get(), m_uBuffered + size);
    return;
  }
  if (size < 4) {
    if (AllocateInnerBuf(1024)) {
      std::memcpy(m_pInnerBuf.get(), data, size);
      m_uBuffered = size;
    } else {
      m_uBuffered = 0;
    }
    return;
  }
  Parse(data, size);
}

CPacketSock::CPacketSock(net::ISocketDumpoConnectionCallback* callback, bool* created) : m_pConnCallback(callback) {
  if (created) *created = true;
}

CPacketSock::~CPacketSock() {
  {
    std::lock_guard<std::mutex> lock(m_SessionsLock);
    for (CPSSession* session : m_Sessions) session->ClearCallbacks();
  }
  // Returns once its connection threads have ended: nothing calls in after.
  if (m_pInner) m_pInner->ReleaseNet();
  m_pInner = nullptr;
  std::lock_guard<std::mutex> lock(m_SessionsLock);
  for (CPSSession* session : m_Sessions) delete session;
  m_Sessions.clear();
}

net::IBaseNet* CreatePacketSock(net::ISocketDumpoConnectionCallback* callback) {
  return new (std::nothrow) CPacketSock(callback);
}

void CPacketSock::ReleaseNet() {
  if (m_pInner) m_pInner->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, nullptr);
  m_pConnCallback = nullptr;
  m_pServerCallback = nullptr;
  delete this;
}

bool CPacketSock::ConnectTo(const char* host, unsigned port, unsigned, unsigned char*) {
  const uint32_t state = m_uState;
  if (state != kIdle) {
    printlogger("[CPacketSock] warning - ConnectTo called in wrong state (%d)\n", static_cast<int>(state));
    return false;
  }
  if (!host || std::strlen(host) >= 199) {
    printlogger("[CPacketSock] warning - invalid addr length\n");
    return false;
  }
  std::snprintf(m_szHost, sizeof(m_szHost), "%s", host);
  m_uPort = port;
  // A previous client session stays in the list until release: its
  // connection thread may still report with it.
  m_pClientSession = nullptr;
  if (!m_pInner) {
    m_pInner = net::CreateSockDumpo(this, net::BASENET_ENC_NONE);
    if (!m_pInner) {
      printlogger("[CPacketSock] warning - cannot create CSockDumpo\n");
      return false;
    }
  }
  m_uState = kClient;
  m_pInner->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr,
                          static_cast<net::ISocketDumpoConnectionCallback*>(this));
  m_pInner->SetBaseOption(net::BASEOPT_NO_DELAY, 1, nullptr, nullptr);
  m_Proxy.ApplyTo(m_pInner);
  const bool accepted = m_pInner->ConnectTo(m_szHost, port, 0, nullptr);
  m_pInner->AdviseTimer(m_uTimerPeriod);
  if (!accepted) m_uState = kRefused;
  return accepted;
}

bool CPacketSock::BuildServer(net::ISocketDumpoServerCallback* callback, unsigned port) {
  if (m_pInner) {
    printlogger("[CPacketSock] warning - BuildServer called with existing SockDumpo\n");
    return false;
  }
  m_pInner = net::CreateSockDumpo(this, net::BASENET_ENC_NONE);
  if (!m_pInner) {
    printlogger("[CPacketSock] warning - cannot create CSockDumpo\n");
    return false;
  }
  m_pInner->SetBaseOption(net::BASEOPT_LONG_COOLING, 1, nullptr, nullptr);
  m_pInner->SetBaseOption(net::BASEOPT_NO_DELAY, 1, nullptr, nullptr);
  m_pServerCallback = callback;
  m_uState = kServer;
  m_uPort = port;
  if (!m_pInner->BuildServer(this, port)) {
    printlogger("[CPacketSock] warning - cannot enter server listening mode\n");
    return false;
  }
  return true;
}

bool CPacketSock::AdviseTimer(unsigned period) {
  m_uTimerPeriod = period;
  if (m_pInner) m_pInner->AdviseTimer(period);
  return true;
}

bool CPacketSock::SetBaseOption(net::BaseOptions id, unsigned value, unsigned char* data, void* ptr) {
  switch (id) {
    case net::BASEOPT_HTTP_PROXY:
      // Kept as well once the inner transport exists: each connect passes
      // the stored proxy on again.
      m_Proxy.SetBlock(reinterpret_cast<const char*>(data), value, static_cast<const char*>(ptr));
      if (m_pInner) m_pInner->SetBaseOption(id, value, data, ptr);
      break;
    case net::BASEOPT_KEEP_SOCKETS:
      if (m_pInner) m_pInner->SetBaseOption(id, value, data, ptr);
      break;
    case net::BASEOPT_SET_CALLBACK:
      m_pConnCallback = static_cast<net::ISocketDumpoConnectionCallback*>(ptr);
      break;
    default:
      break;
  }
  return true;
}

CPSSession* CPacketSock::NewSession(void** ppTracker, net::INetSend* link) {
  CPSSession* session = new (std::nothrow) CPSSession(this, link, m_pServerCallback, m_pConnCallback);
  if (!session) return nullptr;
  {
    std::lock_guard<std::mutex> lock(m_SessionsLock);
    m_Sessions.push_back(session);
  }
  *ppTracker = session;
  link->SetSenderOption(net::SENDEROPT_SEND_TIME_LIMIT, kSendTimeLimitMs, nullptr, nullptr);
  return session;
}

void CPacketSock::OnServerConnected(bool ok, void** ppTracker, net::INetSend* link) {
  net::ISocketDumpoConnectionCallback* callback = m_pConnCallback;
  if (!ok) {
    // Idle first: the user may connect again from within the report.
    m_uState = kIdle;
    if (callback) callback->OnServerConnected(false, nullptr, nullptr);
    return;
  }
  if (!ppTracker || !link) return;
  CPSSession* session = NewSession(ppTracker, link);
  if (!session) {
    printlogger("[CPacketSock] Error! cannot allocate a session\n");
    link->CloseLink();
    if (callback) callback->OnServerConnected(false, nullptr, nullptr);
    return;
  }
  m_pClientSession = session;
  if (callback) callback->OnServerConnected(true, session->tracker_slot(), session);
}

void CPacketSock::OnClientConnected(int socket, void** ppTracker, net::INetSend* link) {
  printlogger("[CPacketSock] got a client connected socket: %d\n", socket);
  if (!ppTracker || !link) return;
  CPSSession* session = NewSession(ppTracker, link);
  if (!session) {
    printlogger("[CPacketSock] Error! cannot allocate a session\n");
    link->CloseLink();
    return;
  }
  if (net::ISocketDumpoServerCallback* server = m_pServerCallback) {
    server->OnClientConnected(0, session->tracker_slot(), session);
  }
}

void CPacketSock::OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, net::INetSend* link) {
  auto* session = static_cast<CPSSession*>(tracker);
  const uint32_t state = m_uState;
  if (!session || !link || state == kRefused || state == kIdle) return;
  if (state == kClient && session != m_pClientSession.load()) return;
  if (!session->active()) {
    link->CloseLink();
    return;
  }
  if (data) {
    session->AddToInnerBuffer(data, size);
  } else if (net::ISocketDumpoConnectionCallback* callback = session->connection_callback()) {
    callback->OnNetDataArrive(nullptr, 0, session->tracker(), session);
  }
}

void CPacketSock::NotifyExtNetworkClosed(void* tracker, net::ISocketDumpoServerCallback* server,
                                         net::ISocketDumpoConnectionCallback* connection) {
  if (m_uState == kServer) {
    if (server) server->OnClientClosed(tracker);
  } else if (connection) {
    connection->OnNetClosed(tracker);
  }
}

void CPacketSock::OnNetClosed(void* tracker) {
  if (!tracker) {
    printlogger("[CPacketSock] OnNetClosed got NULL tracker\n");
    return;
  }
  auto* session = static_cast<CPSSession*>(tracker);
  const bool client = session == m_pClientSession.load();
  if (!client) {
    printlogger("[CPacketSock] Warning - parallel instance, callback thread is used to initiate a new connection?\n");
  }
  // Idle first: the user may connect again from within the report.
  uint32_t expected = kClient;
  m_uState.compare_exchange_strong(expected, kIdle);
  if (client) NotifyExtNetworkClosed(session->tracker(), session->server_callback(), session->connection_callback());
  session->DetachLink();
}

void CPacketSock::OnClientClosed(void* tracker) {
  printlogger("[CPacketSock] OnClientClosed in\n");
  if (!tracker) {
    printlogger("[CPacketSock] OnClientClosed got NULL tracker\n");
    return;
  }
  auto* session = static_cast<CPSSession*>(tracker);
  NotifyExtNetworkClosed(session->tracker(), session->server_callback(), session->connection_callback());
  session->DetachLink();
  {
    std::lock_guard<std::mutex> lock(m_SessionsLock);
    m_Sessions.remove(session);
  }
  delete session;
}

void CPacketSock::SessionClosed() {
  uint32_t client = kClient;
  m_uState.compare_exchange_strong(client, kIdle);
}
